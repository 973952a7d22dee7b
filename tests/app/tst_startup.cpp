// Start-up as the program body does it, in this process: the four objects, their order, their
// links, and what start-up leaves alone.
#include "platform/forms/application.h"
#include "app/assembly.h"
#include "tests/platform/forms/boxwatcher.h"
#include "platform/forms/componentlinks.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"
#include "platform/report/quickrep.h"
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool fbclientLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    return !maps.open(QIODevice::ReadOnly) || maps.readAll().contains("libfbclient");
}

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fourObjectsInOrder();
};

void tst_Startup::fourObjectsInOrder()
{
    Application->Initialize();
    installReportErrorHandler();
    installReportPreview();
    Application->CreateForm(frmTovmar);
    QCOMPARE(Application->MainForm(), frmTovmar);
    // The data module does not exist yet: the grid's link waits for it.
    QCOMPARE(frmTovmar->dsTovmar->DataSet(), nullptr);

    Application->CreateForm(dmdCadastro);
    QCOMPARE(frmTovmar->dsTovmar->DataSet(), dmdCadastro->cdsTovmar);

    Application->CreateForm(frmImpressao);
    Application->CreateForm(frmConfig);
    QCOMPARE(PendingLinkCount(), 0);
    const std::vector<QObject *> order{frmTovmar, dmdCadastro, frmImpressao, frmConfig};
    QCOMPARE(Application->Components(), order);
    QCOMPARE(Application->MainForm(), frmTovmar);

    QVERIFY(!frmTovmar->isVisible());
    QVERIFY(!frmImpressao->isVisible());
    QVERIFY(!frmConfig->isVisible());
    QVERIFY(frmConfig->chkAtivos->isChecked());
    QVERIFY(!frmConfig->chkExtraJudicial->isChecked());
    QVERIFY(!frmConfig->chkJuridico->isChecked());

    // Nothing connects, nothing is opened, and the database client is not even loaded.
    QVERIFY(!dmdCadastro->sql->Connected());
    QVERIFY(!dmdCadastro->sqlTovmar->Active());
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
    QVERIFY(!fbclientLoaded());

    // What Run does first; the grid shows its titles over one empty row.
    frmTovmar->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmTovmar));
    QCOMPARE(frmTovmar->dbgDados->model()->rowCount(), 1);
    QVERIFY(!fbclientLoaded());

    // An error that ends a report run shows in the application's error box.
    {
        BoxWatcher watcher;
        try {
            throw EDatabaseError(u"Impressão interrompida"_s);
        } catch (...) {
            TQuickRep::handleException(frmImpressao->qrep);
        }
        QCOMPARE(watcher.seen.size(), size_t(1));
        QCOMPARE(watcher.seen.front().title, Application->Title());
        QCOMPARE(watcher.seen.front().text, u"Impressão interrompida."_s);
    }

    // The exit clean-up frees them the last created first.
    QStringList freed;
    for (QObject *o : order)
        connect(o, &QObject::destroyed, this, [&freed, name = o->objectName()] { freed << name; });
    Application->FreeOwnedObjects();
    QCOMPARE(freed.size(), 4);
    QCOMPARE(freed[0], u"frmConfig"_s);
    QCOMPARE(freed[2], u"dmdCadastro"_s);
    QCOMPARE(freed[3], u"frmTovmar"_s);
    QCOMPARE(frmConfig, nullptr);
    QCOMPARE(frmImpressao, nullptr);
    QCOMPARE(dmdCadastro, nullptr);
    QCOMPARE(frmTovmar, nullptr);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TApplication app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
