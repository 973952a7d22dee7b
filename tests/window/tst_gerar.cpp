/*
 * Drives the report window's "Gerar" button against throwaway Firebird databases seeded with one
 * month of report rows, and checks the SQL text it builds, the rows the data module shows, the
 * query parameters and how failures leave the window. Each test runs on a fresh window, data
 * module, print form and settings dialog made in init() and freed in cleanup(). The clock is
 * pinned so the window opens on November 2026. Tests that alter the stored procedure or the
 * server's state use their own database or one shared per backend through monthDatabase(), then
 * check that later clicks recover on the same attachment.
 */
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include "platform/forms/application.h"
#include "tests/window/longlived.h"
#include "data/dataModCad.h"
#include "tests/support/firebirdfixture.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QComboBox>
#include <QPushButton>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// November 2026 rows, one for every situation the procedure can return, plus one in December.
std::vector<ReportRow> monthRows()
{
    // Every row defaults to 10 November 2026 with an amount of 100.0; callers override the date
    // afterwards where a row must fall elsewhere.
    auto row = [](const char *name, std::optional<QString> situacao, std::optional<double> aluguel = 100.0) {
        ReportRow r;
        r.date = QDate(2026, 11, 10);
        r.proprietario = QString::fromUtf8(name);
        r.aluguel = aluguel;
        r.situacao = situacao;
        return r;
    };
    std::vector<ReportRow> rows{
        row("Ativo1", u"ATIVADO"_s),
        row("Extra", u"EXTRA JUDICIAL"_s),
        row("Nulo", std::nullopt, std::nullopt),
        row("Juri", u"JURIDICO"_s),
        row("Vazio", u""_s),
        row("Rescindido", u"RESCINDIDO"_s),
        row("Ativo2", u"ATIVADO"_s),
    };
    ReportRow december = row("Dezembro", u"ATIVADO"_s);
    december.date = QDate(2026, 12, 1);
    rows.push_back(december);
    ReportRow lastDay = row("UltimoDia", u"ATIVADO"_s);
    lastDay.date = QDate(2026, 11, 30);
    rows.push_back(lastDay);
    return rows;
}

// Clicks "Gerar" as the user does and answers the error box, if one comes; returns its text.
QString clickGerar()
{
    // Stays empty when no message box appears, so callers compare against an empty string to mean
    // "Gerar succeeded".
    QString shown;
    QTimer watch;
    // QTest::mouseClick does not return while a modal box runs its own event loop, so a timer
    // polling every 5 ms is what sees the box and closes it from inside that loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer also fires while no box is up, or while one is still hiding; those ticks do
        // nothing.
        if (!box || !box->isVisible())
            return;
        shown = box->text();
        // Clicking Ok ends the box's event loop, which lets the mouse click above return. If
        // several boxes appear, only the last text is kept.
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(5);
    QTest::mouseClick(frmTovmar->btnGerar, Qt::LeftButton);
    return shown;
}

} // namespace

class tst_Gerar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filter_data();
    void filter();
    void defaultText();
    void period_data();
    void period();
    void secondGerarDropsChangesWithoutReconnecting();
    void noBoxTicked();
    void periodErrorsChangeNothing_data();
    void periodErrorsChangeNothing();
    void connectionFailureThenServerBack();
    void serverThatNeverAnswers();
    void procedureChangedByAnotherProgram_data();
    void procedureChangedByAnotherProgram();
    void procedureBackAfterFailedGerar_data();
    void procedureBackAfterFailedGerar();
    void refusedTextKeepsAttachment_data();
    void refusedTextKeepsAttachment();
    void situacaoShowsTheDialogModally();

