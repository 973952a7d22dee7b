// The SQL access layer against real embedded Firebird databases: loading the client on demand,
// the connection parameters, binding parameters in dialect 1, reading the result's columns.

#include "tests/support/firebirdfixture.h"
#include "platform/dbx/sqlexpr.h"
#include "platform/dbx/win1252.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Builds a connection to the given database without opening it, so nothing loads the client here.
// The driver name, entry point and both library names come from the fixture. Params always start
// with Database, User_Name and Password, and any extra entries are appended after them. The caller
// owns the returned object.
std::unique_ptr<TSQLConnection> makeConnection(const ThrowawayDatabase &db, const QStringList &params = {})
{
    auto c = std::make_unique<TSQLConnection>(nullptr, QStringLiteral("sql"));
    c->DriverName = QStringLiteral("Interbase");
    c->GetDriverFunc = clientEntryPoint();
    c->LibraryName = clientLibrary();
    c->VendorLib = clientLibrary();
    // Credentials are supplied through Params instead.
    c->LoginPrompt = false;
    c->Params = QStringList{QStringLiteral("Database=") + db.database(), QStringLiteral("User_Name=SYSDBA"),
                            QStringLiteral("Password=") + db.password()}
        + params;
    return c;
}


// A query with one text field V, read from the first row.
class TextQuery
{
public:
    // The statement must alias its single column as V, since the field is bound by that name. The
    // field is created with the dataset as its owner argument and is never deleted here. The
    // default size of 200 characters is enough for every text the tests read this way.
    TextQuery(TSQLConnection *connection, const QString &sql, int size = 200)
        : ds(nullptr, QStringLiteral("qry"))
    {
        ds.setSQLConnection(connection);
        ds.setCommandText(sql);
        field = new TStringField(&ds, QStringLiteral("qryV"), QStringLiteral("V"), size);
        field->setDataSet(&ds);
    }
    // Each call opens the query, reads only the first row and closes it again, so one TextQuery
    // can be read repeatedly. Opening may connect the connection as a side effect. A NULL value
    // comes back as "<null>" so that it can be told apart from an empty string.
    QString value()
    {
        ds.Open();
        const QString v = field->IsNull() ? QStringLiteral("<null>") : field->AsString();
        ds.Close();
        return v;
    }

    TSQLDataSet ds;
    TStringField *field = nullptr;
};

// RTLD_NOLOAD makes dlopen return a handle only when the library is already mapped, so this check
// never loads the client itself. The dlclose releases the extra reference that a successful dlopen
// took. The file name is fixed here and does not follow clientLibrary().
bool clientMappedInProcess()
{
    void *h = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

} // namespace

// QtTest runs the private slots in the order they are declared. Each *_data slot supplies the rows
// for the slot of the same name. Tests that share m_db read it but never write to it, so they do
// not depend on each other.
class tst_SqlConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Must stay the first test: every later one loads the client.
    void clientNotLoadedBeforeFirstConnect();
    void loadFailures_data();
    void loadFailures();
    void connectionNameMissing_data();
    void connectionNameMissing();
    void beforeConnectRunsFirst();
    void failedConnectThenRetry();
    void hourGlassRestored();
    void paramNamesIgnoreCase_data();
    void paramNamesIgnoreCase();
    void roleName_data();
    void roleName();
    void trueFalseRule_data();
    void trueFalseRule();
    void isolationRule_data();
    void isolationRule();
    void columnKinds_data();
    void columnKinds();
    void fieldNotFound();
    void readValues();
    void windows1252Text();
    void dateParameterInDialect1_data();
    void dateParameterInDialect1();
    void parameterWithoutValue_data();
    void parameterWithoutValue();
    void commandTextRebuildsParams();
    void failedQueryKeepsConnection();
    void closingConnectionClosesQueries();
    void forwardOnly();
    void windows1252Codec_data();
    void windows1252Codec();
    void windows1252EveryByte();

private:
    // m_db holds the PESSOAS table and the role, and its connections use dialect 1. m_db3 is
    // created for dialect 3 and holds no tables, so its queries read only RDB$DATABASE.
    std::unique_ptr<ThrowawayDatabase> m_db;
    std::unique_ptr<ThrowawayDatabase> m_db3;
};

void tst_SqlConnection::initTestCase()
{
    // isql-fb runs in its own process, so making the databases loads nothing here.
    m_db = std::make_unique<ThrowawayDatabase>();
    // A failure here ends the whole test case, because every later test needs these databases.
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorString()));
    // The rows set up the edge cases used later. Row 2 has a NULL VALOR and PESO, row 3 has a NULL
    // NOME and SIGLA, and rows 2 and 3 share the date 2024-01-31 with row 3 at 10:00. The role is
    // granted so that roleName can see it take effect.
    QVERIFY2(m_db->runScript(QStringLiteral(
                 "CREATE TABLE PESSOAS (ID INTEGER, NOME VARCHAR(40), SIGLA CHAR(5), VALOR DOUBLE PRECISION,"
                 " PESO FLOAT, DATA TIMESTAMP);\n"
                 "INSERT INTO PESSOAS VALUES (1, 'José Antônio da Conceição', 'ab', 1234.5, 1.25, '2024-01-01');\n"
                 "INSERT INTO PESSOAS VALUES (2, 'Müller & Søn – “aspas” €', 'x', NULL, NULL, '2024-01-31');\n"
                 "INSERT INTO PESSOAS VALUES (3, NULL, NULL, -0.5, 0, '2024-01-31 10:00:00');\n"
                 "INSERT INTO PESSOAS VALUES (4, 'Œuvre Š ž Ÿ ƒ … ‰', 'çãõ', 0, 0, '2024-02-01');\n"
                 "CREATE ROLE ROLENAME;\nGRANT ROLENAME TO SYSDBA;\n")),
             qPrintable(m_db->errorString()));
    // The second argument asks for a dialect 3 database. nullopt leaves the fixture's other choice
    // at its default.
    m_db3 = std::make_unique<ThrowawayDatabase>(std::nullopt, 3);
    QVERIFY2(m_db3->isValid(), qPrintable(m_db3->errorString()));
}

