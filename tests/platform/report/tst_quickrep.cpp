#include "platform/db/dbclient.h"
#include "platform/report/quickrep.h"
#include "tests/support/childprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <semaphore>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The print job's threads of this process that the system still runs.
int printJobThreads()
{
    int count = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "TQRPrintJob")
            ++count;
    }
    return count;
}

QString pdfText(const QString &pdf)
{
    return QString::fromUtf8(testsupport::runChild(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s}).output);
}

// A PDF file as Qt writes it, but for the moment it was made and the document's random
// identifiers.
QByteArray pdfWithoutStamps(const QString &pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression stamps(
        uR"(D:\d{14}[^)]*|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[^<]*|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}|<[0-9a-fA-F]{32}>)"_s);
    text.replace(stamps, u"#"_s);
    return text.toLatin1();
}

// A wait for another thread: long, as a loaded machine or a race checker can be slow, and ended
// by the event it waits for.
constexpr int LongWait = 60000;

// Whether thread `tid` of this process sleeps in the kernel waiting for `lock`: a taken mutex
// blocks on a futex at the mutex's own address. It lets a test act at the very moment another
// thread waits for a lock, which nothing that thread runs can mark.
bool waitsFor(pid_t tid, const std::recursive_mutex &lock)
{
    QFile syscall(u"/proc/self/task/%1/syscall"_s.arg(tid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> words = syscall.readAll().split(' ');
    bool ok = false;
    return words.size() > 1 && words[0].toLong() == SYS_futex
        && words[1].toULongLong(&ok, 0) == quintptr(static_cast<const void *>(&lock)) && ok;
}

// Counts what a dataset tells its links off the GUI thread besides the walk's moves: any of it is
// a run storing, dropping or starting an edit, or asking a control for text it still holds.
struct OffGuiThreadChanges : TDataLink {
    std::atomic<int> count{0};
    void dataEvent(const TDataChange &change) override
    {
        if (change.kind != TDataChange::Scrolled && !onGuiThread())
            ++count;
    }
    void updateData() override
    {
        if (!onGuiThread())
            ++count;
    }
    static bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
};
} // namespace

// A small report whose page holds six detail lines, and the summary only below at most three:
// header at 100, lines from 200 to 700, footer fixed at 800 (length 1000 less the bottom margin
// and the footer's height).
struct SmallReport {
    TComponent owner;
    TClientDataSet *rows;
    TStringField *nome;
    TFloatField *valor;
    TQuickRep *rep;
    TQRBand *header;
    TQRBand *detail;
    TQRBand *footer;
    TQRBand *summary;
    QStringList log;
    std::function<void(int row)> onDetail;

    SmallReport()
    {
        rows = new TClientDataSet(&owner, u"rows"_s);
        nome = new TStringField(&owner, u"rowsNOME"_s, u"NOME"_s, 50);
        nome->setDataSet(rows);
        valor = new TFloatField(&owner, u"rowsVALOR"_s, u"VALOR"_s);
        valor->setDataSet(rows);

        rep = new TQuickRep(&owner, u"rep"_s);
        TQRPage page;
        page.TopMargin = Tenths(100);
        page.Length = Tenths(1000);
        page.BottomMargin = Tenths(100);
        page.Width = Tenths(2100);
        page.LeftMargin = Tenths(50);
        rep->setPage(page);
        rep->setDataSet(rows);
        rep->setReportOptions(TQuickRep::FirstPageHeader | TQuickRep::LastPageFooter);
        rep->setPrintIfEmpty(true);

        header = band(u"header"_s, TQRBandType::rbPageHeader, 100, u"H"_s);
        detail = band(u"detail"_s, TQRBandType::rbDetail, 100, u"D"_s);
        footer = band(u"footer"_s, TQRBandType::rbPageFooter, 100, u"F"_s);
        summary = band(u"summary"_s, TQRBandType::rbSummary, 250, u"S"_s);
        rep->setBeforePrint([this](TQuickRep *, bool &) { log << u"R"_s; });

        auto *pg = new TQRSysData(header, u"pg"_s);
        pg->setText(u"Page "_s);
        pg->setAlignment(Qt::AlignRight);
        pg->setAutoSize(true);
        pg->setBounds(Tenths(1000), Tenths(0), Tenths(300), Tenths(40));
        auto *nomeText = new TQRDBText(detail, u"nome"_s);
        nomeText->setDataSet(rows);
        nomeText->setDataField(u"NOME"_s);
        nomeText->setBounds(Tenths(10), Tenths(0), Tenths(500), Tenths(40));
        auto *codigo = new TQRDBText(detail, u"codigo"_s);
        codigo->setDataSet(rows);
        codigo->setDataField(u"CODIGO"_s);
        codigo->setBounds(Tenths(600), Tenths(0), Tenths(100), Tenths(40));
        auto *footerLabel = new TQRLabel(footer, u"footerLabel"_s);
        footerLabel->setCaption(u"foot"_s);
        footerLabel->setBounds(Tenths(0), Tenths(0), Tenths(200), Tenths(40));
        auto *summaryLabel = new TQRLabel(summary, u"summaryLabel"_s);
        summaryLabel->setCaption(u"end"_s);
        summaryLabel->setBounds(Tenths(0), Tenths(0), Tenths(200), Tenths(40));
    }

    TQRBand *band(const QString &name, TQRBandType type, double height, const QString &tag)
    {
        auto *b = new TQRBand(rep, name, type);
        b->setHeight(Tenths(height));
        b->setBeforePrint([this, tag](TQRBand *band, bool &) {
            if (band->BandType() == TQRBandType::rbPageHeader) {
                log << tag + QString::number(rep->PageNumber());
                return;
            }
            const QString row = rows->Active() ? QString::number(rows->currentRow()) : u"x"_s;
            log << tag + row;
            if (band->BandType() == TQRBandType::rbDetail && onDetail)
                onDetail(rows->currentRow());
        });
        return b;
    }

    void fill(int count)
    {
        rows->CreateDataSet();
        for (int i = 0; i < count; ++i) {
            rows->Append();
            nome->setAsString(u"ROW %1"_s.arg(i + 1));
            valor->setAsFloat(i + 1);
            rows->Post();
        }
    }
};

class tst_QuickRep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventOrder_data();
    void eventOrder();
    void placement();
    void clearedFlags();
    void stop_data();
    void stop();
    void walkEndsAnOpenEdit();
    void unknownFieldPrintsEmpty();
    void autoSizeKeepsTheRightEdge();
    void keepWhole_data();
    void keepWhole();
    void progress();
    void busy();
    void errorEndsTheRun();
    void whiteBoxCoversEarlierInk_data();
    void whiteBoxCoversEarlierInk();
    void runOnAWorker();
    void endingRunLeavesTheUserEditAlone_data();
    void endingRunLeavesTheUserEditAlone();
    void previewWithoutAWindowFailsLoudly();
    void previewShowsItsRunInTheWindowSet();
    void pageStoreSpillsToAFile();
    void pageStoreFailures_data();
    void pageStoreFailures();
    void printRunSendsOnlyThePageRange();
    void printRunPutsOutWhatAReplayDoes();
    void printRunEndsItsJob_data();
    void printRunEndsItsJob();
    void storedPagesExportToPdf();
};