private:
    // Sets the three situation boxes on the settings dialog, which Gerar reads when it builds its
    // filter.
    void setTicks(bool ativos, bool extra, bool juridico);
    // Owner names of the data module's rows in their current order, the form most tests use to
    // compare results.
    QStringList shownNames() const;
    // The month's rows for a test that alters the procedure, with the procedure put back as
    // designed and a data module that will attach to them. Making a database is the slow part, so
    // the rows share one per backend: the suite's own embedded one, or one made on first use on
    // the suite's server when `onServer`, or on a server of the test's own. Null when no server
    // can be had.
    ThrowawayDatabase *monthDatabase(bool onServer);

    // Embedded database made once in initTestCase and used by every test that does not set up its
    // own.
    std::unique_ptr<ThrowawayDatabase> m_db;
    PrivateServer m_ownServer; // started only when the suite has no server
    // Made on first use by monthDatabase(true) and reused by the later rows of a data-driven test.
    std::unique_ptr<ThrowawayDatabase> m_serverDb;
};

void tst_Gerar::initTestCase()
{
    // The pt-BR default locale is what makes amounts display with a decimal comma, as defaultText
    // expects "100,00".
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_db = std::make_unique<ThrowawayDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorString()));
    // Schema and rows go in once; tests that only read share them, so none of them may change the
    // rows.
    QVERIFY2(m_db->runScript(reportSchemaScript() + reportRowsScript(monthRows())), qPrintable(m_db->errorString()));
}

void tst_Gerar::init()
{
    TovmarSettings settings;
    // Only the database is set, leaving the user name and password at their defaults, which
    // suffice for the embedded database.
    settings.database = m_db->database();
    frmTovmar = new TfrmTovmar;
    dmdCadastro = new TdmdCadastro(nullptr, settings);
    frmImpressao = new TfrmImpressao;
    frmConfig = new TfrmConfig;
    // With the clock on 14 December 2026 the window opens on the previous month, so the November
    // rows are the ones in range.
    frmTovmar->setClock([] { return QDate(2026, 12, 14); });
    frmTovmar->show(); // FormShow: November 2026
}

void tst_Gerar::cleanup()
{
    // Frees the forms and data module that init() made, so each test starts from the same state.
    FreeLongLivedObjects();
}

void tst_Gerar::setTicks(bool ativos, bool extra, bool juridico)
{
    frmConfig->chkAtivos->setChecked(ativos);
    frmConfig->chkExtraJudicial->setChecked(extra);
    frmConfig->chkJuridico->setChecked(juridico);
}

QStringList tst_Gerar::shownNames() const
{
    // Reads through the client dataset, not the query, because the query is closed once its rows
    // are copied.
    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    QStringList names;
    for (int r = 0; r < cds->rowCount(); ++r)
        names << cds->rowText(r, dmdCadastro->cdsTovmarPROPRIETARIO);
    return names;
}

void tst_Gerar::filter_data()
{
    // Each row gives the three ticks, the IN list expected in the SQL, and the owners expected in
    // order.
    QTest::addColumn<bool>("ativos");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<bool>("juridico");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("names");

    // Rows without a situation always come, in the procedure's order.
    QTest::newRow("Ativos") << true << false << false << u"('ATIVADO')"_s
                            << QStringList{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s};
    QTest::newRow("Extra Judicial") << false << true << false << u"('EXTRA JUDICIAL')"_s
                                    << QStringList{u"Extra"_s, u"Nulo"_s, u"Vazio"_s};
    QTest::newRow("Juridico") << false << false << true << u"('JURIDICO')"_s
                              << QStringList{u"Nulo"_s, u"Juri"_s, u"Vazio"_s};
    QTest::newRow("Ativos and Extra Judicial")
        << true << true << false << u"('ATIVADO', 'EXTRA JUDICIAL')"_s
        << QStringList{u"Ativo1"_s, u"Extra"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s};
    QTest::newRow("Ativos and Juridico") << true << false << true << u"('ATIVADO', 'JURIDICO')"_s
                                         << QStringList{u"Ativo1"_s, u"Nulo"_s,   u"Juri"_s,
                                                        u"Vazio"_s,  u"Ativo2"_s, u"UltimoDia"_s};
    QTest::newRow("Extra Judicial and Juridico") << false << true << true << u"('EXTRA JUDICIAL', 'JURIDICO')"_s
                                                 << QStringList{u"Extra"_s, u"Nulo"_s, u"Juri"_s, u"Vazio"_s};
    QTest::newRow("all three") << true << true << true << u"('ATIVADO', 'EXTRA JUDICIAL', 'JURIDICO')"_s
                               << QStringList{u"Ativo1"_s, u"Extra"_s,  u"Nulo"_s,     u"Juri"_s,
                                              u"Vazio"_s,  u"Ativo2"_s, u"UltimoDia"_s};
}