// Setting the command text and a date parameter must not load the client library. The first Open
// connects the connection implicitly, and only then do both the static load counter and the
// process mapping change, from 0 to 1 and from absent to present.
void tst_SqlConnection::clientNotLoadedBeforeFirstConnect()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS WHERE DATA = :D"));
    ds.ParamByName(QStringLiteral("D")).setAsDate(QDate(2024, 1, 31));
    QCOMPARE(TSQLConnection::libraryLoads(), 0);
    QVERIFY(!clientMappedInProcess());
    QVERIFY(!c->Connected());

    ds.Open();
    QVERIFY(c->Connected());
    QCOMPARE(TSQLConnection::libraryLoads(), 1);
    QVERIFY(clientMappedInProcess());
}

// Each row breaks exactly one of the three names while the other two stay valid. The expected
// message names whichever library or procedure could not be found.
void tst_SqlConnection::loadFailures_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("message");
    QTest::newRow("driver library missing") << QStringLiteral("libdbexpnothere.so") << clientEntryPoint()
                                            << clientLibrary() << QStringLiteral("Unable to Load libdbexpnothere.so");
    QTest::newRow("entry point missing") << clientLibrary() << QStringLiteral("getSQLDriverINTERBASE")
                                         << clientLibrary()
                                         << QStringLiteral("Unable to Find Procedure getSQLDriverINTERBASE");
    QTest::newRow("client library missing")
        << clientLibrary() << clientEntryPoint() << QStringLiteral("libgds32nothere.so")
        << QStringLiteral("Unable to Load libgds32nothere.so");
}

// raisedMessage returns the text of the error raised by the lambda, and "no error" when nothing
// was raised. The three names are overwritten after makeConnection so that only the broken one
// differs.
void tst_SqlConnection::loadFailures()
{
    QFETCH(QString, library);
    QFETCH(QString, entry);
    QFETCH(QString, vendor);
    QFETCH(QString, message);
    auto c = makeConnection(*m_db);
    c->LibraryName = library;
    c->GetDriverFunc = entry;
    c->VendorLib = vendor;
    QCOMPARE(raisedMessage([&] { c->Open(); }), message);
    QVERIFY(!c->Connected());

    // Nothing of the failed attempt sticks: with the right names the same object connects.
    c->LibraryName = clientLibrary();
    c->GetDriverFunc = clientEntryPoint();
    c->VendorLib = clientLibrary();
    c->Open();
    QVERIFY(c->Connected());
}

// The rows cover a Database value that is empty, one made only of blanks (so the value is trimmed
// before the check), and a Database key that is missing.
void tst_SqlConnection::connectionNameMissing_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::newRow("empty") << QStringList{QStringLiteral("Database=")};
    QTest::newRow("blanks") << QStringList{QStringLiteral("Database=   ")};
    QTest::newRow("absent") << QStringList{QStringLiteral("User_Name=SYSDBA")};
}

void tst_SqlConnection::connectionNameMissing()
{
    QFETCH(QStringList, params);
    auto c = makeConnection(*m_db);
    // Params is replaced as a whole, so credentials are gone too; the missing name must still be
    // reported first.
    c->Params = params;
    // Dataset errors elsewhere are prefixed with the dataset's name. This connection error must
    // appear without that prefix.
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS"));
    QCOMPARE(raisedMessage([&] { ds.Open(); }), QStringLiteral("Connection name missing"));
    QVERIFY(!c->Connected());
    QVERIFY(!ds.Active());
}

// The database name is empty and the library does not exist. Open would fail with either of those
// messages if BeforeConnect did not run before both checks. The hook throws, and its own message
// is the one that must surface. Two calls show that a failed attempt is not remembered.
void tst_SqlConnection::beforeConnectRunsFirst()
{
    auto c = makeConnection(*m_db);
    c->Params = QStringList{QStringLiteral("Database=")};
    c->LibraryName = QStringLiteral("libnothere.so");
    int calls = 0;
    c->BeforeConnect = [&calls] {
        ++calls;
        throw EDatabaseError(QStringLiteral("refused by the settings"));
    };
    QCOMPARE(raisedMessage([&] { c->Open(); }), QStringLiteral("refused by the settings"));
    QCOMPARE(raisedMessage([&] { c->Open(); }), QStringLiteral("refused by the settings"));
    QCOMPARE(calls, 2);
    QVERIFY(!c->Connected());

    // Once connected, no further attempt is made, so it does not run again.
    auto ok = makeConnection(*m_db);
    int okCalls = 0;
    ok->BeforeConnect = [&okCalls] { ++okCalls; };
    ok->Open();
    ok->Open();
    QCOMPARE(okCalls, 1);
}

