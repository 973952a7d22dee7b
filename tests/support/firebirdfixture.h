#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Test fixtures for everything that talks to Firebird: throwaway databases (an embedded file in a
// temporary folder, or the same on the test server), the report procedure in the shapes the
// tests need, and private server instances that a test may stop and start.
namespace testsupport {

// The Firebird library names the program's connection uses.
QString clientLibrary();
QString clientEntryPoint();

// The test server the environment names (TOVMAR_TEST_FB_SERVER, TOVMAR_TEST_FB_PASSWORD_FILE).
struct FirebirdServer {
    QString address;  // "127.0.0.1/3051"
    QString password; // SYSDBA's

    // nullopt when the environment names no server; tests then skip their server cases.
    static std::optional<FirebirdServer> fromEnvironment();
};

// The message a server test skips with when there is no server.
inline const char *noServerMessage()
{
    return "no test server: set TOVMAR_TEST_FB_SERVER and TOVMAR_TEST_FB_PASSWORD_FILE (scripts/fbserver.sh env)";
}

// A database that exists for the life of the object: created by isql-fb in SQL dialect
// `dialect` with character set WIN1252, dropped and deleted when the object dies.
class ThrowawayDatabase
{
public:
    // An embedded database file; `server` given: the same file made and served by that server.
    explicit ThrowawayDatabase(const std::optional<FirebirdServer> &server = std::nullopt, int dialect = 1);
    ~ThrowawayDatabase();
    ThrowawayDatabase(const ThrowawayDatabase &) = delete;
    ThrowawayDatabase &operator=(const ThrowawayDatabase &) = delete;

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }

    // What the connection's Database parameter takes: the file, or "host/port:file".
    QString database() const;
    QString filePath() const { return m_file; }
    QString userName() const { return QStringLiteral("SYSDBA"); }
    // Empty for an embedded database.
    QString password() const { return m_server ? m_server->password : QString(); }
    bool onServer() const { return m_server.has_value(); }

    // Runs a UTF-8 script through isql-fb in SQL dialect `dialect`, as Windows-1252 bytes. Only while this process
    // holds no attachment to an embedded database: the embedded engine locks its file.
    // Returns false and sets errorString() on failure.
    bool runScript(const QString &script, int dialect = 1);
    // Changes the database's SQL dialect with gfix (same restriction as runScript).
    bool setDialect(int dialect);

    // Runs statements inside this process, each committed on its own; the code under test may
    // hold the database at the same time. Raises EDatabaseError with the client's message.
    void execute(const QStringList &statements, int dialect = 1);
    void execute(const QString &statement, int dialect = 1) { execute(QStringList{statement}, dialect); }
    // The first column of the first row, as an integer (in-process, as execute).
    qint64 scalar(const QString &select, int dialect = 1);

private:
    bool runTool(const QString &program, const QStringList &arguments, const QByteArray &input);
    void drop() noexcept;

    std::optional<FirebirdServer> m_server;
    QTemporaryDir m_dir;
    QString m_file;
    QString m_error;
    bool m_valid = false;
};

// ------------------------------------------------------------------------------- report procedure

// One contract row of the report's test table.
struct ReportRow {
    QDate date;
    std::optional<QString> proprietario, imovel, inquilino;
    std::optional<double> aluguel, taxaAdm, outros;
    std::optional<QString> observacoes, situacao;
    int codigo = 0;
};

// How REL_QUINTELORA answers.
struct ProcedureShape {
    enum class Amount { Double, Integer, Numeric15_2, Numeric9_2 };
    bool lowerCase = false;  // column names in lower case: only when the schema is made in dialect 3
    bool codigo = false;     // a further CODIGO column
    bool observacoes = true; // false: no OBSERVACOES column
    Amount aluguel = Amount::Double;
    int proprietarioLength = 50; // the declared length of PROPRIETARIO
    enum class Situacao { Varchar, Fixed, Integer, Missing };
    Situacao situacao = Situacao::Varchar; // SITUACAO as VARCHAR(20), CHAR(20), INTEGER, or no such column
    bool reversed = false;                 // the output columns declared in the reverse order
    bool newestFirst = false;              // rows in the reverse order: the same columns, another body
};

// The test table (CONTRATOS_TESTE), the run counter (generator G_RUNS) and the procedure, as
// isql-fb script text. Written so that it means the same in dialect 1 and dialect 3.
QString reportSchemaScript(const ProcedureShape &shape = {});
// Inserts for `rows`, in their order (the procedure returns them in that order).
QString reportRowsScript(const std::vector<ReportRow> &rows);
// The CREATE OR ALTER PROCEDURE statement for `shape` (no terminator), for execute().
QString reportProcedure(const ProcedureShape &shape);
// DROP PROCEDURE REL_QUINTELORA, for execute().
QString dropReportProcedure();
// How many times REL_QUINTELORA has run.
qint64 reportRuns(ThrowawayDatabase &db);

// ----------------------------------------------------------------------------------------- server

// A Firebird server of the test's own, started through scripts/fbserver.sh on a free port with
// its state in a temporary folder, and stopped when the object dies. Lets a test take a server
// down and bring it back without disturbing the shared test server.
class PrivateServer
{
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool start();
    bool stop();
    QString errorString() const { return m_error; }
    // Valid after the first successful start; the password stays the same across restarts.
    FirebirdServer server() const;
    int port() const { return m_port; }

private:
    bool run(const QString &command);

    QTemporaryDir m_dir;
    int m_port = 0;
    QString m_password;
    QString m_error;
    bool m_everStarted = false;
};

// A server that takes every connection on loopback and then never says a word, as a Firebird
// server does that has been stopped (SIGSTOP) or whose host has gone quiet. Connections stay
// open until the object dies.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool isValid() const { return m_port != 0; }
    int port() const { return m_port; }
    // Connections taken so far.
    int accepted() const { return m_accepted.load(); }

private:
    void run();

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// The script that starts and stops test servers.
QString fbserverScript();

// The message of the EDatabaseError that `f` raises; `whenNone` when it raises none. Any other
// error is named with its class, so a test sees the wrong kind of failure for what it is.
QString raisedMessage(const std::function<void()> &f, const QString &whenNone = QStringLiteral("no error"));

} // namespace testsupport
