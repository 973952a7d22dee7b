#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include "platform/forms/application.h"
#include "app/assembly.h"
#include "tests/window/longlived.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "tests/support/deadlines.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using testsupport::LongWait;

// "Imprimir" from the real main window over rows kept in memory: the period line, what the walk
// does to the rows and the grid, and a preview closed while its run is still going.
class tst_Imprimir : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void periodLineBeforeTheFirstGerar();
    void walkEndsEditingAndLeavesTheLastRowCurrent();
    void closedEarlyThenImprimirAtOnce();
    void exitWhileARunIsEnding();

private:
    void fill(int rows);
    // Clicks "Imprimir"; `inPreview` runs once the preview is up (and its run has ended when
    // `waitForRun`), then the preview is closed, however the checks in `inPreview` end. Returns
    // how many previews opened.
    int imprimir(const std::function<void(TQRStandardPreview *)> &inPreview, bool waitForRun = true);

    QTemporaryDir m_config;
};

void tst_Imprimir::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    installReportPreview();
}

void tst_Imprimir::init()
{
    frmTovmar = new TfrmTovmar;
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings::load(m_config.filePath(u"none.conf"_s)));
    frmTovmar->dsTovmar->setDataSet(dmdCadastro->cdsTovmar);
    frmImpressao = new TfrmImpressao;
    frmConfig = new TfrmConfig;
    frmTovmar->setClock([] { return QDate(2026, 12, 14); });
    frmTovmar->show();
}

void tst_Imprimir::cleanup()
{
    FreeLongLivedObjects();
}

void tst_Imprimir::fill(int rows)
{
    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        cds->Append();
        dmdCadastro->cdsTovmarPROPRIETARIO->setAsString(u"Locador "_s + QString::number(i));
        dmdCadastro->cdsTovmarALUGUEL->setAsFloat(1000 + i);
        dmdCadastro->cdsTovmarTAXA_ADM->setAsFloat(100);
        cds->Post();
    }
    cds->First();
}

int tst_Imprimir::imprimir(const std::function<void(TQRStandardPreview *)> &inPreview, bool waitForRun)
{
    int opened = 0;
    QTimer poll;
    bool done = false;
    const QDeadlineTimer deadline(LongWait);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (done)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        auto *preview = qobject_cast<TQRStandardPreview *>(modal);
        if (deadline.hasExpired()) {
            // Whatever holds the modal loop goes (a run that never ends, a box nobody expected),
            // so that the test fails now and not at the runner's time limit.
            done = true;
            QTest::qFail("no preview with an ended run came up", __FILE__, __LINE__);
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else if (modal)
                modal->close();
            return;
        }
        if (!preview || (waitForRun && !preview->runEnded()))
            return;
        done = true;
        ++opened;
        // A failing check returns from `inPreview` and leaves the rest of it undone.
        const auto close = qScopeGuard([preview] { preview->done(0); });
        inPreview(preview);
    });
    poll.start(5);
    frmTovmar->btnImprimirClick(nullptr);
    return opened;
}

void tst_Imprimir::periodLineBeforeTheFirstGerar()
{
    frmTovmar->cbxMes->setCurrentIndex(2);
    frmTovmar->cbxAno->addItem(u"2005"_s);
    frmTovmar->cbxAno->setCurrentIndex(frmTovmar->cbxAno->count() - 1);
    int pages = 0;
    QString caption;
    QCOMPARE(imprimir([&](TQRStandardPreview *preview) {
                 pages = preview->shownPages()->pageCount();
                 caption = frmImpressao->qrPeriodo->Caption();
                 QCOMPARE(preview->windowTitle(), u"Print Preview"_s);
             }),
             1);
    QCOMPARE(caption, u"Referênte ao mês de MARÇO de 2005"_s);
    QCOMPARE(pages, 1); // the closed rows still give the empty form
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
}

void tst_Imprimir::walkEndsEditingAndLeavesTheLastRowCurrent()
{
    fill(5);
    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    cds->MoveTo(1);
    cds->Edit();
    dmdCadastro->cdsTovmarALUGUEL->setAsFloat(7.5); // typed, not stored yet
    QCOMPARE(imprimir([](TQRStandardPreview *) {}), 1);
    QCOMPARE(cds->State(), TDataSetState::dsBrowse);
    QCOMPARE(cds->rowDouble(1, dmdCadastro->cdsTovmarALUGUEL), 7.5);

    cds->MoveTo(2);
    cds->Insert(); // a new row nobody typed into
    QCOMPARE(cds->rowCount(), 6);
    QCOMPARE(imprimir([](TQRStandardPreview *) {}), 1);
    QCOMPARE(cds->rowCount(), 5);
    QCOMPARE(cds->currentRow(), 4);
    // The grid hears of the walk's moves on its own thread, after them.
    QTRY_COMPARE_WITH_TIMEOUT(frmTovmar->dbgDados->currentIndex().row(), 4, LongWait);
}

void tst_Imprimir::closedEarlyThenImprimirAtOnce()
{
    fill(20000);
    TQuickRep *qrep = frmImpressao->qrep;
    // Close as soon as the first page shows, while the run goes on.
    QCOMPARE(imprimir(
                 [](TQRStandardPreview *preview) {
        QTRY_VERIFY_WITH_TIMEOUT(preview->shownPages()->pageCount() >= 1, LongWait);
                 },
                 false),
             1);
    if (!qrep->Busy())
        QSKIP("the run ended before the preview could be closed");
    // A run still ending: "Imprimir" opens nothing and leaves the period label alone.
    const QString caption = frmImpressao->qrPeriodo->Caption();
    frmTovmar->cbxMes->setCurrentIndex(0);
    QCOMPARE(imprimir([](TQRStandardPreview *) {}), 0);
    QCOMPARE(frmImpressao->qrPeriodo->Caption(), caption);

    qrep->waitUntilIdle();
    QVERIFY(!qrep->Busy());
    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    QVERIFY(cds->currentRow() < cds->RecordCount() - 1); // the walk stopped part-way
    QTRY_COMPARE_WITH_TIMEOUT(frmTovmar->dbgDados->currentIndex().row(), cds->currentRow(), LongWait);
    // And once it has stopped, "Imprimir" works as usual.
    QCOMPARE(imprimir([](TQRStandardPreview *) {}, false), 1);
}

void tst_Imprimir::exitWhileARunIsEnding()
{
    fill(20000);
    QCOMPARE(imprimir(
                 [](TQRStandardPreview *preview) {
        QTRY_VERIFY_WITH_TIMEOUT(preview->shownPages()->pageCount() >= 1, LongWait);
                 },
                 false),
             1);
    // cleanup() frees the objects at once, as "Sair" does: the report form waits for its run.
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_Imprimir test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imprimir.moc"