void tst_Gerar::filter()
{
    // Only the November rows matching the ticked situations, plus the rows with a null or empty
    // situation, should come back.
    QFETCH(bool, ativos);
    QFETCH(bool, extra);
    QFETCH(bool, juridico);
    QFETCH(QString, filter);
    QFETCH(QStringList, names);

    // Ticked in the reverse order: the values still come in their fixed order.
    frmConfig->chkJuridico->setChecked(juridico);
    frmConfig->chkExtraJudicial->setChecked(extra);
    frmConfig->chkAtivos->setChecked(ativos);
    // Called directly rather than through a click, so an exception would reach the test framework
    // instead of a message box.
    frmTovmar->btnGerarClick(nullptr);

    QCOMPARE(dmdCadastro->sqlTovmar->CommandText(),
             u"SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM) WHERE (SITUACAO IN "_s + filter
                 + u") OR (SITUACAO IS NULL) OR (SITUACAO='')"_s);
    QCOMPARE(shownNames(), names);
    // The query is closed once its data has been copied into the client dataset, which stays open
    // in browse mode on its first row.
    QVERIFY(!dmdCadastro->sqlTovmar->Active());
    QCOMPARE(dmdCadastro->cdsTovmar->currentRow(), 0);
    QCOMPARE(dmdCadastro->cdsTovmar->State(), TDataSetState::dsBrowse);
}

void tst_Gerar::defaultText()
{
    // Never opened the dialog: "Ativos" alone counts.
    const qint64 runsBefore = reportRuns(*m_db);
    frmTovmar->btnGerarClick(nullptr);
    const QString text = dmdCadastro->sqlTovmar->CommandText();
    QCOMPARE(
        text,
        u"SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM) WHERE (SITUACAO IN ('ATIVADO')) OR (SITUACAO IS NULL) OR (SITUACAO='')"_s);
    QCOMPARE(text.size(), 117);
    QCOMPARE(reportRuns(*m_db) - runsBefore, 2); // the first run is closed unread
    const TParams &params = dmdCadastro->sqlTovmar->Params();
    QCOMPARE(params.Count(), 2);
    QCOMPARE(params[0].Name(), u"DT_INI"_s);
    QCOMPARE(params[1].Name(), u"DT_FIM"_s);
    // Only the first parameter's type is checked; both parameters carry dates built from the year
    // and month boxes.
    QCOMPARE(params[0].DataType(), TFieldType::ftDate);
    // An empty amount shows as an empty cell and reads as 0.
    QCOMPARE(dmdCadastro->cdsTovmar->rowDisplayText(1, dmdCadastro->cdsTovmarALUGUEL), QString());
    // Ativo1 comes first and its 100.0 shows as "100,00" under the pt-BR locale set in
    // initTestCase.
    QCOMPARE(dmdCadastro->cdsTovmar->rowDisplayText(0, dmdCadastro->cdsTovmarALUGUEL), u"100,00"_s);
}

void tst_Gerar::period_data()
{
    // The month is the combo box's zero-based index, so 1 is February and 11 is December.
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("monthIndex");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    // With 2024 and index 1 the period must run from 1 February to 29 February, proving the last
    // day comes from the calendar rather than a fixed count.
    QTest::newRow("February of a leap year") << u"2024"_s << 1 << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("February of a common year") << u"2025"_s << 1 << QDate(2025, 2, 1) << QDate(2025, 2, 28);
    QTest::newRow("April") << u"2026"_s << 3 << QDate(2026, 4, 1) << QDate(2026, 4, 30);
    QTest::newRow("December stays in its year") << u"2025"_s << 11 << QDate(2025, 12, 1) << QDate(2025, 12, 31);
}

