/*
 * Tests the standard preview window of the report form and its printing, end to end, on a real
 * form and dataset. The fixture wraps the detail band's and the report's BeforePrint handlers. It
 * counts passes and runs, can hold the worker thread at a chosen row through RowGate, and can
 * inject behaviour through m_onDetail. Errors are collected from the report's exception handler.
 * Tests open previews, watch pages appear during a run, close, zoom, navigate, save and load .QRP
 * files, and print to PDF, which is read back with pdftotext and pdfinfo. init resets the gate,
 * counters and printer state before each test; cleanup releases and stops any run, so none spills
 * into the next test.
 */
#include "data/dataModCad.h"
#include "platform/report/qrfile.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprogress.h"
#include "report/untImpressao.h"
#include "tests/support/childprocess.h"
#include "tests/support/paintcounter.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Holds a run at the detail band of a given row, so that a test sees the run part-way however
// the threads are scheduled. Pass k (from 1) goes on once k <= allowed, or when the gate is open.
class RowGate
{
public:
    // Sets how many passes may go on, counted from the last reset or hold rather than from now. It
    // closes the gate and wakes the waiters, so those now within the allowance go on. Example:
    // after allow(10), pass 11 waits, and reached() == 11 tells the test the worker is held in row
    // 11.
    void allow(int passes)
    {
        std::lock_guard lock(m_mutex);
        m_allowed = passes;
        m_open = false;
        m_wake.notify_all();
    }
    // Lets every waiting pass and every later one through until allow or hold closes the gate
    // again.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    // Counts the passes that have started, including one that is waiting right now.
    int reached() const
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    // Counts again from 0 and lets `passes` through.
    void hold(int passes)
    {
        // Unlike allow, this wakes nobody, so a pass already waiting stays held until allow or
        // open is called.
        std::lock_guard lock(m_mutex);
        m_reached = 0;
        m_allowed = passes;
        m_open = false;
    }
    // Back to the open state with no count, so every pass goes through at once.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_reached = 0;
        m_allowed = 0;
        m_open = true;
    }
    // On the run's thread.
    void pass()
    {
        // Each pass takes its number under the lock, so two threads never get the same number.
        std::unique_lock lock(m_mutex);
        ++m_reached;
        const int me = m_reached;
        // The predicate is checked again on every wake, so a spurious wake-up never lets a pass
        // through early.
        m_wake.wait(lock, [this, me] { return m_open || me <= m_allowed; });
    }

private:
    // Mutable so that the const reached() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_reached = 0;
    int m_allowed = 0;
    bool m_open = true;
};

struct PdfPrinter {
    // dir is declared before file, so it is built first and file can be taken from it; the PDF is
    // deleted with the struct.
    QTemporaryDir dir;
    QString file;
    // HighResolution makes the PDF use the printer's resolution rather than the screen's.
    QPrinter printer{QPrinter::HighResolution};

    explicit PdfPrinter(const QString &name = u"printed.pdf"_s)
        : file(dir.filePath(name))
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
};

QString tool(const QString &name)
{
    // Empty when the program is not on the search path; callers check this and skip.
    return QStandardPaths::findExecutable(name);
}

// The program's standard output.
QString run(const QString &program, const QStringList &arguments)
{
    // A missing tool gives empty output, so pdfPages returns no pages and pdfPageSize returns an
    // empty size.
    if (program.isEmpty())
        return QString();
    return QString::fromUtf8(testsupport::runChild(program, arguments).output);
}

// The text of each page, blanks simplified.
QStringList pdfPages(const QString &file)
{
    // pdftotext writes to standard output ("-") and puts a form feed between pages; -layout keeps
    // each line's text in order across the columns.
    QStringList pages = run(tool(u"pdftotext"_s), {u"-layout"_s, file, u"-"_s}).split(u'\f', Qt::SkipEmptyParts);
    for (QString &page : pages)
        page = page.simplified();
    // A page that is blank after simplifying, such as the one after the final form feed, is
    // dropped.
    pages.removeAll(QString());
    return pages;
}

// Width and height of the first page, in points.
QSizeF pdfPageSize(const QString &file)
{
    const QString info = run(tool(u"pdfinfo"_s), {file});
    // Static, so the pattern is compiled once; it captures the width and the height in points.
    static const QRegularExpression size(uR"(Page size:\s+([\d.]+) x ([\d.]+) pts)"_s);
    const QRegularExpressionMatch m = size.match(info);
    // An empty QSizeF when the output has no page size, for example when pdfinfo is missing.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// A page as the screen shows it at its actual size.
QImage pageImage(const TQRPrinter &pages, int pageNumber)
{
    // 96 dpi in dots per metre: 96 / 0.0254 ≈ 3779.5, rounded to 3780.
    const int dotsPerMetre = int(std::lround(96 / 0.0254));
    // Paper sizes are in tenths of a millimetre, and 254 tenths make an inch. For example, 2100 /
    // 254 × 96 ≈ 793.7, rounded to 794 pixels wide.
    QImage image(int(std::lround(pages.paperWidth().value() / 254.0 * 96)),
                 int(std::lround(pages.paperLength().value() / 254.0 * 96)), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    pages.drawPage(painter, pageNumber);
    return image;
}

// Counts pixels darker than mid-grey inside the area, clipped to the image. QRect's right and
// bottom edges are inclusive, hence the <=.
int ink(const QImage &image, const QRect &area)
{
    int dark = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
}

bool isGuiThread()
{
    // Compares against the thread that owns the application object, that is, the GUI thread.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// In milliseconds, for waits on whole runs and on drawing.
constexpr int LongWait = 60000;

} // namespace

class tst_QRPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void previewIsModalAndMaximized();
    void busyPreviewDoesNothing_data();
    void busyPreviewDoesNothing();
    void pagesAppearWhileTheRunGoesOn();
    void pageThatCannotBeReadBackStaysBlank();
    void closingEarly_data();
    void closingEarly();
    void closingDoesNotWaitForAPageBeingDrawn();
    void waitUntilIdleKeepsTheWindowsAlive();
    void runEndedFollowsEveryRun();
    void progressSteps_data();
    void progressSteps();
    void offersAndHints_data();
    void offersAndHints();
    void emptyReports_data();
    void emptyReports();
    void zoom_data();
    void zoom();
    void focusLeavesThePageAsDrawn();
    void navigation_data();
    void navigation();
    void saveThenLoad();
    void saveBeforeTheRunHasFinished();
    void loadFailures_data();
    void loadFailures();
    void fileDialogs_data();
    void fileDialogs();
    void printerSetupDialog();
    void printCarriesThePreviewsPeriodAndTotals();
    void printerSetupIsKept_data();
    void printerSetupIsKept();
    void printWithoutAPrinterDoesNothing();
    void printDuringAPrintStartsNothing();
    void cancelledPrintSendsThePagesSoFar();
    void printErrorEndsTheJob();
    void previewRunErrorIsShownOnce();
    void pageStoreFailureEndsTheRunIncomplete_data();
    void pageStoreFailureEndsTheRunIncomplete();
    void exitWhileARunIsEnding();

private:
    void fill(int rows);
    std::unique_ptr<TQRStandardPreview> openPreview();
    std::unique_ptr<TQRStandardPreview> finishedPreview();
    QAction *offer(TQRStandardPreview &preview, const QString &name) const;

    // Created in initTestCase and deleted in cleanupTestCase, after the form that uses it.
    TdmdCadastro *m_dados = nullptr;
    TfrmImpressao *m_form = nullptr;
    // The form's own handler, saved so the wrapper can still call it and the report prints as
    // usual.
    TQRBandBeforePrintEvent m_detalhe;
    TQRReportBeforePrintEvent m_relatorio;

    RowGate m_gate;
    // Atomic because the run's thread writes these while the GUI thread reads them.
    std::atomic<int> m_detailCalls{0};
    std::atomic<int> m_runs{0};
    // Called with the pass number on the run's thread; set only while no run is going.
    std::function<void(int pass)> m_onDetail;

    QStringList m_errors;
    // ANDed on each error, so a single error delivered off the GUI thread keeps it false until
    // init.
    bool m_errorsOnGuiThread = true;
};

void tst_QRPreview::initTestCase()
{
    // Brazilian Portuguese formats amounts as "5.200,00", the form the expected PDF texts use.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;
    // The period caption is looked for on every printed page to show that the print run used the
    // preview's form.
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de MARÇO de 2005"_s);

    m_detalhe = m_form->detalhe->BeforePrint();
    // The pass is counted before the gate, so a held worker has already counted its row.
    // m_onDetail runs before the band's own handler, so a throw from it stops that band from
    // printing.
    m_form->detalhe->setBeforePrint([this](TQRBand *band, bool &printBand) {
        const int pass = ++m_detailCalls;
        m_gate.pass();
        if (m_onDetail)
            m_onDetail(pass);
        m_detalhe(band, printBand);
    });
    m_relatorio = m_form->qrep->BeforePrint();
    // Each run of the report, whether for preview or print, adds one here.
    m_form->qrep->setBeforePrint([this](TQuickRep *report, bool &printReport) {
        ++m_runs;
        m_relatorio(report, printReport);
    });

    // Stands for the application's default error box.
    TQuickRep::setExceptionHandler([this](QObject *) {
        m_errorsOnGuiThread = m_errorsOnGuiThread && isGuiThread();
        try {
            // Rethrows the exception being handled to read its message; anything not derived from
            // Exception leaves this handler uncaught.
            throw;
        } catch (const Exception &e) {
            m_errors << e.message();
        }
    });
    // Preview() then opens the preview through showModal, which blocks until the window closes.
    TQuickRep::setPreviewWindow(&TQRStandardPreview::showModal);
}

void tst_QRPreview::init()
{
    m_gate.reset();
    m_detailCalls = 0;
    m_runs = 0;
    m_errors.clear();
    m_errorsOnGuiThread = true;
    // A test's PdfPrinter is a local that dies when the test ends, so the report must not keep
    // pointing at it.
    m_form->qrep->setPrinter(nullptr);
    // Tests change the settings and orientation; each test starts from the defaults in portrait.
    m_form->qrep->setPrinterSettings(TQRPrinterSettings());
    TQRPage page = m_form->qrep->Page();
    page.Orientation = QPageLayout::Portrait;
    m_form->qrep->setPage(page);
}

void tst_QRPreview::cleanup()
{
    // The gate opens first: a worker held in pass() would never see the stop, and waitUntilIdle
    // would wait forever.
    m_gate.open();
    m_form->qrep->RequestStop(TQRStopMode::DropPage);
    m_form->qrep->waitUntilIdle();
    QVERIFY(!m_form->qrep->Busy());
    // Cleared only once idle, because the hook captures the finished test's locals and must not
    // run after they are gone.
    m_onDetail = nullptr;
}

void tst_QRPreview::cleanupTestCase()
{
    TQuickRep::setExceptionHandler(nullptr);
    TQuickRep::setPreviewWindow(nullptr);
    delete m_form;
    delete m_dados;
}

void tst_QRPreview::fill(int rows)
{
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(u"LOCADOR"_s);
        m_dados->cdsTovmarIMOVEL->setAsString(u"RUA DAS FLORES 10"_s);
        m_dados->cdsTovmarINQUILINO->setAsString(u"INQUILINO"_s);
        m_dados->cdsTovmarALUGUEL->setAsFloat(100.0);
        m_dados->cdsTovmarTAXA_ADM->setAsFloat(10.0);
        m_dados->cdsTovmarOUTROS->setAsFloat(1.0);
        cds->Post();
    }
}