// The key "database" is given in lower case yet replaces the existing Database entry, because keys
// are matched ignoring case. After the failure, the same connection and dataset are retried with
// the real path.
void tst_SqlConnection::failedConnectThenRetry()
{
    auto c = makeConnection(*m_db);
    const QString missing = m_db->filePath() + QStringLiteral(".nothere");
    c->setParamValue(QStringLiteral("database"), missing);
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS"));
    const QString message = raisedMessage([&] { ds.Open(); });
    // The client's own words, with no component name in front.
    QVERIFY2(message.startsWith(QStringLiteral("I/O error during \"open\" operation for file")), qPrintable(message));
    QVERIFY2(message.contains(missing), qPrintable(message));
    QVERIFY(!c->Connected());
    QVERIFY(!ds.Active());

    c->setParamValue(QStringLiteral("Database"), m_db->database());
    ds.Open();
    QVERIFY(c->Connected());
    QVERIFY(ds.Active());
}

// Override cursors need a GUI application object, so the first check makes sure one is running.
// Open must leave no override cursor behind, both when it fails and when it succeeds.
void tst_SqlConnection::hourGlassRestored()
{
    QVERIFY(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    auto bad = makeConnection(*m_db);
    bad->setParamValue(QStringLiteral("Database"), m_db->filePath() + QStringLiteral(".nothere"));
    // Comparing against "no error" proves that Open actually raised an error.
    QVERIFY(raisedMessage([&] { bad->Open(); }) != QStringLiteral("no error"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // This checks the success path of Open after the failure path above.
    auto good = makeConnection(*m_db);
    good->Open();
    QVERIFY(good->Connected());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // The caller's own override cursor is left as it was.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    auto third = makeConnection(*m_db);
    third->Open();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // This pops the caller's cursor so later tests start with no override at all.
    QGuiApplication::restoreOverrideCursor();
}

// All rows connect to the dialect 3 database, so only a recognised SQLDialect=1 entry changes the
// result of 1/2. The " SqlDialect =1" row shows that blanks around the key are trimmed. An empty
// value is not handed over, so the client uses its default.
void tst_SqlConnection::paramNamesIgnoreCase_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("half");
    // In dialect 1 integer division gives a double; in dialect 3 an integer.
    const QString dialect1 = QStringLiteral("0.5000000000000000");
    QTest::newRow("as designed") << QStringList{QStringLiteral("SQLDialect=1")} << dialect1;
    QTest::newRow("upper case") << QStringList{QStringLiteral("SQLDIALECT=1")} << dialect1;
    QTest::newRow("lower case") << QStringList{QStringLiteral("sqldialect=1")} << dialect1;
    QTest::newRow("blank around name") << QStringList{QStringLiteral(" SqlDialect =1")} << dialect1;
    QTest::newRow("empty: client default") << QStringList{QStringLiteral("SQLDialect=")} << QStringLiteral("0");
    QTest::newRow("absent: client default") << QStringList{} << QStringLiteral("0");
}

void tst_SqlConnection::paramNamesIgnoreCase()
{
    QFETCH(QStringList, params);
    QFETCH(QString, half);
    // The extra params are appended after the three fixed entries. The next lines recase the fixed
    // keys.
    auto c = makeConnection(*m_db3, params);
    // The other names are matched the same way.
    c->Params.replaceInStrings(QStringLiteral("Database="), QStringLiteral("DATABASE="));
    c->Params.replaceInStrings(QStringLiteral("User_Name="), QStringLiteral("user_name="));
    // A lower-case lookup finds the entry written as "DATABASE=".
    QCOMPARE(c->paramValue(QStringLiteral("database")), m_db3->database());
    // The cast turns the numeric result into text, so it can be read through the V string field.
    TextQuery q(c.get(), QStringLiteral("SELECT CAST(1/2 AS VARCHAR(20)) AS V FROM RDB$DATABASE"));
    QCOMPARE(q.value(), half);
}

// The value RoleName comes back from CURRENT_ROLE as ROLENAME, and the key is matched ignoring
// case. An empty value, or a role that does not exist, still connects and leaves CURRENT_ROLE as
// NONE.
void tst_SqlConnection::roleName_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("role");
    QTest::newRow("as designed") << QStringLiteral("RoleName=RoleName") << QStringLiteral("ROLENAME");
    QTest::newRow("name in upper case") << QStringLiteral("ROLENAME=RoleName") << QStringLiteral("ROLENAME");
    QTest::newRow("empty: none") << QStringLiteral("RoleName=") << QStringLiteral("NONE");
    QTest::newRow("no such role") << QStringLiteral("RoleName=Outro") << QStringLiteral("NONE");
}

void tst_SqlConnection::roleName()
{
    QFETCH(QString, param);
    QFETCH(QString, role);
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1"), param});
    TextQuery q(c.get(), QStringLiteral("SELECT CURRENT_ROLE AS V FROM RDB$DATABASE"));
    // The text is trimmed so that any padding in CURRENT_ROLE does not affect the comparison.
    QCOMPARE(q.value().trimmed(), role);
}

// Only the word True counts as true, in any letter case and with blanks around it. Every other
// value, such as yes, 1 or T, counts as false. Trim Char true strips the padding of the CHAR(5)
// SIGLA value 'ab'. WaitOnLocks decides the lock timeout: -1 means the transaction waits, 0 means
// it does not.
void tst_SqlConnection::trueFalseRule_data()
{
    QTest::addColumn<QString>("trimChar");
    QTest::addColumn<QString>("waitOnLocks");
    QTest::addColumn<QString>("sigla");
    QTest::addColumn<QString>("lockTimeout");
    QTest::newRow("False, True") << QStringLiteral("False") << QStringLiteral("True") << QStringLiteral("ab   ")
                                 << QStringLiteral("-1");
    QTest::newRow("TRUE, FALSE") << QStringLiteral("TRUE") << QStringLiteral("FALSE") << QStringLiteral("ab")
                                 << QStringLiteral("0");
    QTest::newRow("lower case") << QStringLiteral("true") << QStringLiteral("true") << QStringLiteral("ab")
                                << QStringLiteral("-1");
    QTest::newRow("blanks around") << QStringLiteral("  True ") << QStringLiteral(" tRuE  ") << QStringLiteral("ab")
                                   << QStringLiteral("-1");
    QTest::newRow("yes is not true") << QStringLiteral("yes") << QStringLiteral("yes") << QStringLiteral("ab   ")
                                     << QStringLiteral("0");
    QTest::newRow("1 is not true") << QStringLiteral("1") << QStringLiteral("1") << QStringLiteral("ab   ")
                                   << QStringLiteral("0");
    QTest::newRow("T is not true") << QStringLiteral("T") << QStringLiteral("T") << QStringLiteral("ab   ")
                                   << QStringLiteral("0");
    // Not handed over: the client keeps its defaults (blanks kept, waiting on locks).
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("ab   ") << QStringLiteral("-1");
}

void tst_SqlConnection::trueFalseRule()
{
    QFETCH(QString, trimChar);
    QFETCH(QString, waitOnLocks);
    QFETCH(QString, sigla);
    QFETCH(QString, lockTimeout);
    auto c = makeConnection(*m_db,
                            {QStringLiteral("SQLDialect=1"), QStringLiteral("Trim Char=") + trimChar,
                             QStringLiteral("WaitOnLocks=") + waitOnLocks});
    // Row 1's SIGLA is 'ab' stored in CHAR(5), so without trimming it reads as "ab" followed by
    // three blanks.
    TextQuery fixed(c.get(), QStringLiteral("SELECT SIGLA AS V FROM PESSOAS WHERE ID = 1"));
    QCOMPARE(fixed.value(), sigla);
    // The monitoring table is filtered to the current transaction. Its lock timeout shows which
    // wait setting the connection actually used.
    TextQuery wait(c.get(),
                   QStringLiteral("SELECT CAST(MON$LOCK_TIMEOUT AS VARCHAR(10)) AS V FROM MON$TRANSACTIONS"
                                  " WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"));
    QCOMPARE(wait.value(), lockTimeout);
}

// The key "Interbase TransIsolation" is matched ignoring case. The value must be exactly one of
// the three words readcommited, repeatableread or dirtyread, written in any case. Any other value,
// or no entry at all, falls back to read committed (mode 2).
void tst_SqlConnection::isolationRule_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("mode");
    // MON$ISOLATION_MODE: 1 snapshot (repeatable read), 2 read committed with record versions,
    // 3 read committed without them.
    QTest::newRow("ReadCommited, as designed")
        << QStringLiteral("Interbase TransIsolation=ReadCommited") << QStringLiteral("2");
    QTest::newRow("RepeatableRead") << QStringLiteral("Interbase TransIsolation=RepeatableRead") << QStringLiteral("1");
    QTest::newRow("REPEATABLEREAD, name in lower case")
        << QStringLiteral("interbase transisolation=REPEATABLEREAD") << QStringLiteral("1");
    QTest::newRow("DirtyRead") << QStringLiteral("Interbase TransIsolation=DirtyRead") << QStringLiteral("3");
    QTest::newRow("dirtyread") << QStringLiteral("Interbase TransIsolation=dirtyread") << QStringLiteral("3");
    QTest::newRow("Snapshot is read committed")
        << QStringLiteral("Interbase TransIsolation=Snapshot") << QStringLiteral("2");
    // Only lower-cased, not trimmed: a blank makes it another word.
    QTest::newRow("blanks around") << QStringLiteral("Interbase TransIsolation= RepeatableRead ")
                                   << QStringLiteral("2");
    // An unrelated parameter stands in for the isolation entry, so the row has the same shape as
    // the others.
    QTest::newRow("absent") << QStringLiteral("Trim Char=False") << QStringLiteral("2");
    QTest::newRow("another driver's name")
        << QStringLiteral("Oracle TransIsolation=RepeatableRead") << QStringLiteral("2");
}

