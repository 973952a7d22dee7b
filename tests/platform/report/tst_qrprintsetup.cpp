#include "data/dataModCad.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "report/untImpressao.h"
#include "tests/support/childprocess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The printer set-up of the preview, worked through the print dialog's own widgets: its
// printer properties offer the paper and the orientation, and what is chosen there lays out the
// next print.
class tst_QRPrintSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dialogOffersPaperAndOrientation();
    void setupConfirmsWithOk();
    void orientationChosenInTheDialog_data();
    void orientationChosenInTheDialog();

private:
    struct Choice {
        // Set inside the dialogs; checked once they have closed.
        QStringList problems;
        bool propertiesShown = false;
        QString paperSize;
        QAbstractPrintDialog::PrintDialogOptions options;
    };
    // Opens the printer set-up of `preview`; inside it, opens the printer properties, clicks the
    // radio button `orientation` there and closes that dialog with `propertiesButton`, then the
    // print dialog with `dialogButton`. Every dialog is closed whatever goes wrong, so a failure
    // cannot leave the test waiting on a modal loop. Returns what printerSetup() returned.
    bool runPrinterSetup(TQRStandardPreview &preview, const QString &orientation,
                         QDialogButtonBox::StandardButton propertiesButton, bool accept, Choice &choice);
    std::unique_ptr<TQRStandardPreview> finishedPreview();

    TdmdCadastro *m_dados = nullptr;
    TfrmImpressao *m_form = nullptr;
};

namespace {

constexpr int LongWait = 60000;

// A tool's standard output.
QString toolOutput(const QString &name, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return QString();
    return QString::fromUtf8(testsupport::runChild(program, arguments).output);
}

// Each page's size in points, as poppler reads the file.
QList<QSizeF> pdfPageSizes(const QString &file)
{
    const QString info = toolOutput(u"pdfinfo"_s, {u"-f"_s, u"1"_s, u"-l"_s, u"1000"_s, file});
    static const QRegularExpression size(uR"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"_s);
    QList<QSizeF> sizes;
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// A radio button takes clicks on its circle and caption only, not on the rest of its width.
QPoint clickPoint(const QRadioButton *radio)
{
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    return radio->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, radio).center();
}

QAbstractButton *standardButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    const auto *box = dialog->findChild<QDialogButtonBox *>();
    return box ? box->button(which) : nullptr;
}

// The button that accepts the dialog, whatever its caption ("Print", "OK").
QAbstractButton *acceptButton(QWidget *dialog)
{
    const auto *box = dialog->findChild<QDialogButtonBox *>();
    if (!box)
        return nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return button;
    }
    return nullptr;
}

} // namespace

void tst_QRPrintSetup::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de MARÇO de 2005"_s);
    TQuickRep::setExceptionHandler([](QObject *) {
        try {
            throw;
        } catch (const Exception &e) {
            QFAIL(qPrintable(e.message()));
        }
    });

    // Enough rows for two portrait pages.
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < 89; ++i) {
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(u"LOCADOR"_s);
        m_dados->cdsTovmarIMOVEL->setAsString(u"RUA DAS FLORES 10"_s);
        m_dados->cdsTovmarINQUILINO->setAsString(u"INQUILINO"_s);
        m_dados->cdsTovmarALUGUEL->setAsFloat(100.0);
        m_dados->cdsTovmarTAXA_ADM->setAsFloat(10.0);
        cds->Post();
    }
}

void tst_QRPrintSetup::init()
{
    m_form->qrep->setPrinter(nullptr);
    m_form->qrep->setPrinterSettings(TQRPrinterSettings());
    TQRPage page = m_form->qrep->Page();
    page.Orientation = QPageLayout::Portrait;
    m_form->qrep->setPage(page);
}

void tst_QRPrintSetup::cleanupTestCase()
{
    TQuickRep::setExceptionHandler(nullptr);
    delete m_form;
    delete m_dados;
}

std::unique_ptr<TQRStandardPreview> tst_QRPrintSetup::finishedPreview()
{
    std::shared_ptr<TQRPrinter> run = m_form->qrep->StartPreviewRun();
    if (!run)
        return nullptr;
    auto preview = std::make_unique<TQRStandardPreview>(m_form->qrep, run);
    preview->resize(900, 700);
    preview->show();
    if (!QTest::qWaitFor([&] { return preview->runEnded(); }, LongWait))
        return nullptr;
    return preview;
}