void tst_Gerar::period()
{
    QFETCH(QString, year);
    QFETCH(int, monthIndex);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    // The year combo may not list the wanted year, so it is selected when found and appended
    // otherwise.
    frmTovmar->cbxAno->setCurrentIndex(frmTovmar->cbxAno->findText(year) >= 0 ? frmTovmar->cbxAno->findText(year) : 0);
    if (frmTovmar->cbxAno->currentText() != year) {
        frmTovmar->cbxAno->addItem(year);
        frmTovmar->cbxAno->setCurrentIndex(frmTovmar->cbxAno->count() - 1);
    }
    frmTovmar->cbxMes->setCurrentIndex(monthIndex);
    frmTovmar->btnGerarClick(nullptr);
    QCOMPARE(dmdCadastro->sqlTovmar->ParamByName(u"DT_INI"_s).AsDate(), first);
    QCOMPARE(dmdCadastro->sqlTovmar->ParamByName(u"DT_FIM"_s).AsDate(), last);
    // The period is only checked after a successful run, so the client dataset must be open.
    QVERIFY(dmdCadastro->cdsTovmar->Active());
}

void tst_Gerar::secondGerarDropsChangesWithoutReconnecting()
{
    frmTovmar->btnGerarClick(nullptr);
    QVERIFY(dmdCadastro->sql->Connected());
    // Counts user attachments other than the test's own connection, to compare after the second
    // Gerar.
    const qint64 attachments = m_db->scalar(
        u"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"_s);

    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    // One saved edit, one deletion of the last row and one unsaved insert: a second Gerar must
    // throw all three away.
    cds->Edit();
    dmdCadastro->cdsTovmarPROPRIETARIO->setAsString(u"Corrigido"_s);
    cds->Post();
    cds->Last();
    cds->Delete();
    cds->Insert(); // a new row still being entered
    dmdCadastro->cdsTovmarINQUILINO->setAsString(u"Novo"_s);

    const qint64 runsBefore = reportRuns(*m_db);
    frmTovmar->btnGerarClick(nullptr);
    // The original owners, with UltimoDia back, show that both the edit and the deletion were
    // dropped.
    QCOMPARE(shownNames(), (QStringList{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s}));
    QCOMPARE(cds->State(), TDataSetState::dsBrowse);
    // Two more procedure runs, matching defaultText's count for one Gerar.
    QCOMPARE(reportRuns(*m_db) - runsBefore, 2);
    // An unchanged attachment count shows the second Gerar reused the existing connection.
    QCOMPARE(
        m_db->scalar(
            u"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"_s),
        attachments);
}

void tst_Gerar::noBoxTicked()
{
    // A first successful Gerar opens the connection, so the later failure is tested on a live
    // attachment.
    frmTovmar->btnGerarClick(nullptr);
    setTicks(false, false, false);
    // With no box ticked the filter becomes "IN ()", which the server must refuse with a database
    // error.
    try {
        frmTovmar->btnGerarClick(nullptr);
        QFAIL("the server took IN ()");
    } catch (const EDatabaseError &e) {
        QVERIFY2(!e.message().isEmpty(), "the driver's message");
    }
    QVERIFY(dmdCadastro->sqlTovmar->CommandText().contains(u"IN ()"_s));
    QVERIFY(!dmdCadastro->sqlTovmar->Active());
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
    // The refused text leaves both datasets closed but the connection open.
    QVERIFY(dmdCadastro->sql->Connected());

    // Ticking one box again recovers on the same window without any other reset.
    frmConfig->chkJuridico->setChecked(true);
    frmTovmar->btnGerarClick(nullptr);
    QCOMPARE(shownNames(), (QStringList{u"Nulo"_s, u"Juri"_s, u"Vazio"_s}));
}