void tst_QuickRep::eventOrder_data()
{
    QTest::addColumn<int>("rows"); // -1: dataset closed
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("pages");

    QTest::newRow("closed dataset") << -1 << u"R Dx H1 Sx Fx"_s << 1;
    QTest::newRow("no rows") << 0 << u"R D-1 H1 S-1 F-1"_s << 1;
    QTest::newRow("summary below the rows") << 3 << u"R D0 H1 D1 D2 S2 F2"_s << 1;
    QTest::newRow("summary to a page of its own") << 4 << u"R D0 H1 D1 D2 D3 S3 F3 H2 F3"_s << 2;
    // The footer of a page comes after the detail event of the row that did not fit, with that
    // row still current: the handlers rely on it to carry the row to the next page.
    QTest::newRow("seventh row opens page 2") << 7 << u"R D0 H1 D1 D2 D3 D4 D5 D6 F6 H2 S6 F6"_s << 2;
}

void tst_QuickRep::eventOrder()
{
    QFETCH(int, rows);
    QFETCH(QString, events);
    QFETCH(int, pages);
    SmallReport r;
    if (rows >= 0)
        r.fill(rows);
    TQRPrinter out;
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(r.log.join(u' '), events);
    QCOMPARE(out.pageCount(), pages);
    QVERIFY(out.isFinished());
    QCOMPARE(r.rows->Active(), rows >= 0);
}

void tst_QuickRep::placement()
{
    SmallReport r;
    r.fill(7);
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY(r.rep->Prepare(out));

    const TQRPageRecord p1 = out.pageRecord(1);
    QCOMPARE(p1.find(u"pg"_s)->box.top, Tenths(100));
    for (int i = 0; i < 6; ++i) {
        const TQRDrawnItem *line = p1.find(u"nome"_s, i);
        QVERIFY(line);
        QCOMPARE(line->box.top, Tenths(200 + 100 * i));
        QCOMPARE(line->box.left, Tenths(60));
        QCOMPARE(line->text, u"ROW %1"_s.arg(i + 1));
    }
    QVERIFY(!p1.find(u"nome"_s, 6));
    QCOMPARE(p1.find(u"footerLabel"_s)->box.top, Tenths(800));

    const TQRPageRecord p2 = out.pageRecord(2);
    QCOMPARE(p2.texts(u"nome"_s), QStringList{u"ROW 7"_s});
    QCOMPARE(p2.find(u"nome"_s)->box.top, Tenths(200));
    QCOMPARE(p2.find(u"summaryLabel"_s)->box.top, Tenths(300));
    // The last page's footer stays at its fixed place, however little the page holds.
    QCOMPARE(p2.find(u"footerLabel"_s)->box.top, Tenths(800));
    QCOMPARE(out.paperWidth(), Tenths(2100));
    QCOMPARE(out.paperLength(), Tenths(1000));
}