std::unique_ptr<TQRStandardPreview> tst_QRPreview::openPreview()
{
    std::shared_ptr<TQRPrinter> run = m_form->qrep->StartPreviewRun();
    // No run is started while the report is busy, and then no window is made.
    if (!run)
        return nullptr;
    // The window shares ownership of the run's pages.
    auto preview = std::make_unique<TQRStandardPreview>(m_form->qrep, run);
    preview->resize(900, 700);
    preview->show();
    return preview;
}

std::unique_ptr<TQRStandardPreview> tst_QRPreview::finishedPreview()
{
    auto preview = openPreview();
    // Null on timeout, so the calling test fails its QVERIFY rather than hanging.
    if (preview && !QTest::qWaitFor([&] { return preview->runEnded(); }, LongWait))
        return nullptr;
    return preview;
}

QAction *tst_QRPreview::offer(TQRStandardPreview &preview, const QString &name) const
{
    // Actions are found by object name; the tool buttons showing them carry the same names.
    return preview.findChild<QAction *>(name);
}

// ---------------------------------------------------------------------------------------------

void tst_QRPreview::previewIsModalAndMaximized()
{
    fill(3);
    QString title;
    bool maximized = false;
    bool modal = false;
    bool pageShown = false;
    // Should the window not turn up, nothing must hang.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Closing whatever modal window is open lets Preview() return, so the test fails instead of
    // hanging.
    connect(&watchdog, &QTimer::timeout, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    watchdog.start(LongWait);
    // showModal blocks inside Preview(), so this zero timer runs inside its event loop, with the
    // preview as the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto *preview = qobject_cast<TQRStandardPreview *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        title = preview->windowTitle();
        maximized = preview->windowState().testFlag(Qt::WindowMaximized);
        modal = preview->isModal();
        // qWaitFor keeps events flowing inside the modal loop while the run ends and the first
        // page becomes available.
        pageShown = QTest::qWaitFor([&] { return preview->runEnded() && preview->QRPreview()->pageAvailable(); },
                                    LongWait);
        QTest::keyClick(preview, Qt::Key_Escape);
    });
    m_form->qrep->Preview();
    QCOMPARE(title, u"Print Preview"_s);
    QVERIFY(maximized);
    QVERIFY(modal);
    QVERIFY(pageShown);
    QVERIFY(!m_form->qrep->Busy());
    // A complete walk leaves the last row current.
    QCOMPARE(m_dados->cdsTovmar->currentRow(), 2);
}

void tst_QRPreview::busyPreviewDoesNothing_data()
{
    QTest::addColumn<QString>("busyWith");
    QTest::newRow("a preview run going") << u"running"_s;
    QTest::newRow("a closed preview's run still ending") << u"ending"_s;
    QTest::newRow("another run holding the report") << u"claimed"_s;
}

void tst_QRPreview::busyPreviewDoesNothing()
{
    QFETCH(QString, busyWith);
    fill(200);
    std::unique_ptr<TQRStandardPreview> first;
    TQRRunClaim claim;
    if (busyWith == u"claimed") {
        claim = m_form->qrep->ClaimRun();
        QVERIFY(claim);
    } else {
        // allow(10) holds the worker in pass 11, which the next check waits for.
        m_gate.allow(10);
        first = openPreview();
        QVERIFY(first);
        QTRY_COMPARE(m_gate.reached(), 11);
        // Closing leaves the run still going, held at the gate: the report stays busy while the
        // window is gone.
        if (busyWith == u"ending")
            first->close();
    }
    QVERIFY(m_form->qrep->Busy());

    QWidget *opened = nullptr;
    // Any modal window Preview() opens is recorded and closed, so the test neither hangs nor
    // misses it.
    QTimer::singleShot(0, this, [&opened] {
        opened = QApplication::activeModalWidget();
        if (opened)
            opened->close();
    });
    m_form->qrep->Preview();
    QVERIFY(!m_form->qrep->StartPreviewRun());
    QCoreApplication::processEvents();
    QCOMPARE(opened, nullptr);
    // Only the first preview's run reached the report's BeforePrint; a claimed report saw no run
    // at all.
    QCOMPARE(m_runs.load(), busyWith == u"claimed" ? 0 : 1);
}