void tst_Gerar::periodErrorsChangeNothing_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("monthIndex");
    QTest::addColumn<QString>("message");
    // Each row gives the year text, the month index and the conversion error expected.
    QTest::newRow("year not a number") << u"20x5"_s << 3 << u"'20x5' is not a valid integer value"_s;
    QTest::newRow("no month") << u"2026"_s << -1 << u"Invalid argument to date encode"_s;
    // With both the year and the month wrong, the year's message comes out, so the year is
    // converted before the month.
    QTest::newRow("year checked first") << u"abc"_s << -1 << u"'abc' is not a valid integer value"_s;
    // Year zero parses as an integer but cannot make a date, so it fails in the date encoding.
    QTest::newRow("year zero") << u"0"_s << 3 << u"Invalid argument to date encode"_s;
}

void tst_Gerar::periodErrorsChangeNothing()
{
    QFETCH(QString, year);
    QFETCH(int, monthIndex);
    QFETCH(QString, message);
    // A successful run first, then a pending edit, to check the failed period parse leaves both
    // alone.
    frmTovmar->btnGerarClick(nullptr);
    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    cds->Edit();
    dmdCadastro->cdsTovmarPROPRIETARIO->setAsString(u"Em edição"_s);
    const QString textBefore = dmdCadastro->sqlTovmar->CommandText();

    frmTovmar->cbxAno->addItem(year);
    frmTovmar->cbxAno->setCurrentIndex(frmTovmar->cbxAno->count() - 1);
    frmTovmar->cbxMes->setCurrentIndex(monthIndex);
    try {
        frmTovmar->btnGerarClick(nullptr);
        QFAIL("accepted");
    } catch (const EConvertError &e) {
        QCOMPARE(e.message(), message);
    }
    // The dataset is still in edit mode with its unsaved value, so the conversion error came
    // before any close or reopen.
    QCOMPARE(cds->State(), TDataSetState::dsEdit);
    QCOMPARE(dmdCadastro->cdsTovmarPROPRIETARIO->AsString(), u"Em edição"_s);
    // The SQL text is unchanged, so the period is read before the command text is rebuilt.
    QCOMPARE(dmdCadastro->sqlTovmar->CommandText(), textBefore);
}