void tst_QuickRep::clearedFlags()
{
    {
        SmallReport r;
        r.fill(3);
        r.rows->MoveTo(1);
        r.rep->setBeforePrint([](TQuickRep *, bool &printReport) { printReport = false; });
        TQRPrinter out;
        QVERIFY(r.rep->Prepare(out));
        QCOMPARE(out.pageCount(), 0);
        QVERIFY(out.isFinished());
        QVERIFY(r.log.isEmpty());
        QCOMPARE(r.rows->currentRow(), 1); // no walk
    }
    {
        SmallReport r;
        r.fill(3);
        r.detail->setBeforePrint([&r](TQRBand *, bool &printBand) { printBand = r.rows->currentRow() != 1; });
        TQRPrinter out;
        out.setRecordPages(true);
        QVERIFY(r.rep->Prepare(out));
        QCOMPARE(out.pageRecord(1).texts(u"nome"_s), (QStringList{u"ROW 1"_s, u"ROW 3"_s}));
        QCOMPARE(out.pageRecord(1).find(u"nome"_s, 1)->box.top, Tenths(300));
    }
}

void tst_QuickRep::stop_data()
{
    QTest::addColumn<TQRStopMode>("mode");
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("footer");

    // Asked during the second row: the walk stops before the third; no summary either way.
    QTest::newRow("preview closed") << TQRStopMode::DropPage << u"R D0 H1 D1"_s << false;
    QTest::newRow("print cancelled") << TQRStopMode::EndPage << u"R D0 H1 D1 F2"_s << true;
}

void tst_QuickRep::stop()
{
    QFETCH(TQRStopMode, mode);
    QFETCH(QString, events);
    QFETCH(bool, footer);
    SmallReport r;
    r.fill(10);
    TQRPrinter out;
    out.setRecordPages(true);
    r.onDetail = [&](int row) {
        if (row == 1)
            r.rep->RequestStop(mode);
    };
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(r.log.join(u' '), events);
    QCOMPARE(out.pageCount(), 1);
    QCOMPARE(out.pageRecord(1).texts(u"nome"_s), (QStringList{u"ROW 1"_s, u"ROW 2"_s}));
    QCOMPARE(out.pageRecord(1).find(u"footerLabel"_s) != nullptr, footer);
    QCOMPARE(r.rows->currentRow(), 2);
    QVERIFY(out.isFinished());
    QVERIFY(!r.rep->Busy());

    // The next run starts afresh: a stop belongs to the output it was asked of.
    r.log.clear();
    r.onDetail = nullptr;
    TQRPrinter again;
    QVERIFY(r.rep->Prepare(again));
    QCOMPARE(again.pageCount(), 3); // 6 rows, 4 rows, the summary
}

void tst_QuickRep::walkEndsAnOpenEdit()
{
    SmallReport r;
    r.fill(3);
    r.rows->MoveTo(1);
    r.rows->Edit();
    r.nome->setAsString(u"EDITED"_s);
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(out.pageRecord(1).texts(u"nome"_s), (QStringList{u"ROW 1"_s, u"EDITED"_s, u"ROW 3"_s}));
    QCOMPARE(r.rows->State(), TDataSetState::dsBrowse);
    QCOMPARE(r.rows->rowText(1, r.nome), u"EDITED"_s);
    QCOMPARE(r.rows->currentRow(), 2); // a complete walk leaves the last row current

    // A new row nobody typed into is dropped, not printed.
    r.rows->MoveTo(0);
    r.rows->Insert();
    TQRPrinter again;
    again.setRecordPages(true);
    QVERIFY(r.rep->Prepare(again));
    QCOMPARE(again.pageRecord(1).texts(u"nome"_s).size(), 3);
    QCOMPARE(r.rows->RecordCount(), 3);
    QCOMPARE(r.rows->State(), TDataSetState::dsBrowse);
}

void tst_QuickRep::unknownFieldPrintsEmpty()
{
    SmallReport r;
    r.fill(2);
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(out.pageRecord(1).texts(u"codigo"_s), (QStringList{QString(), QString()}));
}

void tst_QuickRep::autoSizeKeepsTheRightEdge()
{
    SmallReport r;
    r.fill(55); // ten pages of six lines (the last with the summary)
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(out.pageCount(), 10);
    const TQRDrawnItem one = *out.pageRecord(1).find(u"pg"_s);
    const TQRDrawnItem ten = *out.pageRecord(10).find(u"pg"_s);
    QCOMPARE(one.text, u"Page 1"_s);
    QCOMPARE(ten.text, u"Page 10"_s);
    QCOMPARE(one.box.right(), Tenths(50 + 1300));
    QCOMPARE(ten.box.right(), Tenths(50 + 1300));
    QVERIFY(ten.box.width > one.box.width);
    QCOMPARE(one.textLeft, one.box.left);
}

void tst_QuickRep::keepWhole_data()
{
    QTest::addColumn<bool>("keepWhole");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("whole");
    // The box is 100 tenths (about 38 pixels) wide, the font Arial 10 pt.
    QTest::newRow("fits as it is") << true << u"1,00"_s << true;
    QTest::newRow("wider than its box") << true << u"1.234.567,89"_s << true;
    QTest::newRow("a sign is no place to break") << true << u"-1.234.567,89"_s << true;
    QTest::newRow("any other text is cut") << false << u"1.234.567,89"_s << false;
    QTest::newRow("too wide to set close enough: cut") << true << u"123456789012345678901234567890"_s << false;
}