void tst_SqlConnection::isolationRule()
{
    QFETCH(QString, param);
    QFETCH(QString, mode);
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1"), param});
    TextQuery q(c.get(),
                QStringLiteral("SELECT CAST(MON$ISOLATION_MODE AS VARCHAR(10)) AS V FROM MON$TRANSACTIONS"
                               " WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"));
    QCOMPARE(q.value(), mode);
}

// Each row gives the dialect, an SQL type and the field kind name that the layer reports for a
// column of that type. DATE maps to TimeStamp in dialect 1 but to Date in dialect 3.
void tst_SqlConnection::columnKinds_data()
{
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("kind");
    QTest::newRow("VARCHAR") << 1 << QStringLiteral("VARCHAR(10)") << QStringLiteral("String");
    QTest::newRow("CHAR") << 1 << QStringLiteral("CHAR(10)") << QStringLiteral("FixedChar");
    QTest::newRow("FLOAT") << 1 << QStringLiteral("FLOAT") << QStringLiteral("Float");
    QTest::newRow("DOUBLE PRECISION") << 1 << QStringLiteral("DOUBLE PRECISION") << QStringLiteral("Float");
    QTest::newRow("SMALLINT") << 1 << QStringLiteral("SMALLINT") << QStringLiteral("Smallint");
    QTest::newRow("INTEGER") << 1 << QStringLiteral("INTEGER") << QStringLiteral("Integer");
    QTest::newRow("NUMERIC(4,2) as SMALLINT") << 1 << QStringLiteral("NUMERIC(4,2)") << QStringLiteral("BCD");
    QTest::newRow("NUMERIC(9,2) as INTEGER") << 1 << QStringLiteral("NUMERIC(9,2)") << QStringLiteral("BCD");
    // Dialect 1 keeps a wider NUMERIC as a double with a scale; it is still a decimal.
    QTest::newRow("NUMERIC(15,2) in dialect 1") << 1 << QStringLiteral("NUMERIC(15,2)") << QStringLiteral("BCD");
    QTest::newRow("DATE in dialect 1") << 1 << QStringLiteral("DATE") << QStringLiteral("TimeStamp");
    QTest::newRow("BLOB") << 1 << QStringLiteral("BLOB SUB_TYPE TEXT") << QStringLiteral("Blob");
    QTest::newRow("BOOLEAN") << 1 << QStringLiteral("BOOLEAN") << QStringLiteral("Boolean");
    QTest::newRow("BIGINT") << 3 << QStringLiteral("BIGINT") << QStringLiteral("Largeint");
    QTest::newRow("NUMERIC(15,2) in dialect 3") << 3 << QStringLiteral("NUMERIC(15,2)") << QStringLiteral("BCD");
    QTest::newRow("DATE in dialect 3") << 3 << QStringLiteral("DATE") << QStringLiteral("Date");
    QTest::newRow("TIME") << 3 << QStringLiteral("TIME") << QStringLiteral("Time");
    QTest::newRow("TIMESTAMP") << 3 << QStringLiteral("TIMESTAMP") << QStringLiteral("TimeStamp");
}