void tst_QRPreview::pagesAppearWhileTheRunGoesOn()
{
    // Row 53 does not fit on page 1: by its detail band page 1 is finished and page 2 begun.
    fill(180);
    // Held in row 54, after page 1 has been finished, as the comment above says.
    m_gate.allow(53);
    auto preview = openPreview();
    QVERIFY(preview);
    QTRY_COMPARE(m_gate.reached(), 54);
    QTRY_COMPARE(preview->pageText(), u"Page 1 of 2"_s);
    QVERIFY(!preview->runEnded());
    TQRPreview *view = preview->QRPreview();
    QVERIFY(view->pageAvailable());
    // Drawn in the background: blank paper for a moment, then the page.
    QTRY_VERIFY2(ink(view->viewport()->grab().toImage(), view->pageRect()) > 1000,
                 "page 1 is drawn while the run goes on");

    // Page 2 can be chosen, and shows as blank paper until it is finished.
    QVERIFY(offer(*preview, u"btnNextPage"_s)->isEnabled());
    preview->nextPage();
    QCOMPARE(preview->pageText(), u"Page 2 of 2"_s);
    QVERIFY(!view->pageAvailable());
    QCOMPARE(ink(view->viewport()->grab().toImage(), view->pageRect()), 0);
    QVERIFY(!offer(*preview, u"btnNextPage"_s)->isEnabled());

    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(preview->runEnded(), LongWait);
    // The page shown stays page 2 while the total grows: 180 rows make four pages.
    QCOMPARE(preview->pageText(), u"Page 2 of 4"_s);
    QVERIFY(view->pageAvailable());
    QTRY_VERIFY(ink(view->viewport()->grab().toImage(), view->pageRect()) > 1000);
}

void tst_QRPreview::pageThatCannotBeReadBackStaysBlank()
{
    // Many pages send the page store to a file on disk, which the test then empties.
    fill(600); // twelve pages: past what the page store keeps in memory
    auto preview = finishedPreview();
    QVERIFY(preview);
    TQRPreview *view = preview->QRPreview();
    QTRY_VERIFY(ink(view->viewport()->grab().toImage(), view->pageRect()) > 1000);
    const QString store = preview->shownPages()->store().fileName();
    QVERIFY(!store.isEmpty());
    QFile file(store);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Emptying the store's file makes every later read of a page kept there fail.
    QVERIFY(file.resize(0));

    // Page 2 is drawn off the GUI thread; its error reaches the error box on the GUI thread,
    // once, and the page stays blank paper.
    preview->lastPage();
    QTRY_COMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(u"Cannot read the prepared pages from "_s), qPrintable(m_errors.first()));
    QVERIFY(m_errorsOnGuiThread);
    preview->firstPage();
    QCOMPARE(ink(view->viewport()->grab().toImage(), view->pageRect()), 0);
    // Whatever that paint started has ended and its result has been handled: a page drawn or a
    // second error would show now.
    view->waitForRender();
    QCoreApplication::processEvents();
    QCOMPARE(ink(view->viewport()->grab().toImage(), view->pageRect()), 0);
    QCOMPARE(m_errors.size(), 1);
}

void tst_QRPreview::closingEarly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << u"esc"_s;
    QTest::newRow("&Close") << u"button"_s;
    QTest::newRow("window's close button") << u"window"_s;
}

void tst_QRPreview::closingEarly()
{
    QFETCH(QString, how);
    fill(300);
    int ended = 0;
    // runEnded comes from the report, not the window, so it can be counted after the window is
    // gone.
    const auto counter = connect(m_form->qrep, &TQuickRep::runEnded, this, [&ended] { ++ended; });
    m_gate.allow(20);
    auto preview = openPreview();
    QVERIFY(preview);
    // The worker is held in pass 21 (allow(20) plus one).
    QTRY_COMPARE(m_gate.reached(), 21);

    if (how == u"esc")
        QTest::keyClick(preview.get(), Qt::Key_Escape);
    else if (how == u"button")
        QTest::mouseClick(preview->findChild<QPushButton *>(u"btnClose"_s), Qt::LeftButton);
    else
        preview->close();
    // The window is gone at once, with the worker still held in row 21.
    QVERIFY(!preview->isVisible());
    // Every way of closing ends the dialog as rejected.
    QCOMPARE(preview->result(), int(QDialog::Rejected));
    QVERIFY(m_form->qrep->Busy());
    QCOMPARE(ended, 0);
    // Destroying the window must not wait for the run that is still held.
    preview.reset();

    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->qrep->Busy(), LongWait);
    QCOMPARE(ended, 1);
    disconnect(counter);
    // Row 21 was being printed when the stop came; the walk stopped before row 22.
    QCOMPARE(m_detailCalls.load(), 21);
    QCOMPARE(m_dados->cdsTovmar->currentRow(), 21);
    // PreviewRunning is false once the run that belonged to the closed window has ended.
    QVERIFY(!m_form->qrep->PreviewRunning());
}

void tst_QRPreview::closingDoesNotWaitForAPageBeingDrawn()
{
    fill(3);
    std::shared_ptr<TQRPrinter> run = m_form->qrep->StartPreviewRun();
    QVERIFY(run);
    // The run is finished before the window exists, so the only thing left to hold is the drawing.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->qrep->Busy(), LongWait);
    // A weak pointer shows when the last owner of the pages lets them go.
    const std::weak_ptr<TQRPrinter> pages = run;
    auto preview = std::make_unique<TQRStandardPreview>(m_form->qrep, std::move(run));
    // Every drawing of a page is held as it starts, until the gate opens.
    RowGate drawing;
    // hold(0) makes every drawing wait as soon as it starts.
    drawing.hold(0);
    // drawing must outlive every call of this hook; the test keeps it alive until the pages
    // expire, which happens only after the held drawing has returned.
    preview->QRPreview()->setBeforeDrawing([&drawing] { drawing.pass(); });
    preview->resize(900, 700);
    preview->show();
    QTRY_COMPARE(drawing.reached(), 1);

    QTest::mouseClick(preview->findChild<QPushButton *>(u"btnClose"_s), Qt::LeftButton);
    QVERIFY(!preview->isVisible());
    // The window goes with the page still being drawn: this returns.
    preview.reset();
    // The drawing still in progress keeps the pages alive after the window has gone.
    QVERIFY(!pages.expired());

    // The drawing, once done, is dropped, and the pages it kept with it.
    drawing.open();
    QTRY_VERIFY(pages.expired());
}

void tst_QRPreview::waitUntilIdleKeepsTheWindowsAlive()
{
    fill(300);
    m_gate.allow(5);
    auto preview = openPreview();
    QVERIFY(preview);
    QTRY_COMPARE(m_gate.reached(), 6);
    preview->close();
    QVERIFY(m_form->qrep->Busy());
    // A timer is not user input: it still fires while the wait goes on.
    bool fired = false;
    // The timer fires from inside waitUntilIdle's event processing and opens the gate; without
    // that, the wait would never end.
    QTimer::singleShot(0, this, [this, &fired] {
        fired = true;
        m_gate.open();
    });
    m_form->qrep->waitUntilIdle();
    QVERIFY(fired);
    QVERIFY(!m_form->qrep->Busy());
    QVERIFY(!m_form->qrep->PreviewRunning());
    // A second call with nothing running must not block.
    m_form->qrep->waitUntilIdle(); // idle: returns at once
}

void tst_QRPreview::runEndedFollowsEveryRun()
{
    fill(120);
    struct Seen {
        bool gui;
        bool busy;
        bool previewRunning;
        int detailCalls;
    };
    QList<Seen> ended;
    // The snapshot is taken inside the signal, so the flags are the ones seen when runEnded fires.
    auto seen = [this] {
        return Seen{isGuiThread(), m_form->qrep->Busy(), m_form->qrep->PreviewRunning(), m_detailCalls.load()};
    };
    const auto b = connect(m_form->qrep, &TQuickRep::runEnded, this, [&] { ended << seen(); });

    auto preview = finishedPreview();
    QVERIFY(preview);
    QCOMPARE(ended.size(), 1);
    // Once the worker has finished the report is free.
    QVERIFY(ended[0].gui && !ended[0].busy && !ended[0].previewRunning);
    QCOMPARE(ended[0].detailCalls, 120);

    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    // print runs the report again, synchronously, and emits runEnded a second time.
    preview->print();
    QCOMPARE(ended.size(), 2);
    QVERIFY(ended[1].gui && !ended[1].busy);
    // 120 detail passes per run, over two runs.
    QCOMPARE(ended[1].detailCalls, 240);
    disconnect(b);
}