void tst_Gerar::connectionFailureThenServerBack()
{
    // A private server that can be stopped and started mid-test; the test is skipped when none can
    // be started.
    PrivateServer server;
    if (!server.start())
        QSKIP(qPrintable(u"no private server: "_s + server.errorString()));
    ThrowawayDatabase db(server.server());
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.runScript(reportSchemaScript() + reportRowsScript(monthRows())), qPrintable(db.errorString()));

    // A password is only honoured from a file nobody else can read.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"tovmar.conf"_s);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nDatabase=" + db.database().toUtf8()
                + "\nUser_Name=SYSDBA\nPassword=" + db.password().toUtf8() + "\n");
        // Owner-only permissions are what let the password in the file be honoured.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    delete dmdCadastro;
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings::load(file));
    // The data module is made while the server is up, then the server is stopped before any
    // connection is attempted.
    QVERIFY(server.stop());

    // With the server down the connect fails with a database error and leaves nothing connected or
    // open.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, frmTovmar->btnGerarClick(nullptr));
    QVERIFY(!dmdCadastro->sql->Connected());
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // the hourglass is gone again

    // Once the server is back the same data module connects on the next Gerar without being
    // rebuilt.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    frmTovmar->btnGerarClick(nullptr);
    QVERIFY(dmdCadastro->sql->Connected());
    QCOMPARE(shownNames(), (QStringList{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The data module has to be freed before the server, so its attachment is closed first.
    delete dmdCadastro; // disconnect before the server goes
    dmdCadastro = nullptr;
}

void tst_Gerar::serverThatNeverAnswers()
{
    // A listener that accepts the TCP connection and never answers, so the client waits until its
    // connect timeout.
    SilentListener silent;
    QVERIFY(silent.isValid());
    TovmarSettings settings;
    settings.database = u"127.0.0.1/%1:/srv/contratos.fdb"_s.arg(silent.port());
    delete dmdCadastro;
    dmdCadastro = new TdmdCadastro(nullptr, settings);
    // The default connect timeout is 15 seconds; it is cut to 1 here to keep the test short.
    QCOMPARE(dmdCadastro->sql->connectTimeout(), 15);
    dmdCadastro->sql->setConnectTimeout(1);

    // The client's own words in the error box, and the window is the user's again.
    QCOMPARE(clickGerar(), u"connection rejected by remote interface."_s);
    // Exactly one accepted connection shows the client tried once and did not retry.
    QCOMPARE(silent.accepted(), 1);
    QVERIFY(!dmdCadastro->sql->Connected());
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void tst_Gerar::procedureChangedByAnotherProgram_data()
{
    QTest::addColumn<QString>("script");
    // A message ending in a full stop is compared whole and the dataset must be closed; any other
    // message is a part the shown text must contain.
    QTest::addColumn<QString>("message"); // empty: the month's rows, as before
    const QString drop = dropReportProcedure() + u";\n"_s;
    auto create = [](const ProcedureShape &shape) {
        return u"SET TERM ^ ;\n"_s + reportProcedure(shape) + u"^\nSET TERM ; ^\n"_s;
    };
    // Each row pairs a script run by another connection with the outcome expected from the next
    // Gerar.
    QTest::newRow("OBSERVACOES dropped") << create({.observacoes = false})
                                         << u"sqlTovmar: Field 'OBSERVACOES' not found."_s;
    QTest::newRow("ALUGUEL an INTEGER")
        << create({.aluguel = ProcedureShape::Amount::Integer})
        << u"sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: Integer."_s;
    // Reordered columns and a procedure recreated with the same shape must still give the month's
    // rows.
    QTest::newRow("columns reordered") << create({.reversed = true}) << QString();
    QTest::newRow("dropped and created again") << drop + create({}) << QString();
    QTest::newRow("dropped for good") << drop << u"Procedure unknown"_s;
}

void tst_Gerar::procedureChangedByAnotherProgram()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    // A server, so that isql-fb can change the procedure while the program stays attached.
    std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    PrivateServer own;
    if (!server) {
        if (!own.start())
            QSKIP(qPrintable(u"no server: "_s + own.errorString()));
        server = own.server();
    }
    ThrowawayDatabase db(server);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.runScript(reportSchemaScript() + reportRowsScript(monthRows())), qPrintable(db.errorString()));
    TovmarSettings settings;
    settings.database = db.database();
    settings.userName = db.userName();
    settings.password = db.password();
    delete dmdCadastro;
    dmdCadastro = new TdmdCadastro(nullptr, settings);
    int connects = 0;
    // Counts connects so the end of the test can show that the first login served every Gerar.
    dmdCadastro->sql->BeforeConnect = [&connects] { ++connects; };
    const QStringList month{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s};
    // The highest user attachment id other than the test's own identifies the program's
    // attachment.
    const QString ours =
        u"SELECT MAX(MON$ATTACHMENT_ID) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"_s;

    QCOMPARE(clickGerar(), QString());
    QCOMPARE(shownNames(), month);
    // Recorded after the first Gerar and compared after the second, so an unchanged id proves the
    // attachment was reused.
    const qint64 attachment = db.scalar(ours);
    // Nothing changed: the same attachment serves the next "Gerar".
    QCOMPARE(clickGerar(), QString());
    QCOMPARE(db.scalar(ours), attachment);

    // The change is made on the test's own connection while the program stays attached.
    QVERIFY2(db.runScript(script), qPrintable(db.errorString()));
    const QString shown = clickGerar();
    if (message.isEmpty()) {
        QCOMPARE(shown, QString());
        QCOMPARE(shownNames(), month);
    } else if (message.endsWith(u'.')) {
        QCOMPARE(shown, message);
        QVERIFY(!dmdCadastro->cdsTovmar->Active());
    } else {
        QVERIFY2(shown.contains(message), qPrintable(shown));
    }
    // Whatever the outcome, the program keeps its connection and the busy cursor is restored.
    QVERIFY(dmdCadastro->sql->Connected());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Put back as it was: the next "Gerar" shows the month again, still without a login.
    QVERIFY2(db.runScript(u"SET TERM ^ ;\n"_s + reportProcedure({}) + u"^\nSET TERM ; ^\n"_s),
             qPrintable(db.errorString()));
    QCOMPARE(clickGerar(), QString());
    QCOMPARE(shownNames(), month);
    QCOMPARE(connects, 1);
    delete dmdCadastro; // detach before the database is dropped
    dmdCadastro = nullptr;
}

ThrowawayDatabase *tst_Gerar::monthDatabase(bool onServer)
{
    // The server database is made only once; later calls reuse it, and the embedded one from
    // initTestCase needs no setup.
    if (onServer && !m_serverDb) {
        std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
        // The environment's server comes first; a private server is started only when none is
        // configured.
        if (!server && m_ownServer.start())
            server = m_ownServer.server();
        if (!server)
            return nullptr;
        auto made = std::make_unique<ThrowawayDatabase>(server);
        if (!made->isValid() || !made->runScript(reportSchemaScript() + reportRowsScript(monthRows()))) {
            // A failed database setup fails the current test rather than skipping it; callers tell
            // the two apart with QTest::currentTestFailed.
            QTest::qFail(qPrintable(made->errorString()), __FILE__, __LINE__);
            return nullptr;
        }
        m_serverDb = std::move(made);
    }
    // From here both backends go the same way, so the procedure reset and the new data module
    // apply to either.
    ThrowawayDatabase *const db = onServer ? m_serverDb.get() : m_db.get();
    // A row that failed half way may have left the procedure altered or dropped.
    db->execute(reportProcedure({}));
    TovmarSettings settings;
    settings.database = db->database();
    settings.userName = db->userName();
    settings.password = db->password();
    delete dmdCadastro;
    // A new data module with the database's credentials replaces the one from init(), so the
    // program attaches afresh for this row.
    dmdCadastro = new TdmdCadastro(nullptr, settings);
    return db;
}

void tst_Gerar::procedureBackAfterFailedGerar_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QStringList>("change");
    // Each row gives the backend, the statements that change the procedure, fragments of the
    // expected server message, and the statements that put it back.
    QTest::addColumn<QStringList>("message"); // parts of the server's own message
    QTest::addColumn<QStringList>("restore");
    using Situacao = ProcedureShape::Situacao;
    const QString drop = dropReportProcedure();
    const QString asDesigned = reportProcedure({});
    const QStringList noSituacao{reportProcedure({.situacao = Situacao::Missing})};
    // Every case runs twice, once on the embedded database and once on a server, with the backend
    // named in the row.
    for (const bool onServer : {false, true}) {
        const char *where = onServer ? "server" : "embedded";
        QTest::addRow("%s: SITUACAO removed, altered back", where)
            << onServer << noSituacao << QStringList{u"Column unknown"_s, u"SITUACAO"_s} << QStringList{asDesigned};
        QTest::addRow("%s: SITUACAO removed, dropped and created again", where)
            << onServer << noSituacao << QStringList{u"Column unknown"_s, u"SITUACAO"_s}
            << QStringList{drop, asDesigned};
        QTest::addRow("%s: SITUACAO an INTEGER, altered back", where)
            << onServer << QStringList{reportProcedure({.situacao = Situacao::Integer})}
            << QStringList{u"conversion error"_s, u"ATIVADO"_s} << QStringList{asDesigned};
        QTest::addRow("%s: dropped, created again", where)
            << onServer << QStringList{drop} << QStringList{u"Procedure unknown"_s, u"REL_QUINTELORA"_s}
            << QStringList{asDesigned};
    }
}