// A text kept whole prints every character, across no more than its box; past what its glyphs
// can be set closer by, it is cut as any other text rather than run into the next box.
void tst_QuickRep::keepWhole()
{
    QFETCH(bool, keepWhole);
    QFETCH(QString, caption);
    QFETCH(bool, whole);
    SmallReport r;
    auto *amount = new TQRLabel(r.footer, u"amount"_s);
    amount->setCaption(caption);
    amount->setAlignment(Qt::AlignRight);
    amount->setKeepWhole(keepWhole);
    amount->setBounds(Tenths(300), Tenths(0), Tenths(100), Tenths(50));
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY(r.rep->Prepare(out));
    const TQRPageRecord page = out.pageRecord(1);
    const TQRDrawnItem *item = page.find(u"amount"_s);
    QVERIFY(item);
    const double measured = TQRTextMetrics(item->font).width(caption);
    if (whole) {
        QCOMPARE(item->text, caption);
        QCOMPARE(item->textWidth, std::min(Tenths::fromPixels(measured), item->box.width));
    } else {
        QVERIFY2(caption.startsWith(item->text) && item->text.size() < caption.size(), qPrintable(item->text));
        QVERIFY(item->textWidth <= item->box.width);
    }
    QVERIFY(std::abs((item->textLeft + item->textWidth - item->box.right()).value()) < 1e-9);
}

void tst_QuickRep::progress()
{
    SmallReport r;
    r.fill(8);
    TQRPrinter out;
    QList<int> seen;
    connect(
        &out, &TQRPrinter::progressChanged, this, [&seen](int p) { seen << p; }, Qt::DirectConnection);
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(seen, (QList<int>{12, 25, 37, 50, 62, 75, 87, 100}));
    QCOMPARE(out.progress(), 100);
}

void tst_QuickRep::busy()
{
    SmallReport r;
    r.fill(2);
    bool nested = true;
    r.onDetail = [&](int) {
        TQRPrinter inner;
        nested = r.rep->Prepare(inner);
    };
    TQRPrinter out;
    QVERIFY(r.rep->Prepare(out));
    QVERIFY(!nested);
    QVERIFY(!r.rep->Busy());

    r.onDetail = nullptr;
    {
        TQRRunClaim claim = r.rep->ClaimRun();
        QVERIFY(claim);
        QVERIFY(r.rep->Busy());
        QVERIFY(!r.rep->ClaimRun());
        QPrinter printer;
        QVERIFY(!r.rep->Print(&printer));
    }
    QVERIFY(!r.rep->Busy()); // a claim dropped unused frees the report
    TQRPrinter unclaimed;
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation, r.rep->Run(TQRRunClaim(), unclaimed));
    QVERIFY(!r.rep->Busy());
}

void tst_QuickRep::previewWithoutAWindowFailsLoudly()
{
    SmallReport r;
    r.fill(2);
    TQuickRep::setPreviewWindow(nullptr);
    try {
        r.rep->Preview();
        QFAIL("Preview() without a preview window returned");
    } catch (const Exception &e) {
        QVERIFY2(e.message().contains(u"no preview window"_s), qPrintable(e.message()));
    }
    // Nothing was started: no run holds the report, no handler ran.
    QVERIFY(!r.rep->Busy());
    QVERIFY(!r.rep->PreviewRunning());
    QVERIFY(r.log.isEmpty());
}

void tst_QuickRep::previewShowsItsRunInTheWindowSet()
{
    SmallReport r;
    r.fill(8);
    int shown = 0;
    TQuickRep::setPreviewWindow([&](TQuickRep *report, std::shared_ptr<TQRPrinter> run) {
        ++shown;
        QCOMPARE(report, r.rep);
        QVERIFY(run);
        QVERIFY(report->Busy());
        report->waitUntilIdle();
        QVERIFY(run->isFinished());
        QCOMPARE(run->pageCount(), 2);
    });
    r.rep->Preview();
    TQuickRep::setPreviewWindow(nullptr);
    QCOMPARE(shown, 1);
    QVERIFY(!r.rep->Busy());
}

void tst_QuickRep::errorEndsTheRun()
{
    SmallReport r;
    r.fill(4);
    r.onDetail = [](int row) {
        if (row == 2)
            throw EDatabaseError(u"boom"_s);
    };
    TQRPrinter out;
    out.setRecordPages(true);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, r.rep->Prepare(out));
    QVERIFY(out.isFinished());
    QCOMPARE(out.pageCount(), 1); // the page in progress, as far as it got
    QCOMPARE(out.pageRecord(1).texts(u"nome"_s), (QStringList{u"ROW 1"_s, u"ROW 2"_s}));
    QVERIFY(!r.rep->Busy());
}

void tst_QuickRep::whiteBoxCoversEarlierInk_data()
{
    QTest::addColumn<double>("coverLeft");
    QTest::addColumn<bool>("inkShows");
    QTest::newRow("box over the text") << 0.0 << false;
    QTest::newRow("box beside the text") << 1000.0 << true;
}