void tst_QRPreview::progressSteps_data()
{
    // 100 rows: the progress is the number of rows walked. Each step lets the run walk that many
    // rows in all; the text is what the status bar shows then.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet: cleared at 0") << QList<int>{0} << QString();
    QTest::newRow("under 5 points") << QList<int>{4} << QString();
    QTest::newRow("5 points") << QList<int>{5} << u"5%"_s;
    QTest::newRow("grown by less than 5") << QList<int>{5, 9} << u"5%"_s;
    QTest::newRow("grown by 5") << QList<int>{5, 10} << u"10%"_s;
    // Every row sends its figure; the text moves only when it has grown by 5 points.
    QTest::newRow("37 rows") << QList<int>{37} << u"35%"_s;
    QTest::newRow("99 rows") << QList<int>{37, 99} << u"95%"_s;
    QTest::newRow("finished: cleared at 100") << QList<int>{37, 100} << QString();
}

void tst_QRPreview::progressSteps()
{
    QFETCH(QList<int>, steps);
    QFETCH(QString, text);
    fill(100);
    // allow(0) holds the worker in its very first row, before any progress.
    m_gate.allow(0);
    auto preview = openPreview();
    QVERIFY(preview);
    for (int rows : std::as_const(steps)) {
        // Reaching 100 rows means letting the run end; the status text is cleared then.
        if (rows >= 100) {
            m_gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(preview->runEnded(), LongWait);
        } else {
            // The allowance counts from the start of the run, so each step gives the total number
            // of rows walked so far.
            m_gate.allow(rows);
            // Held at the next row: every notice of the rows before it has been posted.
            QTRY_COMPARE(m_gate.reached(), rows + 1);
            // Delivers the progress notices the worker has posted to the GUI thread.
            QCoreApplication::processEvents();
        }
    }
    QCOMPARE(preview->progressText(), text);
    QCOMPARE(preview->findChild<QLabel *>(u"lblProgress"_s)->text(), text);
}

void tst_QRPreview::offersAndHints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("whileRunning"); // offered before the run has ended

    QTest::newRow("zoom to fit") << u"btnZoomToFit"_s << u"Zoom to fit"_s << true;
    QTest::newRow("100%") << u"btnZoom100"_s << u"100%"_s << true;
    QTest::newRow("zoom to width") << u"btnZoomToWidth"_s << u"Zoom to width"_s << true;
    QTest::newRow("first page") << u"btnFirstPage"_s << u"First page"_s << false; // on page 1
    QTest::newRow("previous page") << u"btnPreviousPage"_s << u"Previous page"_s << false;
    QTest::newRow("next page") << u"btnNextPage"_s << u"Next page"_s << true;
    QTest::newRow("last page") << u"btnLastPage"_s << u"Last page"_s << true;
    QTest::newRow("printer setup") << u"btnPrinterSetup"_s << u"Printer setup"_s << false;
    QTest::newRow("print") << u"btnPrint"_s << u"Print"_s << false;
    QTest::newRow("save") << u"btnSaveReport"_s << u"Save Report"_s << true;
    QTest::newRow("load") << u"btnLoadReport"_s << u"Load Report"_s << true;
}

void tst_QRPreview::offersAndHints()
{
    QFETCH(QString, name);
    QFETCH(QString, hint);
    QFETCH(bool, whileRunning);
    fill(200);
    // 60 rows walked puts the run on page 2, so page 1 is finished and "Page 1 of 2" shows.
    m_gate.allow(60);
    auto preview = openPreview();
    QVERIFY(preview);
    QTRY_COMPARE(m_gate.reached(), 61);
    QTRY_COMPARE(preview->pageText(), u"Page 1 of 2"_s);

    QAction *action = offer(*preview, name);
    QVERIFY(action);
    QCOMPARE(action->toolTip(), hint);
    QCOMPARE(preview->findChild<QToolButton *>(name)->toolTip(), hint);
    QCOMPARE(action->isEnabled(), whileRunning);
    QCOMPARE(preview->findChild<QPushButton *>(u"btnClose"_s)->text(), u"&Close"_s);

    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(preview->runEnded(), LongWait);
    // Once the run has ended the view is still on page 1, so only First and Previous stay
    // disabled.
    const bool onFirstPage = name == u"btnFirstPage"_s || name == u"btnPreviousPage"_s;
    QCOMPARE(action->isEnabled(), !onFirstPage);
}

void tst_QRPreview::emptyReports_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("before the first \"Gerar\"") << true;
    QTest::newRow("a month without rows") << false;
}

void tst_QRPreview::emptyReports()
{
    QFETCH(bool, closed);
    // A closed dataset stands for the form before it was first filled; a run over it still makes
    // one page.
    if (closed)
        m_dados->cdsTovmar->Close();
    else
        fill(0);
    auto preview = finishedPreview();
    QVERIFY(preview);
    QCOMPARE(preview->pageText(), u"Page 1 of 1"_s);
    QVERIFY(preview->QRPreview()->pageAvailable());
    QVERIFY(offer(*preview, u"btnPrint"_s)->isEnabled());
    QVERIFY(!offer(*preview, u"btnNextPage"_s)->isEnabled());
    // The run leaves the dataset open or closed as it found it.
    QCOMPARE(m_dados->cdsTovmar->Active(), !closed);
}

void tst_QRPreview::zoom_data()
{
    QTest::addColumn<QString>("button"); // empty: as the preview opens
    QTest::addColumn<int>("mode");
    QTest::newRow("opens zoomed to width") << QString() << int(TQRPreview::ZoomToWidth);
    QTest::newRow("zoom to fit") << u"btnZoomToFit"_s << int(TQRPreview::ZoomToFit);
    QTest::newRow("100%") << u"btnZoom100"_s << int(TQRPreview::ZoomActual);
    QTest::newRow("back to width") << u"btnZoomToWidth"_s << int(TQRPreview::ZoomToWidth);
}

void tst_QRPreview::focusLeavesThePageAsDrawn()
{
    // The page shows no focus: the view gaining or losing it, as it does when the window opens
    // and is activated, draws nothing again.
    fill(3);
    auto preview = finishedPreview();
    QVERIFY(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview.get()));
    TQRPreview *view = preview->QRPreview();
    // The page must be drawn, and its pending paints flushed, before the paints are counted.
    QTRY_VERIFY_WITH_TIMEOUT(view->pageDrawn(), LongWait);
    QCoreApplication::processEvents();

    int paints = 0;
    testsupport::PaintCounter counter([&] { ++paints; });
    // Both the viewport and the vertical scroll bar are watched; a focus frame could repaint
    // either one.
    for (QWidget *part : {view->viewport(), static_cast<QWidget *>(view->verticalScrollBar())})
        part->installEventFilter(&counter);
    auto *close = preview->findChild<QPushButton *>(u"btnClose"_s);
    // Focus moves to the Close button and back to the view, the same changes activation causes.
    close->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    view->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QVERIFY(view->hasFocus());
    QCOMPARE(paints, 0);
}

void tst_QRPreview::zoom()
{
    QFETCH(QString, button);
    QFETCH(int, mode);
    fill(3);
    auto preview = finishedPreview();
    QVERIFY(preview);
    if (!button.isEmpty()) {
        // Apart from the width button, the zoom is first set to actual size before the click.
        if (button != u"btnZoomToWidth"_s)
            preview->zoomActual();
        QTest::mouseClick(preview->findChild<QToolButton *>(button), Qt::LeftButton);
    }
    TQRPreview *view = preview->QRPreview();
    QCOMPARE(int(view->zoomMode()), mode);
    for (const QString &name : {u"btnZoomToFit"_s, u"btnZoom100"_s, u"btnZoomToWidth"_s}) {
        const bool chosen = (name == u"btnZoomToFit"_s && mode == TQRPreview::ZoomToFit)
            || (name == u"btnZoom100"_s && mode == TQRPreview::ZoomActual)
            || (name == u"btnZoomToWidth"_s && mode == TQRPreview::ZoomToWidth);
        QCOMPARE(offer(*preview, name)->isChecked(), chosen);
    }

    const QRect page = view->pageRect();
    // The room is the largest viewport less the margin on every side.
    const QSize room = view->maximumViewportSize() - QSize(2 * TQRPreview::Margin, 2 * TQRPreview::Margin);
    // The A4 width of 210 mm in screen pixels, about 793.7 at 96 dpi.
    const double a4 = 210.0 / 25.4 * view->logicalDpiX();
    switch (mode) {
    case TQRPreview::ZoomToFit:
        QVERIFY(page.width() <= room.width() && page.height() <= room.height());
        // Zoom to fit must touch the room on at least one side, to within a pixel.
        QVERIFY(qAbs(page.width() - room.width()) <= 1 || qAbs(page.height() - room.height()) <= 1);
        QVERIFY(view->viewport()->rect().contains(page));
        break;
    case TQRPreview::ZoomActual:
        QVERIFY2(qAbs(page.width() - a4) <= 1, qPrintable(QString::number(page.width())));
        QCOMPARE(view->zoom(), 1.0);
        break;
    case TQRPreview::ZoomToWidth: {
        // A page zoomed to width is taller than the viewport, so a vertical scroll bar takes part
        // of the width.
        const int scrollBar = view->verticalScrollBar()->sizeHint().width();
        QVERIFY2(qAbs(page.width() - (room.width() - scrollBar)) <= 1, qPrintable(QString::number(page.width())));
        QVERIFY(page.height() > view->viewport()->height());
        break;
    }
    }
    QTRY_VERIFY(ink(view->viewport()->grab().toImage(), page) > 500);
}