bool tst_QRPrintSetup::runPrinterSetup(TQRStandardPreview &preview, const QString &orientation,
                                       QDialogButtonBox::StandardButton propertiesButton, bool accept, Choice &choice)
{
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            choice.problems << u"no print dialog"_s;
            return;
        }
        choice.options = dialog->options();
        if (!QTest::qWaitForWindowExposed(dialog))
            choice.problems << u"the print dialog is not shown"_s;
        auto *properties = dialog->findChild<QAbstractButton *>(u"properties"_s);
        if (!properties || !properties->isVisible() || !properties->isEnabled()) {
            choice.problems << u"the printer properties cannot be opened"_s;
            dialog->reject();
            return;
        }
        QTimer::singleShot(0, this, [&, dialog] {
            QWidget *props = QApplication::activeModalWidget();
            if (!props || props == dialog) {
                choice.problems << u"no printer properties dialog"_s;
                return;
            }
            choice.propertiesShown = QTest::qWaitForWindowExposed(props);
            if (const auto *paper = props->findChild<QComboBox *>(u"pageSizeCombo"_s);
                paper && paper->isVisible() && paper->isEnabled())
                choice.paperSize = paper->currentText();
            auto *radio = props->findChild<QRadioButton *>(orientation);
            if (!radio || !radio->isVisible() || !radio->isEnabled())
                choice.problems << u"no orientation button "_s + orientation;
            else
                QTest::mouseClick(radio, Qt::LeftButton, {}, clickPoint(radio));
            if (radio && !radio->isChecked())
                choice.problems << u"the click did not choose "_s + orientation;
            QAbstractButton *close = standardButton(props, propertiesButton);
            if (!close) {
                choice.problems << u"no button to close the printer properties"_s;
                props->close();
                return;
            }
            QTest::mouseClick(close, Qt::LeftButton);
        });
        QTest::mouseClick(properties, Qt::LeftButton);
        if (QApplication::activeModalWidget() != dialog)
            choice.problems << u"the printer properties are still open"_s;
        QAbstractButton *done = accept ? acceptButton(dialog) : standardButton(dialog, QDialogButtonBox::Cancel);
        if (done)
            QTest::mouseClick(done, Qt::LeftButton);
        if (dialog->isVisible()) {
            choice.problems << u"the print dialog did not close from its own button"_s;
            dialog->reject();
        }
    });
    return preview.printerSetup();
}

void tst_QRPrintSetup::dialogOffersPaperAndOrientation()
{
    auto preview = finishedPreview();
    QVERIFY(preview);
    // A printer whose own paper is another: the dialog opens on the report's.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    m_form->qrep->setPrinter(&printer);
    Choice choice;
    QVERIFY(!runPrinterSetup(*preview, u"landscape"_s, QDialogButtonBox::Cancel, false, choice));
    QVERIFY2(choice.problems.isEmpty(), qPrintable(choice.problems.join(u"; "_s)));
    QVERIFY(choice.propertiesShown);
    QCOMPARE(choice.paperSize, u"A4"_s);
    // Still no printing to a file, nor of a selection.
    QVERIFY(choice.options.testFlag(QAbstractPrintDialog::PrintPageRange));
    QVERIFY(!choice.options.testFlag(QAbstractPrintDialog::PrintToFile));
    QVERIFY(!choice.options.testFlag(QAbstractPrintDialog::PrintSelection));
    QCOMPARE(m_form->qrep->Page().Orientation, QPageLayout::Portrait);
}

namespace {

// The dialog's buttons as "role: caption", in the order the box holds them.
QStringList buttonCaptions(const QWidget *dialog)
{
    QStringList captions;
    const auto *box = dialog->findChild<QDialogButtonBox *>();
    if (!box)
        return captions;
    for (QAbstractButton *button : box->buttons())
        captions << QString::number(box->buttonRole(button)) + u": "_s + button->text();
    return captions;
}

} // namespace