// CAST(NULL AS type) produces a one-row column of the wanted type without needing a table. The
// declared TFloatField is checked against that column's kind when the dataset opens.
void tst_SqlConnection::columnKinds()
{
    QFETCH(int, dialect);
    QFETCH(QString, type);
    QFETCH(QString, kind);
    // Dialect 1 rows use m_db and dialect 3 rows use m_db3, and the SQLDialect parameter matches
    // in each case.
    ThrowawayDatabase &db = dialect == 1 ? *m_db : *m_db3;
    auto c = makeConnection(db, {QStringLiteral("SQLDialect=%1").arg(dialect)});
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT CAST(NULL AS %1) AS ALUGUEL FROM RDB$DATABASE").arg(type));
    // An amount field accepts only "Float" (and "Currency"): the message names every other kind.
    auto *amount = new TFloatField(&ds, QStringLiteral("sqlTovmarALUGUEL"), QStringLiteral("ALUGUEL"));
    amount->setDataSet(&ds);
    const QString message = raisedMessage([&] { ds.Open(); });
    // A compatible column opens normally and holds the NULL value. Any other kind fails before the
    // dataset becomes active, but the connection stays up.
    if (kind == u"Float") {
        QCOMPARE(message, QStringLiteral("no error"));
        QVERIFY(amount->IsNull());
    } else {
        QCOMPARE(message,
                 QStringLiteral("sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: ") + kind);
        QVERIFY(!ds.Active());
        QVERIFY(c->Connected());
    }
}

// The alias proprietario is unquoted and lower case, yet it matches the field named PROPRIETARIO.
// Selected columns with no declared field, such as CODIGO, are allowed. Only a declared field with
// no matching column is an error, and the message names that field.
void tst_SqlConnection::fieldNotFound()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT NOME AS proprietario, ID AS CODIGO FROM PESSOAS"));
    auto *a = new TStringField(&ds, QStringLiteral("sqlTovmarPROPRIETARIO"), QStringLiteral("PROPRIETARIO"), 50);
    a->setDataSet(&ds);
    auto *b = new TStringField(&ds, QStringLiteral("sqlTovmarOBSERVACOES"), QStringLiteral("OBSERVACOES"), 50);
    b->setDataSet(&ds);
    QCOMPARE(raisedMessage([&] { ds.Open(); }), QStringLiteral("sqlTovmar: Field 'OBSERVACOES' not found"));
    QVERIFY(!ds.Active());
    QVERIFY(c->Connected());
}