void tst_QRPreview::navigation_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("button"); // instead of the key, when given
    QTest::addColumn<int>("to");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Home") << 3 << int(Qt::Key_Home) << none << QString() << 1;
    QTest::newRow("Page Up") << 3 << int(Qt::Key_PageUp) << none << QString() << 2;
    QTest::newRow("Page Down") << 3 << int(Qt::Key_PageDown) << none << QString() << 4;
    QTest::newRow("End") << 1 << int(Qt::Key_End) << none << QString() << 4;
    QTest::newRow("Ctrl+Page Up") << 3 << int(Qt::Key_PageUp) << ctrl << QString() << 1;
    QTest::newRow("Ctrl+Page Down") << 2 << int(Qt::Key_PageDown) << ctrl << QString() << 4;
    QTest::newRow("Page Down on the last page") << 4 << int(Qt::Key_PageDown) << none << QString() << 4;
    QTest::newRow("Page Up on the first page") << 1 << int(Qt::Key_PageUp) << none << QString() << 1;
    QTest::newRow("First page") << 3 << 0 << none << u"btnFirstPage"_s << 1;
    QTest::newRow("Previous page") << 3 << 0 << none << u"btnPreviousPage"_s << 2;
    QTest::newRow("Next page") << 3 << 0 << none << u"btnNextPage"_s << 4;
    QTest::newRow("Last page") << 2 << 0 << none << u"btnLastPage"_s << 4;
}

void tst_QRPreview::navigation()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, button);
    QFETCH(int, to);
    fill(180); // four pages: 52, 52, 52 and 24 rows with the summary
    auto preview = finishedPreview();
    QVERIFY(preview);
    QCOMPARE(preview->shownPages()->pageCount(), 4);
    // Key presses reach the view only while its window is active.
    QApplication::setActiveWindow(preview.get());
    QVERIFY(QTest::qWaitForWindowActive(preview.get()));
    preview->firstPage();
    // From page 1, each nextPage moves one page on to the starting page.
    for (int i = 1; i < from; ++i)
        preview->nextPage();
    QCOMPARE(preview->QRPreview()->pageNumber(), from);

    if (button.isEmpty())
        QTest::keyClick(preview->QRPreview(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    else
        QTest::mouseClick(preview->findChild<QToolButton *>(button), Qt::LeftButton);
    QCOMPARE(preview->QRPreview()->pageNumber(), to);
    QCOMPARE(preview->pageText(), u"Page %1 of 4"_s.arg(to));
    QCOMPARE(preview->findChild<QLabel *>(u"lblPage"_s)->text(), u"Page %1 of 4"_s.arg(to));
}

void tst_QRPreview::saveThenLoad()
{
    fill(120); // three pages
    auto first = finishedPreview();
    QVERIFY(first);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"marco.QRP"_s);
    first->saveReport(file);
    const TQRPrinter &saved = *first->shownPages();
    QCOMPARE(saved.pageCount(), 3);

    // Another preview, loaded while its own run is still going: the file's pages take over.
    m_gate.hold(10);
    auto second = openPreview();
    QVERIFY(second);
    QTRY_COMPARE(m_gate.reached(), 11);
    // The view leaves page 1 so that the load visibly puts it back on page 1.
    second->nextPage();
    second->loadReport(file);
    QVERIFY(second->showingLoadedFile());
    QCOMPARE(second->QRPreview()->pageNumber(), 1);
    QCOMPARE(second->pageText(), u"Page 1 of 3"_s);
    // A loaded file has no progress of its own to show.
    QCOMPARE(second->progressText(), QString());
    m_gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(second->runEnded(), LongWait);
    QVERIFY(!m_form->qrep->Busy());
    // The run was asked to stop: it ended with the row it was printing at the load.
    QCOMPARE(m_detailCalls.load(), 120 + 11);

    const TQRPrinter &loaded = *second->shownPages();
    // The loaded pages are a new object, so the page comparisons below are not comparing an object
    // with itself.
    QVERIFY(&loaded != &saved);
    QVERIFY(loaded.isFinished());
    QCOMPARE(loaded.pageCount(), 3);
    QCOMPARE(loaded.paperWidth(), saved.paperWidth());
    QCOMPARE(loaded.paperLength(), saved.paperLength());
    for (int n = 1; n <= 3; ++n) {
        // The stored bytes of each page match exactly, not only the drawn image.
        QCOMPARE(loaded.store().data(n - 1), saved.store().data(n - 1));
        const QImage image = pageImage(loaded, n);
        QCOMPARE(image, pageImage(saved, n));
        QVERIFY(ink(image, image.rect()) > 1000);
    }
    QTRY_VERIFY(second->QRPreview()->pageAvailable());
    QTRY_VERIFY(ink(second->QRPreview()->viewport()->grab().toImage(), second->QRPreview()->pageRect()) > 1000);
    // Printer setup is not offered for a loaded file, and calling it directly does nothing.
    QVERIFY(!offer(*second, u"btnPrinterSetup"_s)->isEnabled());
    QVERIFY(!second->printerSetup());
    QVERIFY(offer(*second, u"btnPrint"_s)->isEnabled());

    // "Print" sends the file's pages as they are: the report does not run.
    if (tool(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    const int runs = m_runs.load();
    second->print();
    // No run is started: the print sends the loaded pages as they are.
    QCOMPARE(m_runs.load(), runs);
    const QStringList pages = pdfPages(pdf.file);
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages[0].contains(u"Referênte ao mês de MARÇO de 2005"_s));
    // 120 rows at 100,00 give 12.000,00.
    QVERIFY(pages[2].contains(u"Valor Total do Aluguel: 12.000,00"_s));
}

void tst_QRPreview::saveBeforeTheRunHasFinished()
{
    fill(200);
    m_gate.allow(10);
    auto preview = openPreview();
    QVERIFY(preview);
    QTRY_COMPARE(m_gate.reached(), 11);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"cedo.QRP"_s);
    // A save while the run is still going must throw and leave no file behind.
    QVERIFY_THROWS_EXCEPTION(EQRFileError, preview->saveReport(file));
    QVERIFY(!QFile::exists(file));
    // Saved a second time only to read the message of the exception.
    try {
        preview->saveReport(file);
    } catch (const EQRFileError &e) {
        QCOMPARE(e.message(), u"The report is still being prepared: nothing was saved"_s);
    }
}