void tst_QuickRep::whiteBoxCoversEarlierInk()
{
    // Later controls paint their box white over what earlier ones drew: an empty label hides the
    // text under it.
    QFETCH(double, coverLeft);
    QFETCH(bool, inkShows);
    SmallReport r;
    r.fill(1);
    auto *under = new TQRLabel(r.summary, u"under"_s);
    under->setCaption(u"MMMMMMMMMM"_s);
    under->setFont(TQRFont{u"Arial"_s, 20, true});
    under->setBounds(Tenths(0), Tenths(50), Tenths(800), Tenths(100));
    auto *cover = new TQRLabel(r.summary, u"cover"_s);
    cover->setBounds(Tenths(coverLeft), Tenths(50), Tenths(800), Tenths(100));
    TQRPrinter out;
    QVERIFY(r.rep->Prepare(out));

    QImage image(400, 200, QImage::Format_RGB32); // 96 dpi: 2100 tenths is 794 pixels
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        out.drawPage(painter, 1);
    }
    // The summary starts at 300 tenths; "under" covers 50 to 850 across, 350 to 450 down.
    int ink = 0;
    for (int y = int(Tenths(350).toPixels()); y < int(Tenths(450).toPixels()); ++y) {
        for (int x = int(Tenths(50).toPixels()); x < int(Tenths(850).toPixels()); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    }
    QCOMPARE(ink > 100, inkShows);
}

void tst_QuickRep::runOnAWorker()
{
    // The way a preview runs the report: the walk on a worker, the GUI thread reading the pages
    // as they are announced and closing the preview part-way.
    SmallReport r;
    r.fill(600);
    TQRPrinter out;
    out.setRecordPages(true);
    QList<int> announced;
    std::binary_semaphore closed(0);
    connect(&out, &TQRPrinter::pageFinished, this, [&](int pages) {
        announced << pages;
        QVERIFY(out.store().data(pages - 1).size() > 0);
        if (pages == 3) {
            out.requestStop(TQRStopMode::DropPage);
            closed.release();
        }
    });
    // On the worker, after the notice above is posted: wait for the GUI thread to close the
    // "preview", so that the stop lands at a known row however the threads are scheduled.
    connect(
        &out, &TQRPrinter::pageFinished, this,
        [&closed](int pages) {
        if (pages == 3)
            closed.try_acquire_for(std::chrono::seconds(10));
        },
        Qt::DirectConnection);
    TQRRunClaim claim = r.rep->ClaimRun();
    QVERIFY(claim);
    std::thread worker([&r, &out, claim = std::move(claim)]() mutable { r.rep->Run(std::move(claim), out); });
    QTRY_VERIFY(out.isFinished());
    worker.join();
    QCoreApplication::processEvents();
    QVERIFY(!r.rep->Busy());
    QVERIFY(announced.size() >= 3);
    QCOMPARE(announced.last(), out.pageCount());
    QCOMPARE(out.pageCount(), 4); // three whole pages, and the fourth as far as it got
    QCOMPARE(out.pageRecord(4).texts(u"nome"_s), QStringList{u"ROW 19"_s});
    QCOMPARE(r.rows->currentRow(), 19);
    QVERIFY(!r.log.join(u' ').contains(u'S'));
    QVERIFY(!out.pageRecord(4).find(u"footerLabel"_s));
}

void tst_QuickRep::endingRunLeavesTheUserEditAlone_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("insert");
    // When the user types: while the worker waits for the walk lock before its third row, or
    // while it is in the summary's handler, with the summary and the last footer still to print.
    QTest::addColumn<bool>("inSummary");
    QTest::addColumn<QStringList>("printed");

    const QStringList twoRows{u"ROW 1"_s, u"ROW 2"_s};
    const QStringList allRows{u"ROW 1"_s, u"ROW 2"_s, u"ROW 3"_s, u"ROW 4"_s, u"ROW 5"_s};
    // The preview closed early, and the main window usable again.
    QTest::newRow("stop, then Edit, while the walk waits for the row") << true << false << false << twoRows;
    QTest::newRow("stop, then Insert, while the walk waits for the row") << true << true << false << twoRows;
    QTest::newRow("Edit without a stop while the walk waits for the row") << false << false << false << twoRows;
    QTest::newRow("Edit during the summary and the last footer") << false << false << true << allRows;
}