void tst_Gerar::procedureBackAfterFailedGerar()
{
    QFETCH(bool, onServer);
    QFETCH(QStringList, change);
    QFETCH(QStringList, message);
    QFETCH(QStringList, restore);
    ThrowawayDatabase *const db = monthDatabase(onServer);
    if (!db) {
        // A null database without a failure means no server was available, so the row is skipped;
        // after a failure the test simply returns.
        if (!QTest::currentTestFailed())
            QSKIP(qPrintable(u"no server: "_s + m_ownServer.errorString()));
        return;
    }
    int connects = 0;
    dmdCadastro->sql->BeforeConnect = [&connects] { ++connects; };
    const QStringList month{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s};
    QCOMPARE(clickGerar(), QString());
    // A first successful Gerar establishes the attachment that must survive the failure.
    QCOMPARE(shownNames(), month);

    // Changed by another program while this one stays attached: the server's own words.
    db->execute(change);
    const QString shown = clickGerar();
    for (const QString &part : message)
        QVERIFY2(shown.contains(part), qPrintable(shown));
    // After the failure the dataset is closed but the connection stays open.
    QVERIFY(!dmdCadastro->cdsTovmar->Active());
    QVERIFY(dmdCadastro->sql->Connected());

    // Put back: the month again, as a program started now would show it, without a new login.
    db->execute(restore);
    QCOMPARE(clickGerar(), QString());
    QCOMPARE(shownNames(), month);
    // One connect over all three Gerar clicks shows recovery happened without a new login.
    QCOMPARE(connects, 1);
}