void tst_QRPreview::loadFailures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message"); // %1: the file's name
    QTest::newRow("missing file") << u"missing"_s << u"File does not exist"_s;
    QTest::newRow("a folder") << u"folder"_s << u"File does not exist"_s;
    QTest::newRow("empty file") << u"empty"_s << u"%1 is not a prepared report file"_s;
    QTest::newRow("foreign file") << u"foreign"_s << u"%1 is not a prepared report file"_s;
    QTest::newRow("later version")
        << u"version:4"_s
        << u"%1 was saved by a later version of the program (prepared report format 4); this one reads format 3"_s;
    const QString prepareAgain = u"%1 was saved by an earlier version of the program in a format this one no "
                                 "longer reads; prepare the report again and save it anew"_s;
    QTest::newRow("pictures of pages, as saved before") << u"version:1"_s << prepareAgain;
    QTest::newRow("text at its own advances, as saved before") << u"version:2"_s << prepareAgain;
    const QString incomplete = u"The prepared report file %1 is incomplete: it ends before its last page"_s;
    QTest::newRow("cut after the magic") << u"cut:11"_s << incomplete;
    QTest::newRow("cut inside a page") << u"cut:half"_s << incomplete;
    QTest::newRow("checksum missing") << u"cut:-32"_s << incomplete;
    const QString damaged = u"The prepared report file %1 is damaged"_s;
    QTest::newRow("a byte changed in a page") << u"flip:half"_s << damaged;
    QTest::newRow("a byte changed in the paper") << u"flip:14"_s << damaged;
    QTest::newRow("bytes after the checksum") << u"append"_s << damaged;
}

void tst_QRPreview::loadFailures()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    // 60 rows make two pages, so the nextPage below can reach page 2.
    fill(60);
    auto preview = finishedPreview();
    QVERIFY(preview);
    QTemporaryDir dir;
    const QString good = dir.filePath(u"bom.QRP"_s);
    preview->saveReport(good);
    QFile goodFile(good);
    QVERIFY(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    QString file = dir.filePath(u"teste.QRP"_s);
    auto write = [&file](const QByteArray &data) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    auto at = [&bytes](const QString &where) {
        // "half" means the middle of the file; a negative number counts back from the end and any
        // other number is an offset. For example, with a 1000-byte file "cut:-32" keeps 968 bytes.
        return where == u"half"_s ? bytes.size() / 2 : where.toInt() < 0 ? bytes.size() + where.toInt() : where.toInt();
    };
    if (damage == u"missing") {
        file = dir.filePath(u"nada.QRP"_s);
    } else if (damage == u"folder") {
        file = dir.path();
    } else if (damage == u"empty") {
        QVERIFY(write(QByteArray()));
    } else if (damage == u"foreign") {
        QVERIFY(write("%PDF-1.4\nnot a prepared report\n"));
    } else if (damage.startsWith(u"version:")) {
        QByteArray other = bytes;
        // The byte written is the version number given in the row, such as 4, 1 or 2.
        other[12] = char(damage.mid(8).toInt()); // the low byte of the version
        QVERIFY(write(other));
    } else if (damage.startsWith(u"cut:")) {
        QVERIFY(write(bytes.left(at(damage.mid(4)))));
    } else if (damage.startsWith(u"flip:")) {
        QByteArray flipped = bytes;
        const qsizetype i = at(damage.mid(5));
        // XOR with 0x5a changes the byte to a different value whatever it was before.
        flipped[i] = char(flipped[i] ^ 0x5a);
        QVERIFY(write(flipped));
    } else if (damage == u"append") {
        QVERIFY(write(bytes + "x"));
    }

    const TQRPrinter *before = preview->shownPages();
    // The view moves to page 2 so that, if a failed load reset it, the page text would show that.
    preview->nextPage();
    try {
        preview->loadReport(file);
        QFAIL("the file was loaded");
    } catch (const EQRFileError &e) {
        // Only messages with a placeholder get the file's name; "File does not exist" is compared
        // as it is.
        QCOMPARE(e.message(), message.contains(u"%1"_s) ? message.arg(QFileInfo(file).fileName()) : message);
    }
    // Nothing changed.
    QCOMPARE(preview->shownPages(), before);
    QVERIFY(!preview->showingLoadedFile());
    QCOMPARE(preview->pageText(), u"Page 2 of 2"_s);
    // Printer setup staying enabled shows the window still treats its pages as its own run.
    QVERIFY(offer(*preview, u"btnPrinterSetup"_s)->isEnabled());
}

void tst_QRPreview::fileDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("typed");
    QTest::newRow("save") << u"btnSaveReport"_s << u"Save report"_s << u"marco"_s;
    QTest::newRow("load a missing file") << u"btnLoadReport"_s << u"Load report"_s << u"nada"_s;
}

void tst_QRPreview::fileDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, typed);
    fill(3);
    auto preview = finishedPreview();
    QVERIFY(preview);
    QTemporaryDir dir;
    QString seenTitle;
    QStringList filters;
    QString suffix;
    bool saving = false;
    // The file dialog is modal, so it is inspected and accepted from a timer that runs inside its
    // event loop.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seenTitle = dialog->windowTitle();
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        dialog->setDirectory(dir.path());
        // The name is typed without a suffix; the dialog's default suffix adds ".QRP" when saving.
        dialog->selectFile(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(preview->findChild<QToolButton *>(button), Qt::LeftButton);
    QCOMPARE(seenTitle, title);
    QCOMPARE(filters, QStringList{u"Prepared report file (*.QRP *.qrp)"_s});
    QCOMPARE(suffix, u"QRP"_s);
    QCOMPARE(saving, button == u"btnSaveReport"_s);
    if (saving) {
        QVERIFY(m_errors.isEmpty());
        QVERIFY(QFile::exists(dir.filePath(typed + u".QRP"_s)));
        QVERIFY(loadPreparedReport(dir.filePath(typed + u".QRP"_s))->pageCount() == 1);
    } else {
        // A failed load from the button reaches the application's error box through the exception
        // handler instead of throwing out of the click.
        QCOMPARE(m_errors, QStringList{u"File does not exist"_s});
        QVERIFY(!preview->showingLoadedFile());
    }
}

void tst_QRPreview::printerSetupDialog()
{
    fill(120);
    auto preview = finishedPreview();
    QVERIFY(preview);
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    TQRPrinterSettings settings;
    settings.Copies = 2;
    m_form->qrep->setPrinterSettings(settings);
    TQRPage page = m_form->qrep->Page();
    page.Orientation = QPageLayout::Landscape;
    m_form->qrep->setPage(page);

    bool found = false;
    QAbstractPrintDialog::PrintDialogOptions options;
    int minPage = -1;
    int maxPage = -1;
    QPrinter::PrintRange range = QPrinter::Selection;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int copies = 0;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        found = true;
        options = dialog->options();
        minPage = dialog->minPage();
        maxPage = dialog->maxPage();
        range = dialog->printer()->printRange();
        orientation = dialog->printer()->pageLayout().orientation();
        copies = dialog->printer()->copyCount();
        dialog->reject();
    });
    // printerSetup reports false when the dialog is cancelled.
    QVERIFY(!preview->printerSetup());
    QVERIFY(found);
    QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintToFile));
    QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintSelection));
    QVERIFY(options.testFlag(QAbstractPrintDialog::PrintPageRange));
    QCOMPARE(minPage, 1);
    // 120 rows make three pages, which is the range the dialog offers.
    QCOMPARE(maxPage, 3);
    QCOMPARE(range, QPrinter::AllPages);
    QCOMPARE(orientation, QPageLayout::Landscape);
    QCOMPARE(copies, 2);
    // Cancelled: nothing changed.
    QCOMPARE(m_form->qrep->PrinterSettings().Copies, 2);
    // FirstPage 0 means no range was chosen, that is, all pages.
    QCOMPARE(m_form->qrep->PrinterSettings().FirstPage, 0);
    QCOMPARE(m_form->qrep->Page().Orientation, QPageLayout::Landscape);
}