void tst_QuickRep::endingRunLeavesTheUserEditAlone()
{
    QFETCH(bool, stop);
    QFETCH(bool, insert);
    QFETCH(bool, inSummary);
    QFETCH(QStringList, printed);
    const QString typed = u"HALF TYPED"_s;

    OffGuiThreadChanges offGui;
    SmallReport r;
    // Five rows fill page 1; the summary, too tall to follow them, goes to page 2 with the last
    // footer. The summary and both footers print the current row's name.
    r.fill(5);
    for (TQRBand *band : {r.footer, r.summary}) {
        auto *nome = new TQRDBText(band, band->Name() + u"Nome"_s);
        nome->setDataSet(r.rows);
        nome->setDataField(u"NOME"_s);
        nome->setBounds(Tenths(300), Tenths(0), Tenths(500), Tenths(40));
    }
    r.rows->addDataLink(&offGui);
    std::recursive_mutex &walkLock = r.rows->walkLock();
    const pid_t guiTid = gettid();

    TQRPrinter out;
    out.setRecordPages(true);
    std::binary_semaphore atMoment(0);
    std::binary_semaphore go(0);
    std::atomic<pid_t> workerTid = 0;
    std::atomic<bool> edited = false;
    std::atomic<bool> heldInSummary = true;
    int walked = 0;
    if (!inSummary) {
        out.setRowHook([&] {
            if (++walked != 2)
                return;
            workerTid = gettid();
            atMoment.release();
            go.try_acquire_for(std::chrono::milliseconds(LongWait));
        });
    } else {
        r.summary->setBeforePrint([&](TQRBand *, bool &) {
            atMoment.release();
            // Until the user has typed, or the GUI thread waits for the rows this run holds.
            heldInSummary = QTest::qWaitFor([&] { return edited.load() || waitsFor(guiTid, walkLock); }, LongWait);
        });
    }

    TQRRunClaim claim = r.rep->ClaimRun();
    QVERIFY(claim);
    std::jthread worker([&r, &out, claim = std::move(claim)]() mutable { r.rep->Run(std::move(claim), out); });
    QVERIFY(atMoment.try_acquire_for(std::chrono::milliseconds(LongWait)));
    auto type = [&] {
        insert ? r.rows->Insert() : r.rows->Edit();
        r.nome->setAsString(typed);
        edited = true;
    };
    int editedRow = -1;
    if (!inSummary) {
        std::unique_lock row(walkLock);
        go.release();
        QTRY_VERIFY_WITH_TIMEOUT(waitsFor(workerTid, walkLock), LongWait);
        if (stop)
            r.rep->RequestStop(TQRStopMode::DropPage);
        type();
        editedRow = r.rows->currentRow();
    } else {
        type();
        editedRow = r.rows->currentRow();
    }
    worker.join();
    r.rows->removeDataLink(&offGui);
    QVERIFY(heldInSummary);

    // The edit is still open, with what was typed, on the row where it began.
    QCOMPARE(r.rows->State(), insert ? TDataSetState::dsInsert : TDataSetState::dsEdit);
    QCOMPARE(r.nome->AsString(), typed);
    QVERIFY(r.rows->Modified());
    QCOMPARE(r.rows->currentRow(), editedRow);
    QCOMPARE(r.rows->RecordCount(), 5);
    QCOMPARE(offGui.count.load(), 0);

    // The run printed only stored rows, and a run that met the edit stopped there.
    QVERIFY(out.isFinished());
    QVERIFY(!r.rep->Busy());
    QCOMPARE(out.pageRecord(1).texts(u"nome"_s), printed);
    if (inSummary) {
        QCOMPARE(out.pageCount(), 2);
        QCOMPARE(out.pageRecord(1).texts(u"footerNome"_s), QStringList{u"ROW 5"_s});
        QCOMPARE(out.pageRecord(2).texts(u"summaryNome"_s), QStringList{u"ROW 5"_s});
        QCOMPARE(out.pageRecord(2).texts(u"footerNome"_s), QStringList{u"ROW 5"_s});
    } else {
        QCOMPARE(out.pageCount(), 1);
        QVERIFY(!out.pageRecord(1).find(u"footerNome"_s));
        QVERIFY(!r.log.join(u' ').contains(u'S'));
    }
}

namespace {
// Points TMPDIR somewhere for the life of the object.
struct TmpDir {
    QByteArray saved = qgetenv("TMPDIR");
    explicit TmpDir(const QString &folder) { qputenv("TMPDIR", QFile::encodeName(folder)); }
    ~TmpDir() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
};
} // namespace