void tst_Gerar::refusedTextKeepsAttachment_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

void tst_Gerar::refusedTextKeepsAttachment()
{
    QFETCH(bool, onServer);
    ThrowawayDatabase *const db = monthDatabase(onServer);
    if (!db) {
        if (!QTest::currentTestFailed())
            QSKIP(qPrintable(u"no server: "_s + m_ownServer.errorString()));
        return;
    }
    const QString ours =
        u"SELECT MAX(MON$ATTACHMENT_ID) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"_s;
    QCOMPARE(clickGerar(), QString());
    // The program's attachment id after a good run, compared after the refused text and after
    // recovery.
    const qint64 attachment = db->scalar(ours);

    // The procedure has not changed: a text the server refuses is refused on the same attachment.
    setTicks(false, false, false);
    QVERIFY(!clickGerar().isEmpty());
    QCOMPARE(db->scalar(ours), attachment);
    setTicks(true, false, false);
    QCOMPARE(clickGerar(), QString());
    QCOMPARE(shownNames(), (QStringList{u"Ativo1"_s, u"Nulo"_s, u"Vazio"_s, u"Ativo2"_s, u"UltimoDia"_s}));
    // The same attachment id after both the refusal and the recovery shows no reconnect took
    // place.
    QCOMPARE(db->scalar(ours), attachment);
}

void tst_Gerar::situacaoShowsTheDialogModally()
{
    bool modal = false;
    // A zero-delay timer runs inside the dialog's modal event loop, which is the only place it can
    // be inspected while open.
    QTimer::singleShot(0, frmConfig, [&] {
        modal = QApplication::activeModalWidget() == frmConfig && frmConfig->isVisible();
        // The main window takes no input meanwhile.
        // Through the window system, where modality is enforced.
        QTest::mouseClick(frmTovmar->windowHandle(), Qt::LeftButton, {},
                          frmTovmar->btnGerar->mapTo(frmTovmar, frmTovmar->btnGerar->rect().center()));
        // Ticking Extra Judicial in the dialog must stick after it closes; Ativos stays ticked as
        // its default.
        QTest::mouseClick(frmConfig->chkExtraJudicial, Qt::LeftButton);
        QTest::mouseClick(frmConfig->btnFechar, Qt::LeftButton);
    });
    // Returns only after the dialog is closed by the queued click on its close button.
    frmTovmar->btnSituacaoClick(nullptr);
    QVERIFY(modal);
    QVERIFY(!frmConfig->isVisible());
    // The click sent to Gerar while the dialog was open was blocked, so no report was loaded.
    QVERIFY(!dmdCadastro->cdsTovmar->Active()); // the click on "Gerar" did not get through
    QVERIFY(frmConfig->chkExtraJudicial->isChecked());
    QVERIFY(frmConfig->chkAtivos->isChecked());
}

int main(int argc, char **argv)
{
    // Set before the application object is made, so window layouts and click positions do not
    // depend on the screen's scale.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    // TApplication is the program's own application class, used so the forms run under the same
    // application object as the program.
    TApplication app(argc, argv);
    tst_Gerar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gerar.moc"