// Trim Char=False keeps the padding of CHAR(5), and the rows are read in ID order. Row 1 checks
// values, row 2 checks NULL numbers, and row 3 checks NULL text next to a real zero. Two more Next
// calls move past row 4 to the end.
void tst_SqlConnection::readValues()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1"), QStringLiteral("Trim Char=False")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT NOME, SIGLA, VALOR, PESO FROM PESSOAS ORDER BY ID"));
    auto *nome = new TStringField(&ds, QStringLiteral("qryNOME"), QStringLiteral("NOME"), 40);
    nome->setDataSet(&ds);
    auto *sigla = new TStringField(&ds, QStringLiteral("qrySIGLA"), QStringLiteral("SIGLA"), 5);
    sigla->setDataSet(&ds);
    auto *valor = new TFloatField(&ds, QStringLiteral("qryVALOR"), QStringLiteral("VALOR"));
    valor->setDataSet(&ds);
    auto *peso = new TFloatField(&ds, QStringLiteral("qryPESO"), QStringLiteral("PESO"));
    peso->setDataSet(&ds);
    ds.Open();

    QVERIFY(!ds.Eof());
    QCOMPARE(sigla->AsString(), QStringLiteral("ab   "));
    QCOMPARE(valor->AsFloat(), 1234.5);
    QCOMPARE(peso->AsFloat(), 1.25);
    // fieldTextUtf8 writes the field's text into the string as UTF-8. For ASCII text the bytes are
    // the same as the displayed text.
    std::string utf8;
    ds.fieldTextUtf8(sigla, utf8);
    QCOMPARE(utf8, std::string("ab   "));

    ds.Next();
    QVERIFY(valor->IsNull());
    // A NULL float reads as 0.0, so IsNull is the only way to tell it apart from a stored zero.
    QCOMPARE(valor->AsFloat(), 0.0);
    QVERIFY(peso->IsNull());
    QCOMPARE(sigla->AsString(), QStringLiteral("x    "));

    ds.Next();
    QVERIFY(nome->IsNull());
    // A NULL string reads as an empty QString.
    QCOMPARE(nome->AsString(), QString());
    QVERIFY(sigla->IsNull());
    QCOMPARE(valor->AsFloat(), -0.5);
    QVERIFY(!peso->IsNull());
    QCOMPARE(peso->AsFloat(), 0.0);

    ds.Next();
    ds.Next();
    QVERIFY(ds.Eof());
    // The count is 4, matching every row that was read.
    QCOMPARE(ds.RecordCount(), 4);
    ds.Close();
    QVERIFY(!ds.Active());
}

// ServerCharSet is left empty. The filter on NOME skips row 3, so rows 1, 2 and 4 arrive in order.
// BYTES reports the stored length of each name, cast to text so it can be read through a string
// field.
void tst_SqlConnection::windows1252Text()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1"), QStringLiteral("ServerCharSet=")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT NOME, SIGLA, CAST(OCTET_LENGTH(NOME) AS VARCHAR(5)) AS BYTES"
                                     " FROM PESSOAS WHERE NOME IS NOT NULL ORDER BY ID"));
    auto *nome = new TStringField(&ds, QStringLiteral("qryNOME"), QStringLiteral("NOME"), 40);
    nome->setDataSet(&ds);
    auto *sigla = new TStringField(&ds, QStringLiteral("qrySIGLA"), QStringLiteral("SIGLA"), 5);
    sigla->setDataSet(&ds);
    auto *bytes = new TStringField(&ds, QStringLiteral("qryBYTES"), QStringLiteral("BYTES"), 5);
    bytes->setDataSet(&ds);
    ds.Open();

    const QStringList expected{QStringLiteral("José Antônio da Conceição"), QStringLiteral("Müller & Søn – “aspas” €"),
                               QStringLiteral("Œuvre Š ž Ÿ ƒ … ‰")};
    for (const QString &name : expected) {
        QVERIFY(!ds.Eof());
        QCOMPARE(nome->AsString(), name);
        // One byte a character: the text came as the database's Windows-1252, not as UTF-8.
        QCOMPARE(bytes->AsString().toInt(), name.size());
        std::string utf8;
        ds.fieldTextUtf8(nome, utf8);
        QCOMPARE(QString::fromStdString(utf8), name);
        ds.Next();
    }
    QVERIFY(ds.Eof());

    // A literal in the statement's text goes the same way.
    TextQuery q(c.get(), QStringLiteral("SELECT CAST(ID AS VARCHAR(5)) AS V FROM PESSOAS WHERE SIGLA = 'çãõ'"));
    QCOMPARE(q.value(), QStringLiteral("4"));
}