void tst_QuickRep::pageStoreSpillsToAFile()
{
    QTemporaryDir dir;
    const TmpDir tmp(dir.path());
    QCOMPARE(TQRPageStore::spillFolder(), dir.path());
    TQRPageStore store;
    const QByteArray page(30000, 'p');
    for (int i = 0; i < 3; ++i)
        store.append(page + QByteArray::number(i));
    QVERIFY(!store.onDisk());
    store.append(page + "3");
    QVERIFY(store.onDisk());
    QVERIFY(QFile::exists(store.fileName()));
    store.append(page + "4");
    QCOMPARE(store.count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(store.data(i), page + QByteArray::number(i));
    // The file has no name in the folder: nothing is left behind, whatever happens.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    store.clear();
    QVERIFY(!store.onDisk());
    QCOMPARE(store.count(), 0);
    for (int i = 0; i < 4; ++i)
        store.append(page);
    QVERIFY(store.onDisk());
    QCOMPARE(store.data(3), page);
}

void tst_QuickRep::pageStoreFailures_data()
{
    QTest::addColumn<QString>("tmpdir");   // in a fresh folder; empty: the folder itself
    QTest::addColumn<qint64>("fileLimit"); // largest file the process may write; 0: no limit
    QTest::addColumn<QString>("message");  // %1: TMPDIR
    QTest::newRow("TMPDIR does not exist")
        << u"missing"_s << qint64(0)
        << u"Cannot create a file for the prepared pages in %1: No such file or directory"_s;
    QTest::newRow("TMPDIR is a file") << u"file"_s << qint64(0)
                                      << u"Cannot create a file for the prepared pages in %1: Not a directory"_s;
    QTest::newRow("TMPDIR under a file") << u"file/sub"_s << qint64(0)
                                         << u"Cannot create a file for the prepared pages in %1: Not a directory"_s;
    // The system refuses the writes as on a full disk, and says why.
    QTest::newRow("spilling refused") << QString() << qint64(50000)
                                      << u"Cannot write the prepared pages to a temporary file in %1: File too large"_s;
    QTest::newRow("a later page refused")
        << QString() << qint64(150000)
        << u"Cannot write the prepared pages to a temporary file in %1: File too large"_s;
}

void tst_QuickRep::pageStoreFailures()
{
    QFETCH(QString, tmpdir);
    QFETCH(qint64, fileLimit);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString folder = tmpdir.isEmpty() ? dir.path() : dir.filePath(tmpdir);
    if (tmpdir.startsWith(u"file"_s)) {
        QFile file(dir.filePath(u"file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const TmpDir tmp(folder);
    struct Limit {
        rlimit saved{};
        void (*handler)(int) = SIG_DFL;
        explicit Limit(qint64 bytes)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            if (bytes <= 0)
                return;
            handler = signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
            rlimit limit = saved;
            limit.rlim_cur = rlim_t(bytes);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, handler);
        }
    };

    TQRPageStore store;
    const QByteArray page(30000, 'p');
    QString error;
    int kept = 0;
    {
        const Limit limit(fileLimit);
        try {
            for (; kept < 10; ++kept)
                store.append(page + QByteArray::number(kept));
        } catch (const EQRPageStoreError &e) {
            error = e.message();
        }
    }
    QCOMPARE(error, message.arg(folder));
    // Nothing went to the root folder instead, and the pages before the failure are all there.
    QVERIFY(QDir(u"/"_s).entryList({u"tovmar-pages-*"_s}).isEmpty());
    QVERIFY(kept >= 3 && kept < 10);
    QCOMPARE(store.count(), kept);
    for (int i = 0; i < kept; ++i)
        QCOMPARE(store.data(i), page + QByteArray::number(i));
}

void tst_QuickRep::printRunSendsOnlyThePageRange()
{
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SmallReport r;
    r.fill(13); // rows 1-6, 7-12, then 13 with the summary
    TQRPrinterSettings settings;
    settings.FirstPage = 2;
    settings.LastPage = 2;
    r.rep->setPrinterSettings(settings);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"range.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(r.rep->Print(&printer));

    const testsupport::ChildResult p = testsupport::runChild(pdftotext, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY2(p.succeeded(), qPrintable(p.report()));
    const QString text = QString::fromUtf8(p.output);
    QCOMPARE(text.count(u'\f'), 1);
    QVERIFY(text.contains(u"Page 2"_s));
    QVERIFY(text.contains(u"ROW 7"_s) && text.contains(u"ROW 12"_s));
    QVERIFY(!text.contains(u"ROW 1\n"_s) && !text.contains(u"ROW 13"_s));
    QVERIFY(!text.contains(u"end"_s));
}

void tst_QuickRep::printRunPutsOutWhatAReplayDoes()
{
    // The print run hands each finished page to its job's thread while it lays out the next:
    // every page must reach the printer once, in order, as the pages of a finished run do.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SmallReport r;
    r.fill(100); // 18 pages, many more than wait for the printer at a time
    QTemporaryDir dir;
    QPrinter printed(QPrinter::HighResolution);
    printed.setOutputFormat(QPrinter::PdfFormat);
    printed.setOutputFileName(dir.filePath(u"printed.pdf"_s));
    int threadsDuringTheRun = 0;
    r.onDetail = [&](int row) {
        if (row == 50)
            threadsDuringTheRun = printJobThreads();
    };
    QVERIFY(r.rep->Print(&printed));
    QCOMPARE(threadsDuringTheRun, 1);
    QTRY_COMPARE(printJobThreads(), 0);

    r.onDetail = nullptr;
    TQRPrinter kept;
    QVERIFY(r.rep->Prepare(kept));
    QCOMPARE(kept.pageCount(), 18);
    QPrinter replayed(QPrinter::HighResolution);
    replayed.setOutputFormat(QPrinter::PdfFormat);
    replayed.setOutputFileName(dir.filePath(u"replayed.pdf"_s));
    QVERIFY(kept.print(&replayed));

    const QStringList pages = pdfText(printed.outputFileName()).split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 18);
    for (int n = 1; n <= 17; ++n) {
        QVERIFY2(pages[n - 1].contains(u"Page %1\n"_s.arg(n)), qPrintable(pages[n - 1]));
        QVERIFY(pages[n - 1].contains(QRegularExpression(u"ROW %1\\b"_s.arg(6 * n - 5))));
    }
    const QByteArray a = pdfWithoutStamps(printed.outputFileName());
    const QByteArray b = pdfWithoutStamps(replayed.outputFileName());
    QVERIFY(a.size() > 10000);
    QVERIFY(a == b);
}

enum class PrintTrouble { HandlerThrows, PrinterCannotStart, PrinterRefusesAPage, Cancelled };

void tst_QuickRep::printRunEndsItsJob_data()
{
    QTest::addColumn<PrintTrouble>("trouble");
    QTest::addColumn<QString>("error");
    // Pages in the file the job leaves; -1 for none.
    QTest::addColumn<int>("printedPages");
    // Rows 24-29 are on page 5 of 18.
    QTest::newRow("a handler throws on page 5") << PrintTrouble::HandlerThrows << u"boom"_s << 5;
    QTest::newRow("the printer cannot start")
        << PrintTrouble::PrinterCannotStart << u"Cannot write %1: No such file or directory"_s << -1;
    QTest::newRow("the printer refuses page 5")
        << PrintTrouble::PrinterRefusesAPage << u"A prepared page cannot be drawn: a position is off the paper"_s << 4;
    QTest::newRow("cancelled on page 5") << PrintTrouble::Cancelled << QString() << 5;
}

void tst_QuickRep::printRunEndsItsJob()
{
    // Whatever ends a print run, the job's thread is gone when Print returns, the error (if
    // any) reaches the caller, the output says the run ended by it, and the report is free.
    QFETCH(PrintTrouble, trouble);
    QFETCH(QString, error);
    QFETCH(int, printedPages);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SmallReport r;
    r.fill(100);
    QTemporaryDir dir;
    QString pdf = dir.filePath(u"printed.pdf"_s);
    if (trouble == PrintTrouble::PrinterCannotStart) {
        pdf = dir.filePath(u"missing-folder/printed.pdf"_s);
        error = error.arg(pdf);
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    auto *nome = r.detail->findChild<TQRDBText *>(u"nome"_s);
    QVERIFY(nome);
    const TenthsRect box{nome->Left(), nome->Top(), nome->Width(), nome->Height()};
    int threadsDuringTheRun = -1;
    r.onDetail = [&](int row) {
        if (row != 26)
            return;
        threadsDuringTheRun = printJobThreads();
        switch (trouble) {
        case PrintTrouble::HandlerThrows:
            throw EDatabaseError(u"boom"_s);
        case PrintTrouble::PrinterRefusesAPage:
            nome->setBounds(Tenths(2e6), box.top, box.width, box.height);
            break;
        case PrintTrouble::Cancelled:
            r.rep->RequestStop(TQRStopMode::EndPage);
            break;
        case PrintTrouble::PrinterCannotStart:
            break;
        }
    };
    bool finished = false;
    bool endedByError = false;
    QString message;
    bool printed = false;
    try {
        printed = r.rep->Print(&printer, [&](TQRPrinter &output) {
            connect(
                &output, &TQRPrinter::runFinished, this,
                [&] {
                finished = true;
                endedByError = output.endedByError();
                },
                Qt::DirectConnection);
        });
    } catch (const Exception &e) {
        message = e.message();
    }
    QCOMPARE(message, error);
    QCOMPARE(printed, error.isEmpty());
    QVERIFY(finished);
    QCOMPARE(endedByError, !error.isEmpty());
    // The job was at work when the trouble came, unless it never started.
    QCOMPARE(threadsDuringTheRun, trouble == PrintTrouble::PrinterCannotStart ? -1 : 1);
    // The thread has done its part before Print returns; the system may take a moment more to
    // take it off its list.
    QTRY_COMPARE(printJobThreads(), 0);
    QVERIFY(!r.rep->Busy());

    if (printedPages < 0) {
        QVERIFY(!QFile::exists(pdf));
    } else {
        const QStringList pages = pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), printedPages);
        QVERIFY(pages.last().contains(u"Page %1\n"_s.arg(printedPages)));
    }
    // The report prints again.
    r.onDetail = nullptr;
    nome->setBounds(box.left, box.top, box.width, box.height);
    printer.setOutputFileName(dir.filePath(u"again.pdf"_s));
    QVERIFY(r.rep->Print(&printer));
    QCOMPARE(pdfText(printer.outputFileName()).count(u'\f'), 18);
}

void tst_QuickRep::storedPagesExportToPdf()
{
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SmallReport r;
    r.fill(5997); // 999 pages of six rows, then three rows and the summary
    TQRPrinter out;
    QVERIFY(r.rep->Prepare(out));
    QCOMPARE(out.pageCount(), 1000);
    QVERIFY(out.store().onDisk()); // a thousand pages are past what stays in memory

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"pages.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(out.print(&printer, 999, 1000));
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    QVERIFY2(qAbs(paper.width() - 210) < 0.5 && qAbs(paper.height() - 100) < 0.5,
             qPrintable(u"%1 x %2"_s.arg(paper.width()).arg(paper.height())));

    const testsupport::ChildResult p = testsupport::runChild(pdftotext, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY2(p.succeeded(), qPrintable(p.report()));
    const QStringList pages = QString::fromUtf8(p.output).split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[0].contains(u"Page 999"_s) && pages[0].contains(u"ROW 5989"_s));
    QVERIFY(pages[1].contains(u"Page 1000"_s) && pages[1].contains(u"ROW 5997"_s) && pages[1].contains(u"end"_s));
}

QTEST_MAIN(tst_QuickRep)
#include "tst_quickrep.moc"
