// The SQL access layer against a real Firebird server on loopback: the driver's own messages
// for a refused login and a server that is down, and working again on the same connection
// object once the cause is gone.

#include "tests/support/firebirdfixture.h"
#include "platform/dbx/sqlexpr.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

std::unique_ptr<TSQLConnection> makeConnection(const ThrowawayDatabase &db)
{
    auto c = std::make_unique<TSQLConnection>(nullptr, QStringLiteral("sql"));
    c->DriverName = QStringLiteral("Interbase");
    c->GetDriverFunc = clientEntryPoint();
    c->LibraryName = clientLibrary();
    c->VendorLib = clientLibrary();
    c->LoginPrompt = false;
    c->Params = QStringList{QStringLiteral("Database=") + db.database(),
                            QStringLiteral("RoleName=RoleName"),
                            QStringLiteral("User_Name=SYSDBA"),
                            QStringLiteral("Password=") + db.password(),
                            QStringLiteral("SQLDialect=1"),
                            QStringLiteral("WaitOnLocks=True"),
                            QStringLiteral("Interbase TransIsolation=ReadCommited"),
                            QStringLiteral("Trim Char=False")};
    return c;
}


// The month's query in the shape the program runs it, with one text field.
class NameQuery
{
public:
    explicit NameQuery(TSQLConnection *connection)
        : ds(nullptr, QStringLiteral("sqlTovmar"))
    {
        ds.setSQLConnection(connection);
        ds.setCommandText(
            QStringLiteral("SELECT NOME FROM PESSOAS WHERE DATA BETWEEN :DT_INI AND :DT_FIM ORDER BY ID"));
        ds.ParamByName(QStringLiteral("DT_INI")).setAsDate(QDate(2024, 1, 1));
        ds.ParamByName(QStringLiteral("DT_FIM")).setAsDate(QDate(2024, 1, 31));
        nome = new TStringField(&ds, QStringLiteral("sqlTovmarNOME"), QStringLiteral("NOME"), 40);
        nome->setDataSet(&ds);
    }
    QStringList names()
    {
        ds.Close();
        ds.Open();
        QStringList out;
        while (!ds.Eof()) {
            out << nome->AsString();
            ds.Next();
        }
        ds.Close();
        return out;
    }

    TSQLDataSet ds;
    TStringField *nome = nullptr;
};

const QString kSchema = QStringLiteral(
    "CREATE TABLE PESSOAS (ID INTEGER, NOME VARCHAR(40), DATA TIMESTAMP);\n"
    "INSERT INTO PESSOAS VALUES (1, 'José Antônio da Conceição', '2024-01-01');\n"
    "INSERT INTO PESSOAS VALUES (2, 'Müller – “€”', '2024-01-31');\n"
    "INSERT INTO PESSOAS VALUES (3, 'depois da meia-noite', '2024-01-31 10:00:00');\n");

const QStringList kNames{QStringLiteral("José Antônio da Conceição"), QStringLiteral("Müller – “€”")};

} // namespace

class tst_SqlServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textAndDates();
    void wrongPassword_data();
    void wrongPassword();
    void missingDatabase();
    void serverDownThenBack();
    void serverThatNeverAnswers();
    void connectTimeoutByDefault();
};

void tst_SqlServer::textAndDates()
{
    const auto server = FirebirdServer::fromEnvironment();
    if (!server)
        QSKIP(noServerMessage());
    ThrowawayDatabase db(server);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.runScript(kSchema), qPrintable(db.errorString()));
    auto c = makeConnection(db);
    NameQuery q(c.get());
    QCOMPARE(q.names(), kNames);
}

void tst_SqlServer::wrongPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong") << QStringLiteral("not-the-password-0451");
    QTest::newRow("empty: none handed over") << QString();
}