// In dialect 1 a date parameter is a timestamp at midnight. So BETWEEN 01-01 and 01-31 takes rows
// 1 and 2 but not row 3, which is dated 10:00. In the quotes row, ':B' and '::X' are text and not
// markers, so only A exists. DATA > 2024-01-31 midnight matches rows 3 and 4, but row 3's NULL
// NOME fails the <> test, which leaves only row 4.
void tst_SqlConnection::dateParameterInDialect1_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QDate>("a");
    QTest::addColumn<QDate>("b");
    QTest::addColumn<QString>("ids");
    // The rows are dated 2024-01-01, 2024-01-31, 2024-01-31 10:00 and 2024-02-01.
    QTest::newRow("month, last day at midnight")
        << QStringLiteral("DATA BETWEEN :A AND :B") << QDate(2024, 1, 1) << QDate(2024, 1, 31) << QStringLiteral("1,2");
    QTest::newRow("equal is midnight only")
        << QStringLiteral("DATA = :A") << QDate(2024, 1, 31) << QDate() << QStringLiteral("2");
    // The same marker used twice is one parameter, so a single value serves both places.
    QTest::newRow("same marker twice") << QStringLiteral("DATA >= :A AND DATA <= :A") << QDate(2024, 1, 31) << QDate()
                                       << QStringLiteral("2");
    QTest::newRow("marker inside quotes is text") << QStringLiteral("DATA > :A AND ':B' = ':B' AND NOME <> '::X'")
                                                  << QDate(2024, 1, 31) << QDate() << QStringLiteral("4");
    // B is given a date type but no value, so it binds as NULL. The OR is then true on every row,
    // while 1999-01-01 matches none.
    QTest::newRow("null date") << QStringLiteral("DATA = :A OR CAST(:B AS DATE) IS NULL") << QDate(1999, 1, 1)
                               << QDate() << QStringLiteral("1,2,3,4");
}

void tst_SqlConnection::dateParameterInDialect1()
{
    QFETCH(QString, where);
    QFETCH(QDate, a);
    QFETCH(QDate, b);
    QFETCH(QString, ids);
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT CAST(ID AS VARCHAR(5)) AS V FROM PESSOAS WHERE ") + where
                      + QStringLiteral(" ORDER BY ID"));
    ds.ParamByName(QStringLiteral("A")).setAsDate(a);
    // FindParam returns null when the text has no :B marker, unlike ParamByName, which raises an
    // error.
    if (TParam *p = ds.Params().FindParam(QStringLiteral("B"))) {
        if (b.isValid())
            p->setAsDate(b);
        else
            p->setDataType(TFieldType::ftDate);
    }
    auto *v = new TStringField(&ds, QStringLiteral("qryV"), QStringLiteral("V"), 5);
    v->setDataSet(&ds);
    ds.Open();
    QStringList got;
    while (!ds.Eof()) {
        got << v->AsString();
        ds.Next();
    }
    QCOMPARE(got.join(u','), ids);
}

// The message names the first parameter, in marker order, that has no value.
void tst_SqlConnection::parameterWithoutValue_data()
{
    QTest::addColumn<bool>("setFirst");
    QTest::addColumn<QString>("message");
    QTest::newRow("none set") << false << QStringLiteral("sqlTovmar: No value for parameter 'DT_INI'");
    QTest::newRow("second not set") << true << QStringLiteral("sqlTovmar: No value for parameter 'DT_FIM'");
}

void tst_SqlConnection::parameterWithoutValue()
{
    QFETCH(bool, setFirst);
    QFETCH(QString, message);
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS WHERE DATA BETWEEN :DT_INI AND :DT_FIM"));
    if (setFirst)
        ds.ParamByName(QStringLiteral("DT_INI")).setAsDate(QDate(2024, 1, 1));
    QCOMPARE(raisedMessage([&] { ds.Open(); }), message);
    QVERIFY(!ds.Active());
}

// setCommandText builds the parameter list from the markers, in the order they appear. Giving the
// same text again changes nothing. A different text closes the dataset and builds a fresh list, so
// old names and values are lost. The quoted ':NAO' is not a marker.
void tst_SqlConnection::commandTextRebuildsParams()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    const QString text = QStringLiteral("SELECT ID FROM PESSOAS WHERE DATA BETWEEN :DT_INI AND :DT_FIM");
    ds.setCommandText(text);
    QCOMPARE(ds.Params().Count(), 2);
    QCOMPARE(ds.Params()[0].Name(), QStringLiteral("DT_INI"));
    QCOMPARE(ds.Params()[1].Name(), QStringLiteral("DT_FIM"));
    ds.ParamByName(QStringLiteral("DT_INI")).setAsDate(QDate(2024, 1, 1));
    ds.ParamByName(QStringLiteral("DT_FIM")).setAsDate(QDate(2024, 1, 31));
    ds.Open();
    QVERIFY(ds.Active());

    // The same text: still open, values kept.
    ds.setCommandText(text);
    QVERIFY(ds.Active());
    QCOMPARE(ds.ParamByName(QStringLiteral("DT_FIM")).AsDate(), QDate(2024, 1, 31));

    // Another text: closed, parameters made anew from its markers.
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS WHERE DATA = :DIA AND NOME <> ':NAO'"));
    QVERIFY(!ds.Active());
    QCOMPARE(ds.Params().Count(), 1);
    QCOMPARE(ds.Params()[0].Name(), QStringLiteral("DIA"));
    QVERIFY(ds.Params()[0].IsNull());
    // ParamByName raises an error, prefixed with the dataset's name, for a parameter that no
    // longer exists.
    QCOMPARE(raisedMessage([&] { ds.ParamByName(QStringLiteral("DT_INI")); }),
             QStringLiteral("qry: Parameter 'DT_INI' not found"));
}