// The set-up only keeps what is chosen for the next print, so its confirming button says "OK",
// not Qt's "Print"; the other buttons stay as Qt's print dialog has them.
void tst_QRPrintSetup::setupConfirmsWithOk()
{
    auto preview = finishedPreview();
    QVERIFY(preview);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    m_form->qrep->setPrinter(&printer);

    QStringList expected;
    {
        QPrintDialog plain(&printer);
        expected = buttonCaptions(&plain);
        QAbstractButton *print = acceptButton(&plain);
        QVERIFY(print);
        const int at = int(expected.indexOf(QString::number(QDialogButtonBox::AcceptRole) + u": "_s + print->text()));
        QVERIFY(at >= 0);
        expected[at] = QString::number(QDialogButtonBox::AcceptRole) + u": OK"_s;
    }

    QString problem;
    QStringList shown;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            problem = u"no print dialog"_s;
            return;
        }
        if (!QTest::qWaitForWindowExposed(dialog))
            problem = u"the print dialog is not shown"_s;
        shown = buttonCaptions(dialog);
        QAbstractButton *ok = acceptButton(dialog);
        if (!ok || !ok->isVisible() || !ok->isEnabled())
            problem = u"no confirming button to press"_s;
        QAbstractButton *cancel = standardButton(dialog, QDialogButtonBox::Cancel);
        if (cancel)
            QTest::mouseClick(cancel, Qt::LeftButton);
        if (dialog->isVisible())
            dialog->reject();
    });
    QVERIFY(!preview->printerSetup());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(shown, expected);
}

void tst_QRPrintSetup::orientationChosenInTheDialog_data()
{
    QTest::addColumn<QPageLayout::Orientation>("before");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("propertiesButton");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QPageLayout::Orientation>("after");
    QTest::newRow("landscape, OK") << QPageLayout::Portrait << u"landscape"_s << int(QDialogButtonBox::Ok) << true
                                   << QPageLayout::Landscape;
    QTest::newRow("back to portrait") << QPageLayout::Landscape << u"portrait"_s << int(QDialogButtonBox::Ok) << true
                                      << QPageLayout::Portrait;
    QTest::newRow("landscape, properties cancelled")
        << QPageLayout::Portrait << u"landscape"_s << int(QDialogButtonBox::Cancel) << true << QPageLayout::Portrait;
    QTest::newRow("landscape, print dialog cancelled")
        << QPageLayout::Portrait << u"landscape"_s << int(QDialogButtonBox::Ok) << false << QPageLayout::Portrait;
}

void tst_QRPrintSetup::orientationChosenInTheDialog()
{
    QFETCH(QPageLayout::Orientation, before);
    QFETCH(QString, clicked);
    QFETCH(int, propertiesButton);
    QFETCH(bool, accept);
    QFETCH(QPageLayout::Orientation, after);
    if (QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty())
        QSKIP("pdfinfo (poppler-utils) is not installed");

    TQRPage page = m_form->qrep->Page();
    page.Orientation = before;
    m_form->qrep->setPage(page);
    auto preview = finishedPreview();
    QVERIFY(preview);
    const int previewPages = preview->shownPages()->pageCount();

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    m_form->qrep->setPrinter(&printer);
    Choice choice;
    QCOMPARE(runPrinterSetup(*preview, clicked, QDialogButtonBox::StandardButton(propertiesButton), accept, choice),
             accept);
    QVERIFY2(choice.problems.isEmpty(), qPrintable(choice.problems.join(u"; "_s)));
    QCOMPARE(m_form->qrep->Page().Orientation, after);

    // With printing to a file left out, the dialog sends nothing to a file; a real printer
    // needs no name, this stand-in for one does.
    const QString file = dir.filePath(u"printed.pdf"_s);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    preview->print();
    const QList<QSizeF> sizes = pdfPageSizes(file);
    QVERIFY(!sizes.isEmpty());
    // A4 across or upright, on every page.
    const QSizeF a4 = after == QPageLayout::Landscape ? QSizeF(842, 595) : QSizeF(595, 842);
    for (const QSizeF &size : sizes) {
        QVERIFY2(std::abs(size.width() - a4.width()) < 1 && std::abs(size.height() - a4.height()) < 1,
                 qPrintable(u"%1 x %2 pts"_s.arg(size.width()).arg(size.height())));
    }
    // The bands keep their width, so the shorter landscape page holds fewer lines than the
    // preview's upright pages, and the other way round.
    if (after == before)
        QCOMPARE(sizes.size(), previewPages);
    else if (after == QPageLayout::Landscape)
        QVERIFY(sizes.size() > previewPages);
    else
        QVERIFY(sizes.size() < previewPages);
}

QTEST_MAIN(tst_QRPrintSetup)
#include "tst_qrprintsetup.moc"