void tst_SqlServer::wrongPassword()
{
    QFETCH(QString, password);
    const auto server = FirebirdServer::fromEnvironment();
    if (!server)
        QSKIP(noServerMessage());
    ThrowawayDatabase db(server);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.runScript(kSchema), qPrintable(db.errorString()));

    auto c = makeConnection(db);
    c->setParamValue(QStringLiteral("Password"), password);
    NameQuery q(c.get());
    const QString message = raisedMessage([&] { q.names(); });
    QCOMPARE(message,
             QStringLiteral("Your user name and password are not defined. Ask your database administrator to "
                            "set up a Firebird login."));
    QVERIFY(!c->Connected());
    QVERIFY(!q.ds.Active());

    c->setParamValue(QStringLiteral("Password"), db.password());
    QCOMPARE(q.names(), kNames);
    QVERIFY(c->Connected());
}

void tst_SqlServer::missingDatabase()
{
    const auto server = FirebirdServer::fromEnvironment();
    if (!server)
        QSKIP(noServerMessage());
    ThrowawayDatabase db(server);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    auto c = makeConnection(db);
    const QString missing = server->address + u':' + db.filePath() + QStringLiteral(".nothere");
    c->setParamValue(QStringLiteral("Database"), missing);
    const QString message = raisedMessage([&] { c->Open(); });
    QVERIFY2(message.startsWith(QStringLiteral("I/O error during \"open\" operation for file")), qPrintable(message));
    // The login was right; its password still appears nowhere.
    QVERIFY(!message.contains(db.password()));
    QVERIFY(!c->Connected());
}

void tst_SqlServer::serverDownThenBack()
{
    // A server of this test's own, so that taking it down disturbs no other test.
    PrivateServer own;
    QVERIFY2(own.start(), qPrintable(own.errorString()));
    ThrowawayDatabase db(own.server());
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    QVERIFY2(db.runScript(kSchema), qPrintable(db.errorString()));
    auto c = makeConnection(db);
    NameQuery q(c.get());

    // Down before the first connect.
    QVERIFY2(own.stop(), qPrintable(own.errorString()));
    const QString down = raisedMessage([&] { q.names(); });
    QVERIFY2(down.startsWith(QStringLiteral("Unable to complete network request to host \"127.0.0.1\"")),
             qPrintable(down));
    QVERIFY(!down.contains(db.password()));
    QVERIFY(!c->Connected());
    QVERIFY(!q.ds.Active());

    QVERIFY2(own.start(), qPrintable(own.errorString()));
    QCOMPARE(q.names(), kNames);
    QVERIFY(c->Connected());

    // Down while connected: the link is gone, so the connection closes and the next opening
    // connects afresh instead of failing on a dead link for the rest of the run.
    QVERIFY2(own.stop(), qPrintable(own.errorString()));
    const QString lost = raisedMessage([&] { q.names(); });
    QVERIFY2(lost != QStringLiteral("no error"), qPrintable(lost));
    QVERIFY(!lost.contains(db.password()));
    QVERIFY(!c->Connected());
    QVERIFY(!q.ds.Active());

    QVERIFY2(own.start(), qPrintable(own.errorString()));
    QCOMPARE(q.names(), kNames);
    QVERIFY(c->Connected());
}

void tst_SqlServer::serverThatNeverAnswers()
{
    SilentListener silent;
    QVERIFY(silent.isValid());
    TSQLConnection c(nullptr, QStringLiteral("sql"));
    c.DriverName = QStringLiteral("Interbase");
    c.GetDriverFunc = clientEntryPoint();
    c.LibraryName = clientLibrary();
    c.VendorLib = clientLibrary();
    c.LoginPrompt = false;
    c.Params = QStringList{QStringLiteral("Database=127.0.0.1/%1:/srv/contratos.fdb").arg(silent.port()),
                           QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=masterkey")};
    c.setConnectTimeout(2);

    // Without a timeout the client waits for the server's answer for good. With one it gives up
    // on its own, in its own words; the connection stays closed and another try is allowed.
    const QString message = raisedMessage([&] { c.Open(); });
    QCOMPARE(message, QStringLiteral("connection rejected by remote interface"));
    QVERIFY(!c.Connected());
    QCOMPARE(silent.accepted(), 1);
    QCOMPARE(raisedMessage([&] { c.Open(); }), message);
}

void tst_SqlServer::connectTimeoutByDefault()
{
    QCOMPARE(TSQLConnection().connectTimeout(), 15);
}

QTEST_GUILESS_MAIN(tst_SqlServer)
#include "tst_sqlserver.moc"