void tst_QRPreview::printCarriesThePreviewsPeriodAndTotals()
{
    if (tool(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // 52 rows fill page 1, so the 53rd and last row is alone on page 2.
    fill(53);
    // Row 53, alone on page 2, with other amounts left empty.
    m_dados->cdsTovmar->Last();
    m_dados->cdsTovmar->Edit();
    m_dados->cdsTovmarALUGUEL->setAsFloat(250.0);
    m_dados->cdsTovmarTAXA_ADM->setAsFloat(25.0);
    // Clearing OUTROS leaves it empty, so page 2's third total is 0,00.
    m_dados->cdsTovmarOUTROS->Clear();
    m_dados->cdsTovmar->Post();
    auto preview = finishedPreview();
    QVERIFY(preview);

    PdfPrinter shown(u"preview.pdf"_s);
    // The preview's own pages, printed as they are, are the reference the print runs must match.
    QVERIFY(preview->shownPages()->print(&shown.printer));
    const QStringList previewPages = pdfPages(shown.file);
    QCOMPARE(previewPages.size(), 2);

    // Two prints in a row: each a run from the first row with the totals reset.
    for (int print = 1; print <= 2; ++print) {
        PdfPrinter pdf;
        m_form->qrep->setPrinter(&pdf.printer);
        // Moving to the first row shows nothing of the cursor's place carries over: the print
        // still walks to the last row, index 52.
        m_dados->cdsTovmar->First();
        preview->print();
        // One run for the preview, then one more for each print.
        QCOMPARE(m_runs.load(), 1 + print);
        QVERIFY(!m_form->qrep->Busy());
        QCOMPARE(m_dados->cdsTovmar->currentRow(), 52);
        const QStringList pages = pdfPages(pdf.file);
        QCOMPARE(pages, previewPages);
        for (const QString &expected :
             {u"Referênte ao mês de MARÇO de 2005"_s, u"Pagina 1"_s, u"Total da página: 5.200,00 520,00 52,00"_s})
            QVERIFY2(pages[0].contains(expected), qPrintable(expected));
        for (const QString &expected :
             {u"Referênte ao mês de MARÇO de 2005"_s, u"Pagina 2"_s, u"Total da página: 250,00 25,00 0,00"_s,
              u"Valor Total do Aluguel: 5.450,00"_s, u"Valor do ISSQN: 10,90"_s})
            QVERIFY2(pages[1].contains(expected), qPrintable(expected));
    }
    // The preview still shows its own run's pages.
    QCOMPARE(preview->shownPages()->pageCount(), 2);
    QVERIFY(preview->isVisible());
}

void tst_QRPreview::printerSetupIsKept_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("copies");
    // 89 rows make two pages, 52 and 37, so the range 2..2 is the last page alone.
    QTest::newRow("page range 2..2") << 89 << 2 << 2 << false << 1;
    QTest::newRow("landscape") << 89 << 0 << 0 << true << 1;
    QTest::newRow("copies") << 3 << 0 << 0 << false << 3;
}

void tst_QRPreview::printerSetupIsKept()
{
    QFETCH(int, rows);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, landscape);
    QFETCH(int, copies);
    if (tool(u"pdftotext"_s).isEmpty() || tool(u"pdfinfo"_s).isEmpty())
        QSKIP("pdftotext and pdfinfo (poppler-utils) are not installed");
    fill(rows);
    auto preview = finishedPreview();
    QVERIFY(preview);
    PdfPrinter all(u"all.pdf"_s);
    m_form->qrep->setPrinter(&all.printer);
    preview->print();
    const QStringList allPages = pdfPages(all.file);

    // What the print dialog leaves in its printer on OK.
    QPrinter chosen(QPrinter::HighResolution);
    chosen.setOutputFormat(QPrinter::PdfFormat);
    chosen.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    chosen.setCopyCount(copies);
    if (first > 0) {
        chosen.setPrintRange(QPrinter::PageRange);
        chosen.setFromTo(first, last);
    }
    preview->keepPrinterSetup(chosen);
    QCOMPARE(m_form->qrep->PrinterSettings().FirstPage, first);
    QCOMPARE(m_form->qrep->PrinterSettings().LastPage, last);
    QCOMPARE(m_form->qrep->PrinterSettings().Copies, copies);
    QCOMPARE(m_form->qrep->Page().Orientation, landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    preview->print();
    QCOMPARE(pdf.printer.copyCount(), copies);
    const QStringList pages = pdfPages(pdf.file);
    const QSizeF size = pdfPageSize(pdf.file);
    QCOMPARE(size.width() > size.height(), landscape);
    if (first > 0) {
        // Every row walked, only the range sent: page 2 with page 2's totals.
        QCOMPARE(pages, allPages.mid(first - 1, last - first + 1));
        QVERIFY(pages[0].contains(u"Pagina 2"_s));
    } else if (landscape) {
        // The bands keep their width; the page is shorter, so fewer lines fit.
        QVERIFY(pages.size() > allPages.size());
        QVERIFY(pages[0].count(u"RUA DAS FLORES 10"_s) < 52);
        // 89 rows at 100,00 give 8.900,00.
        QVERIFY(pages.last().contains(u"Valor Total do Aluguel: 8.900,00"_s));
    } else {
        QCOMPARE(pages, allPages);
    }
    // The preview keeps showing the pages of its own run, laid out as they were.
    QCOMPARE(preview->shownPages()->paperWidth(), Tenths(2100.0));
}

void tst_QRPreview::printWithoutAPrinterDoesNothing()
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer installed");
    fill(3);
    auto preview = finishedPreview();
    QVERIFY(preview);
    QVERIFY(!m_form->qrep->PrinterAvailable());
    QTest::mouseClick(preview->findChild<QToolButton *>(u"btnPrint"_s), Qt::LeftButton);
    // The click started no run beyond the preview's own, raised no error and showed no progress
    // window.
    QCOMPARE(m_runs.load(), 1);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!preview->findChild<TQRProgressForm *>());
}

void tst_QRPreview::printDuringAPrintStartsNothing()
{
    fill(120);
    auto preview = finishedPreview();
    QVERIFY(preview);
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    TQRStandardPreview *p = preview.get();
    bool printOffered = true;
    bool secondStarted = true;
    m_onDetail = [&, p](int pass) {
        // Pass 150 is row 30 of the print run, the first 120 passes being the preview's.
        if (pass != 120 + 30)
            return;
        // On the GUI thread, in the middle of the print run.
        printOffered = p->findChild<QAction *>(u"btnPrint"_s)->isEnabled();
        p->print();
        TQRPrinter other;
        // Prepare reports false while the print run holds the report.
        secondStarted = m_form->qrep->Prepare(other);
    };
    preview->print();
    m_onDetail = nullptr;
    QVERIFY(!printOffered);
    QVERIFY(!secondStarted);
    QCOMPARE(m_runs.load(), 2);
    // Neither the nested print nor the Prepare call added any passes.
    QCOMPARE(m_detailCalls.load(), 240);
    QVERIFY(offer(*preview, u"btnPrint"_s)->isEnabled());
}

void tst_QRPreview::cancelledPrintSendsThePagesSoFar()
{
    if (tool(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    fill(200);
    auto preview = finishedPreview();
    QVERIFY(preview);
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    TQRStandardPreview *p = preview.get();
    QString title;
    bool modal = false;
    bool onTop = false;
    bool visible = false;
    int shown = -1;
    m_onDetail = [&, p](int pass) {
        // Pass 260 is row 60 of the print run, after the preview's 200.
        if (pass != 200 + 60)
            return;
        auto *progress = p->findChild<TQRProgressForm *>();
        if (!progress)
            return;
        title = progress->windowTitle();
        modal = progress->windowModality() == Qt::ApplicationModal;
        onTop = progress->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        visible = progress->isVisible();
        shown = progress->shownProgress();
        QCOMPARE(progress->cancelButton()->text(), u"Cancel"_s);
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    };
    preview->print();
    m_onDetail = nullptr;
    QCOMPARE(title, u"Printing progress"_s);
    QVERIFY(modal);
    QVERIFY(onTop);
    QVERIFY(visible);
    // 29 % is shown as 25 %: the text moves only in steps of 5.
    QCOMPARE(shown, 25); // 59 rows of 200 walked: 29 %, shown in steps of 5
    QVERIFY(!preview->findChild<TQRProgressForm *>());
    // Row 60 printed, the walk stopped before row 61; the page in progress is ended with the
    // totals of the rows on it, and no summary.
    QCOMPARE(m_detailCalls.load(), 260);
    const QStringList pages = pdfPages(pdf.file);
    QCOMPARE(pages.size(), 2);
    // Page 2 holds rows 53 to 60, eight rows, whose totals are 8 × 100,00, 8 × 10,00 and 8 × 1,00.
    QCOMPARE(pages[1].count(u"RUA DAS FLORES 10"_s), 8);
    QVERIFY(pages[1].contains(u"Total da página: 800,00 80,00 8,00"_s));
    QVERIFY(!pages[1].contains(u"Valor do ISSQN"_s));
    QVERIFY(!m_form->qrep->Busy());
}

void tst_QRPreview::printErrorEndsTheJob()
{
    fill(120);
    auto preview = finishedPreview();
    QVERIFY(preview);
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    const TQRPrinter *shown = preview->shownPages();
    m_onDetail = [this](int) {
        // The preview's run has finished before the hook is set, so only the print run throws, at
        // the row with index 29.
        if (m_dados->cdsTovmar->currentRow() == 29)
            throw EDatabaseError(u"cdsTovmar: Erro de leitura"_s);
    };
    // The error goes on from the print offer...
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, preview->print());
    QVERIFY(!m_form->qrep->Busy());
    QVERIFY(!preview->printing());
    QVERIFY(!preview->findChild<TQRProgressForm *>());
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->shownPages(), shown);
    QCOMPARE(shown->pageCount(), 3);
    // ...after the print job has been ended with the page in progress.
    if (!tool(u"pdftotext"_s).isEmpty())
        QCOMPARE(pdfPages(pdf.file).size(), 1);

    // Clicked, it reaches the application's error box, once; the preview stays and can print.
    QTest::mouseClick(preview->findChild<QToolButton *>(u"btnPrint"_s), Qt::LeftButton);
    // Through the button the same error goes to the exception handler, once.
    QCOMPARE(m_errors, QStringList{u"cdsTovmar: Erro de leitura"_s});
    QVERIFY(m_errorsOnGuiThread);
    QVERIFY(preview->isVisible());
    m_onDetail = nullptr;
    QVERIFY(offer(*preview, u"btnPrint"_s)->isEnabled());
    preview->print();
    // Four runs: the preview, the direct print, the clicked print and this one.
    QCOMPARE(m_runs.load(), 4);
}