// A statement that fails to prepare reports the client's own text, with no dataset prefix. The
// connection stays open and the same dataset works again with a new statement.
void tst_SqlConnection::failedQueryKeepsConnection()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("sqlTovmar"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT * FROM REL_QUINTELORA_NAO_EXISTE"));
    const QString message = raisedMessage([&] { ds.Open(); });
    QVERIFY2(message.startsWith(QStringLiteral("Dynamic SQL Error")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("REL_QUINTELORA_NAO_EXISTE")), qPrintable(message));
    QVERIFY(!ds.Active());
    QVERIFY(c->Connected());

    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS"));
    ds.Open();
    QVERIFY(ds.Active());
    QVERIFY(!ds.Eof());
}

// Closing the connection closes every dataset bound to it. A later Open on the dataset reconnects
// implicitly.
void tst_SqlConnection::closingConnectionClosesQueries()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS"));
    ds.Open();
    c->Close();
    QVERIFY(!ds.Active());
    QVERIFY(!c->Connected());

    // Closing the query keeps the connection (KeepConnection), unless told otherwise.
    ds.Open();
    ds.Close();
    QVERIFY(c->Connected());
    // With KeepConnection false, closing the dataset also disconnects the connection. The flag is
    // set back to true so the next step starts from the default.
    c->KeepConnection = false;
    ds.Open();
    ds.Close();
    QVERIFY(!c->Connected());
    c->KeepConnection = true;

    // A freed connection leaves its queries closed and without a connection.
    ds.Open();
    // Destroying the connection detaches it from the dataset, so Open afterwards reports that the
    // connection property is missing.
    c.reset();
    QVERIFY(!ds.Active());
    QCOMPARE(ds.SQLConnection(), nullptr);
    QCOMPARE(raisedMessage([&] { ds.Open(); }), QStringLiteral("qry: Missing SQLConnection property"));
}

// An empty result is at Eof and IsEmpty right after Open. First is still allowed before any Next,
// but once the cursor has moved, going back raises an error.
void tst_SqlConnection::forwardOnly()
{
    auto c = makeConnection(*m_db, {QStringLiteral("SQLDialect=1")});
    TSQLDataSet ds(nullptr, QStringLiteral("qry"));
    ds.setSQLConnection(c.get());
    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS WHERE ID > 99"));
    ds.Open();
    QVERIFY(ds.Eof());
    QVERIFY(ds.IsEmpty());
    ds.Close();

    ds.setCommandText(QStringLiteral("SELECT ID FROM PESSOAS"));
    ds.Open();
    ds.First();
    ds.Next();
    QCOMPARE(raisedMessage([&] { ds.First(); }),
             QStringLiteral("qry: Operation not allowed on a unidirectional dataset"));
}

// Each row pairs a text with its expected encoding. A character outside the code page becomes one
// '?', even the emoji, which takes two UTF-16 units.
void tst_SqlConnection::windows1252Codec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QStringLiteral("PROPRIETARIO 12") << QByteArray("PROPRIETARIO 12");
    QTest::newRow("Portuguese accents") << QStringLiteral("Conceição É à") << QByteArray("Concei\xe7\xe3o \xc9 \xe0");
    QTest::newRow("the bytes Latin-1 lacks") << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")
                                             << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b"
                                                           "\x8c\x8e\x91\x92\x93\x94\x95\x96\x97\x98\x99"
                                                           "\x9a\x9b\x9c\x9e\x9f");
    QTest::newRow("outside the code page") << QStringLiteral("Ā 😀 x") << QByteArray("? ? x");
}

// The round trip is checked only for rows with no '?', because the replacement loses the original
// character. appendUtf8 adds to the string, so the existing prefix must survive.
void tst_SqlConnection::windows1252Codec()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(win1252::fromUnicode(text), bytes);
    if (!bytes.contains('?')) {
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        QCOMPARE(win1252::toUnicode(view), text);
        std::string utf8 = "prefix:";
        win1252::appendUtf8(view, utf8);
        QCOMPARE(utf8, "prefix:" + text.toStdString());
    }
}

// Every one of the 256 byte values must decode to exactly one UTF-16 unit and encode back to the
// same byte. appendUtf8 must agree with toUnicode followed by a UTF-8 conversion.
void tst_SqlConnection::windows1252EveryByte()
{
    for (int b = 0; b < 256; ++b) {
        // char(b) may be negative for values of 128 and above, but the same char is used on both
        // sides of every comparison.
        const char byte = char(b);
        const std::string_view one(&byte, 1);
        const QString decoded = win1252::toUnicode(one);
        QCOMPARE(decoded.size(), 1);
        // Every byte comes back, the five the code page leaves undefined included.
        QCOMPARE(win1252::fromUnicode(decoded), QByteArray(1, byte));
        std::string utf8;
        win1252::appendUtf8(one, utf8);
        QCOMPARE(utf8, decoded.toStdString());
    }
}

// QTEST_MAIN creates the application object and runs the slots in order. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_SqlConnection)
#include "tst_sqlconnection.moc"