void tst_QRPreview::previewRunErrorIsShownOnce()
{
    fill(200);
    m_onDetail = [](int pass) {
        // Pass 70 comes after page 2 has begun, so two pages exist when the run ends.
        if (pass == 70)
            throw EDatabaseError(u"cdsTovmar: Erro de leitura"_s);
    };
    auto preview = openPreview();
    QVERIFY(preview);
    QTRY_VERIFY_WITH_TIMEOUT(preview->runEnded(), LongWait);
    QCOMPARE(m_errors, QStringList{u"cdsTovmar: Erro de leitura"_s});
    QVERIFY(m_errorsOnGuiThread);
    // The pages so far stay to be looked at: page 1 and page 2 as far as it got. They are not
    // the report: it cannot be printed or saved, and the status bar says so.
    QCOMPARE(preview->shownPages()->pageCount(), 2);
    QVERIFY(preview->shownPages()->isFinished());
    QVERIFY(preview->shownPages()->endedByError());
    QVERIFY(!m_form->qrep->Busy());
    QTRY_VERIFY(preview->QRPreview()->pageAvailable());
    preview->lastPage();
    QCOMPARE(preview->pageText(), u"Page 2 of 2"_s);
    QVERIFY(preview->incomplete());
    QCOMPARE(preview->progressText(), u"Incomplete: the report ended with an error"_s);
    QVERIFY(!offer(*preview, u"btnPrint"_s)->isEnabled());
    QVERIFY(!offer(*preview, u"btnSaveReport"_s)->isEnabled());
    QVERIFY(offer(*preview, u"btnPrinterSetup"_s)->isEnabled());
    PdfPrinter pdf;
    m_form->qrep->setPrinter(&pdf.printer);
    preview->print();
    // Printing an incomplete preview starts no run.
    QCOMPARE(m_runs.load(), 1);
    QTemporaryDir dir;
    try {
        preview->saveReport(dir.filePath(u"meio.QRP"_s));
        QFAIL("the incomplete pages were saved");
    } catch (const EQRFileError &e) {
        QCOMPARE(e.message(), u"The report ended with an error before it was complete: nothing was saved"_s);
    }
    QVERIFY(!QFile::exists(dir.filePath(u"meio.QRP"_s)));
    QCoreApplication::processEvents();
    // The refused save and print added no second message to the error box.
    QCOMPARE(m_errors.size(), 1);

    // The report can run again.
    m_onDetail = nullptr;
    TQRPrinter again;
    QVERIFY(m_form->qrep->Prepare(again));
    QCOMPARE(again.pageCount(), 5); // 3 x 52 rows, 44 rows, the summary
}

void tst_QRPreview::pageStoreFailureEndsTheRunIncomplete_data()
{
    QTest::addColumn<QString>("tmpdir"); // in a fresh folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("TMPDIR does not exist") << u"missing"_s << u"No such file or directory"_s;
    QTest::newRow("TMPDIR is a file") << u"file"_s << u"Not a directory"_s;
}

void tst_QRPreview::pageStoreFailureEndsTheRunIncomplete()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath(tmpdir);
    if (tmpdir == u"file"_s) {
        // Opening a path that does not exist for writing creates an empty file there, so TMPDIR
        // points at a file.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray saved = qgetenv("TMPDIR");
    // The page store takes its folder from TMPDIR.
    qputenv("TMPDIR", QFile::encodeName(folder));
    struct Restore {
        QByteArray value;
        // A null value means TMPDIR was unset before, so it is unset again. The destructor also
        // runs when a failed check returns early from the test.
        ~Restore() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore{saved};

    fill(600); // twelve pages: past what the page store keeps in memory
    auto preview = finishedPreview();
    QVERIFY(preview);
    QCOMPARE(m_errors, QStringList{u"Cannot create a file for the prepared pages in %1: %2"_s.arg(folder, reason)});
    // Not a word of it went into the root folder instead.
    QVERIFY(QDir(u"/"_s).entryList({u"tovmar-pages-*"_s}).isEmpty());
    const TQRPrinter *pages = preview->shownPages();
    QVERIFY(pages->endedByError());
    QVERIFY(pages->pageCount() >= 2);
    // The run ended somewhere between the second page and the twelfth, when the store needed the
    // disk and could not get it.
    QVERIFY(pages->pageCount() < 12);
    // Every page that was made stayed in memory.
    QVERIFY(!pages->store().onDisk());
    QTRY_VERIFY(ink(preview->QRPreview()->viewport()->grab().toImage(), preview->QRPreview()->pageRect()) > 1000);
    QCOMPARE(preview->progressText(), u"Incomplete: the report ended with an error"_s);
    QVERIFY(!offer(*preview, u"btnPrint"_s)->isEnabled());
    QVERIFY(!offer(*preview, u"btnSaveReport"_s)->isEnabled());
}

void tst_QRPreview::exitWhileARunIsEnding()
{
    fill(400);
    // A second form with its own gate; the fixture's handlers are not installed on it.
    auto *form = new TfrmImpressao;
    RowGate gate;
    gate.allow(100);
    const TQRBandBeforePrintEvent detalhe = form->detalhe->BeforePrint();
    form->detalhe->setBeforePrint([&gate, detalhe](TQRBand *band, bool &printBand) {
        gate.pass();
        detalhe(band, printBand);
    });
    std::shared_ptr<TQRPrinter> run = form->qrep->StartPreviewRun();
    QVERIFY(run);
    // Held in pass 101, with 100 rows done.
    QTRY_COMPARE(gate.reached(), 101);
    QVERIFY(form->qrep->Busy());
    // Freeing the form asks the run to stop and waits for it. The worker, held in row 101, is let
    // go only once that request has been made: the freeing has begun and cannot return first.
    QVERIFY(run->stopRequested() == TQRStopMode::None);
    // This thread opens the gate only once the stop has been requested, so delete has already
    // started when the worker is let go.
    std::thread opener([&gate, run] {
        while (run->stopRequested() == TQRStopMode::None)
            std::this_thread::yield();
        gate.open();
    });
    // Deleting the form asks the run to stop and blocks until the worker has ended.
    delete form;
    opener.join();
    QVERIFY(run->isFinished());
    QVERIFY(run->pageCount() >= 1);
    // The rows are whole and where the walk stopped.
    QCOMPARE(m_dados->cdsTovmar->currentRow(), 101);
    // All 400 rows are still there after the form is freed mid-run.
    QCOMPARE(m_dados->cdsTovmar->RecordCount(), 400);
}

QTEST_MAIN(tst_QRPreview)
#include "tst_qrpreview.moc"
