/*
 * Test fixtures for a Firebird database, reached through a server named in the environment, a
 * private server, or an embedded file. ThrowawayDatabase creates a database in a temporary folder
 * with isql-fb and alters it with isql-fb scripts or gfix, each run through runChild. It queries
 * and drops the database in-process through the dbx client. m_valid gates all its work, and
 * m_error keeps the latest failure. Other helpers build the SQL for a report procedure in several
 * shapes, start and stop a private server through fbserver.sh, hold a port open that never
 * answers, and turn a thrown database error into text.
 */
#include "tests/support/firebirdfixture.h"

#include "tests/support/childprocess.h"

#include "platform/dbx/fbclient.h"
#include "platform/db/sysutils.h"
#include "platform/dbx/win1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TOVMAR_SOURCE_DIR_DEFAULT
// Empty means fbserverScript resolves the relative path scripts/fbserver.sh against the current
// directory.
#define TOVMAR_SOURCE_DIR_DEFAULT ""
#endif

namespace testsupport {

using namespace Firebird;

QString clientLibrary()
{
    return QStringLiteral("libfbclient.so.2");
}

QString clientEntryPoint()
{
    return QStringLiteral("fb_get_master_interface");
}

// Needs both variables and a readable, non-empty password file. The password is trimmed, so a
// trailing newline is dropped. Any gap gives no server.
std::optional<FirebirdServer> FirebirdServer::fromEnvironment()
{
    const QString address = qEnvironmentVariable("TOVMAR_TEST_FB_SERVER").trimmed();
    const QString passwordFile = qEnvironmentVariable("TOVMAR_TEST_FB_PASSWORD_FILE").trimmed();
    if (address.isEmpty() || passwordFile.isEmpty())
        return std::nullopt;
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString password = QString::fromUtf8(file.readAll()).trimmed();
    if (password.isEmpty())
        return std::nullopt;
    return FirebirdServer{address, password};
}

// ------------------------------------------------------------------------------ throwaway database

namespace {

// Runs `program` to its end; `output` gets what it wrote, standard output then error.
bool runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, QString &output)
{
    // The deadline is doubled for these tools. output holds the failure line, if any, then
    // standard output, then standard error. Success needs a normal end with exit code 0.
    ChildOptions options;
    options.environment = env;
    options.deadline = 2 * LongWait;
    const ChildResult child = runChild(program, arguments, options);
    output = child.failure.isEmpty() ? QString() : child.failure + u'\n';
    output += QString::fromUtf8(child.output + child.errors);
    return child.succeeded();
}

// Makes an SQL string literal by doubling quotes: O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

} // namespace

// The object is usable only when isql-fb created the database; otherwise m_error tells why and
// every later call does nothing.
ThrowawayDatabase::ThrowawayDatabase(const std::optional<FirebirdServer> &server, int dialect)
    : m_server(server)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    m_file = m_dir.filePath(QStringLiteral("test.fdb"));
    const QString script = QStringLiteral("SET SQL DIALECT %1;\n"
                                          "CREATE DATABASE %2 PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n"
                                          "COMMIT;\n")
                               .arg(dialect)
                               .arg(quoted(database()));
    m_valid = runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")},
                      win1252::fromUnicode(script));
}

ThrowawayDatabase::~ThrowawayDatabase()
{
    drop();
}

QString ThrowawayDatabase::database() const
{
    return m_server ? m_server->address + u':' + m_file : m_file;
}

bool ThrowawayDatabase::runTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, which only this user can read, and never on
    // a command line.
    env.insert(QStringLiteral("ISC_USER"), userName());
    // The removal keeps an inherited ISC_PASSWORD from reaching an embedded connection.
    if (m_server)
        env.insert(QStringLiteral("ISC_PASSWORD"), m_server->password);
    else
        env.remove(QStringLiteral("ISC_PASSWORD"));
    // isql-fb reads its standard input through a line editor that drops every byte that is not
    // valid in the locale's encoding, which would eat the Windows-1252 accents; a script file
    // is read as it is.
    QStringList args = arguments;
    QFile script(m_dir.filePath(QStringLiteral("script.sql")));
    // Empty input writes no file and passes no -i, as for gfix. The file is removed after the run
    // either way.
    if (!input.isEmpty()) {
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(input) != input.size()) {
            m_error = QStringLiteral("cannot write ") + script.fileName();
            return false;
        }
        script.close();
        args << QStringLiteral("-i") << script.fileName();
    }
    QString output;
    const bool ok = runProgram(program, args, env, output);
    script.remove();
    if (!ok) {
        // The message carries the program name and everything the tool wrote, for the test's
        // failure report.
        m_error = program + QStringLiteral(" failed: ") + output;
        return false;
    }
    return true;
}

bool ThrowawayDatabase::runScript(const QString &script, int dialect)
{
    // Wraps the script in its dialect, a CONNECT to this database and a final COMMIT.
    if (!m_valid)
        return false;
    // The script is UTF-8 text; the database's connection has no character set, so it gets
    // the database's own single bytes.
    const QString full =
        QStringLiteral("SET SQL DIALECT %1;\nCONNECT %2;\n%3\nCOMMIT;\n").arg(dialect).arg(quoted(database()), script);
    return runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")}, win1252::fromUnicode(full));
}

bool ThrowawayDatabase::setDialect(int dialect)
{
    if (!m_valid)
        return false;
    // Changes the dialect of the existing file; the tool reads no input.
    return runTool(QStringLiteral("gfix"), {QStringLiteral("-sql_dialect"), QString::number(dialect), database()},
                   QByteArray());
}

namespace {

// The DPB carries the user, the password only when there is one, and the dialect. Status is
// checked after each step.
dbx::Attachment attach(const ThrowawayDatabase &db, dbx::Status &st, int dialect)
{
    const dbx::Client &client = dbx::loadClient(clientLibrary(), clientEntryPoint(), clientLibrary());
    dbx::Xpb dpb(IXpbBuilder::DPB, st);
    const QByteArray user = db.userName().toUtf8();
    dpb->insertBytes(st.get(), isc_dpb_user_name, user.constData(), unsigned(user.size()));
    st.check();
    if (!db.password().isEmpty()) {
        const QByteArray password = db.password().toUtf8();
        dpb->insertBytes(st.get(), isc_dpb_password, password.constData(), unsigned(password.size()));
        st.check();
    }
    dpb->insertInt(st.get(), isc_dpb_sql_dialect, dialect);
    st.check();
    const unsigned length = dpb->getBufferLength(st.get());
    const unsigned char *buffer = dpb->getBuffer(st.get());
    st.check();
    const QByteArray target = db.database().toLocal8Bit();
    dbx::Attachment att(client.dispatcher->attachDatabase(st.get(), target.constData(), length, buffer));
    st.check();
    return att;
}

} // namespace

void ThrowawayDatabase::execute(const QStringList &statements, int dialect)
{
    dbx::loadClient(clientLibrary(), clientEntryPoint(), clientLibrary());
    dbx::Status st;
    dbx::Attachment att = attach(*this, st, dialect);
    for (const QString &statement : statements) {
        // Each statement runs and commits in its own transaction, so one statement sees what the
        // earlier ones committed.
        dbx::Transaction tra(att->startTransaction(st.get(), 0, nullptr));
        st.check();
        const QByteArray sql = win1252::fromUnicode(statement);
        att->execute(st.get(), tra.get(), unsigned(sql.size()), sql.constData(), unsigned(dialect), nullptr, nullptr,
                     nullptr, nullptr);
        st.check();
        tra->commit(st.get());
        st.check();
        // take() follows only a successful commit.
        tra.take();
    }
    att.finish(st);
}

// Returns the first column of the first row; NULL gives 0.
qint64 ThrowawayDatabase::scalar(const QString &select, int dialect)
{
    dbx::loadClient(clientLibrary(), clientEntryPoint(), clientLibrary());
    dbx::Status st;
    dbx::Attachment att = attach(*this, st, dialect);
    dbx::Transaction tra(att->startTransaction(st.get(), 0, nullptr));
    st.check();
    const QByteArray sql = win1252::fromUnicode(select);
    dbx::Statement stmt(att->prepare(st.get(), tra.get(), unsigned(sql.size()), sql.constData(), unsigned(dialect),
                                     IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    dbx::Metadata declared(stmt->getOutputMetadata(st.get()));
    st.check();
    // Whatever the column's type, the server hands it over as a 64-bit integer.
    dbx::Ref<IMetadataBuilder> builder(declared->getBuilder(st.get()));
    st.check();
    // The output message is rewritten to one nullable 64-bit integer with scale 0, the odd type
    // code marking it nullable, so the row buffer has a fixed layout.
    builder->setType(st.get(), 0, SQL_INT64 + 1);
    builder->setScale(st.get(), 0, 0);
    builder->setLength(st.get(), 0, sizeof(qint64));
    st.check();
    dbx::Metadata wanted(builder->getMetadata(st.get()));
    st.check();
    // Buffer size and both offsets come from the rewritten metadata, not the declared one.
    std::vector<unsigned char> row(wanted->getMessageLength(st.get()));
    const unsigned offset = wanted->getOffset(st.get(), 0);
    const unsigned nullOffset = wanted->getNullOffset(st.get(), 0);
    st.check();
    stmt->execute(st.get(), tra.get(), nullptr, nullptr, wanted.get(), row.data());
    st.check();
    short isNull = 0;
    // The null flag is a short; memcpy reads it and the value without assuming alignment.
    std::memcpy(&isNull, row.data() + nullOffset, sizeof isNull);
    qint64 value = 0;
    if (!isNull)
        std::memcpy(&value, row.data() + offset, sizeof value);
    stmt.finish(st);
    tra.reset();
    att.finish(st);
    return value;
}

// Runs at most once, since m_valid is cleared first. When the client is already loaded it drops
// through an attachment from this process; a failed drop returns too, without the tool. Only a
// thrown exception falls through to isql-fb, and only with a server.
void ThrowawayDatabase::drop() noexcept
{
    if (!m_valid)
        return;
    m_valid = false;
    try {
        if (dbx::clientReady()) {
            // The engine in this process may still know the file: drop it from here.
            dbx::Status st;
            // Dialect 1 is used only to attach for the drop.
            dbx::Attachment att = attach(*this, st, 1);
            att->dropDatabase(st.get());
            if (!st.failed())
                att.take();
            return;
        }
    } catch (...) {
        // Fall back to the tool, then to deleting the folder.
    }
    if (m_server) {
        const QString script = QStringLiteral("CONNECT %1;\nDROP DATABASE;\n").arg(quoted(database()));
        runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, win1252::fromUnicode(script));
    }
    // An embedded file goes with the temporary folder.
}

// ------------------------------------------------------------------------------- report procedure

namespace {

// A lower-case shape gives a quoted lower-case name such as "proprietario"; otherwise the name
// stays upper case and unquoted.
QString name(const ProcedureShape &shape, const char *column)
{
    const QString n = QString::fromLatin1(column);
    return shape.lowerCase ? u'"' + n.toLower() + u'"' : n;
}

QString amountType(ProcedureShape::Amount a)
{
    switch (a) {
    case ProcedureShape::Amount::Double:
        return QStringLiteral("DOUBLE PRECISION");
    case ProcedureShape::Amount::Integer:
        return QStringLiteral("INTEGER");
    case ProcedureShape::Amount::Numeric15_2:
        return QStringLiteral("NUMERIC(15,2)");
    case ProcedureShape::Amount::Numeric9_2:
        return QStringLiteral("NUMERIC(9,2)");
    }
    // An unknown enum value gives an empty type.
    return QString();
}

QString textLiteral(const std::optional<QString> &v)
{
    return v ? quoted(*v) : QStringLiteral("NULL");
}

QString numberLiteral(const std::optional<double> &v)
{
    // Seventeen significant digits let a double read back unchanged: 0.1 is written
    // 0.10000000000000001.
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("NULL");
}

} // namespace

// Outputs are the six fixed columns, then OBSERVACOES, SITUACAO and CODIGO as the shape asks, and
// reversed flips the whole list. Each run adds one to G_RUNS, which reportRuns reads.
QString reportProcedure(const ProcedureShape &shape)
{
    struct Out {
        const char *column;
        QString type;
    };
    std::vector<Out> outs{
        {"PROPRIETARIO", QStringLiteral("VARCHAR(%1)").arg(shape.proprietarioLength)},
        {"IMOVEL", QStringLiteral("VARCHAR(90)")},
        {"INQUILINO", QStringLiteral("VARCHAR(50)")},
        {"ALUGUEL", amountType(shape.aluguel)},
        {"TAXA_ADM", QStringLiteral("DOUBLE PRECISION")},
        {"OUTROS", QStringLiteral("DOUBLE PRECISION")},
    };
    if (shape.observacoes)
        outs.push_back({"OBSERVACOES", QStringLiteral("VARCHAR(50)")});
    switch (shape.situacao) {
    case ProcedureShape::Situacao::Varchar:
        outs.push_back({"SITUACAO", QStringLiteral("VARCHAR(20)")});
        break;
    case ProcedureShape::Situacao::Fixed:
        outs.push_back({"SITUACAO", QStringLiteral("CHAR(20)")});
        break;
    case ProcedureShape::Situacao::Integer:
        outs.push_back({"SITUACAO", QStringLiteral("INTEGER")});
        break;
    case ProcedureShape::Situacao::Missing:
        break;
    }
    if (shape.codigo)
        outs.push_back({"CODIGO", QStringLiteral("INTEGER")});
    if (shape.reversed)
        std::reverse(outs.begin(), outs.end());

    // The SELECT always names the table's upper-case columns, while RETURNS and INTO use the
    // shape's names; the three lists stay aligned by position.
    QStringList returns, columns, into;
    for (const Out &o : outs) {
        returns << name(shape, o.column) + u' ' + o.type;
        columns << QString::fromLatin1(o.column);
        into << u':' + name(shape, o.column);
    }
    return QStringLiteral("CREATE OR ALTER PROCEDURE REL_QUINTELORA (DT_INI TIMESTAMP, DT_FIM TIMESTAMP)\n"
                          "RETURNS (%1)\n"
                          "AS\n"
                          "DECLARE VARIABLE RUNS INTEGER;\n"
                          "BEGIN\n"
                          "  RUNS = GEN_ID(G_RUNS, 1);\n"
                          "  FOR SELECT %2 FROM CONTRATOS_TESTE\n"
                          "      WHERE DATA BETWEEN :DT_INI AND :DT_FIM ORDER BY ORDEM%4\n"
                          "      INTO %3\n"
                          "  DO SUSPEND;\n"
                          "END")
        .arg(returns.join(QStringLiteral(", ")), columns.join(QStringLiteral(", ")), into.join(QStringLiteral(", ")),
             shape.newestFirst ? QStringLiteral(" DESC") : QString());
}

QString dropReportProcedure()
{
    return QStringLiteral("DROP PROCEDURE REL_QUINTELORA");
}

QString reportSchemaScript(const ProcedureShape &shape)
{
    // The table's types are fixed whatever the shape, so the procedure's outputs may differ from
    // them. SET TERM keeps the procedure body's semicolons from ending the statement in isql.
    return QStringLiteral("CREATE TABLE CONTRATOS_TESTE (\n"
                          "  ORDEM INTEGER NOT NULL,\n"
                          "  DATA TIMESTAMP NOT NULL,\n"
                          "  PROPRIETARIO VARCHAR(60),\n"
                          "  IMOVEL VARCHAR(90),\n"
                          "  INQUILINO VARCHAR(50),\n"
                          "  ALUGUEL DOUBLE PRECISION,\n"
                          "  TAXA_ADM DOUBLE PRECISION,\n"
                          "  OUTROS DOUBLE PRECISION,\n"
                          "  OBSERVACOES VARCHAR(50),\n"
                          "  SITUACAO VARCHAR(20),\n"
                          "  CODIGO INTEGER);\n"
                          "CREATE GENERATOR G_RUNS;\n"
                          "COMMIT;\n"
                          "SET TERM ^ ;\n"
                          "%1^\n"
                          "SET TERM ; ^\n"
                          "COMMIT;\n")
        .arg(reportProcedure(shape));
}

// ORDEM counts from 1 in vector order, so ORDER BY ORDEM returns rows as given, or reversed when
// newestFirst.
QString reportRowsScript(const std::vector<ReportRow> &rows)
{
    QString script;
    int order = 0;
    for (const ReportRow &r : rows) {
        script += QStringLiteral("INSERT INTO CONTRATOS_TESTE (ORDEM, DATA, PROPRIETARIO, IMOVEL, INQUILINO, ALUGUEL, "
                                 "TAXA_ADM, OUTROS, OBSERVACOES, SITUACAO, CODIGO) VALUES (%1, '%2', ")
                      .arg(++order)
                      .arg(r.date.toString(Qt::ISODate));
        script += QStringList{textLiteral(r.proprietario), textLiteral(r.imovel),    textLiteral(r.inquilino),
                              numberLiteral(r.aluguel),    numberLiteral(r.taxaAdm), numberLiteral(r.outros),
                              textLiteral(r.observacoes),  textLiteral(r.situacao),  QString::number(r.codigo)}
                      .join(QStringLiteral(", "));
        script += QStringLiteral(");\n");
    }
    script += QStringLiteral("COMMIT;\n");
    return script;
}

qint64 reportRuns(ThrowawayDatabase &db)
{
    // A step of 0 reads the generator without moving it.
    return db.scalar(QStringLiteral("SELECT GEN_ID(G_RUNS, 0) FROM RDB$DATABASE"));
}

// ----------------------------------------------------------------------------------------- server

QString fbserverScript()
{
    // The environment variable wins over the built-in default.
    QString source = qEnvironmentVariable("TOVMAR_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(TOVMAR_SOURCE_DIR_DEFAULT);
    return QDir(source).filePath(QStringLiteral("scripts/fbserver.sh"));
}

PrivateServer::PrivateServer() = default;

PrivateServer::~PrivateServer()
{
    // m_everStarted is set only when a start succeeds while searching for a port.
    if (m_everStarted)
        stop();
}

// The server's state lives in a state folder inside m_dir.
bool PrivateServer::run(const QString &command)
{
    QString output;
    if (!runProgram(QStringLiteral("bash"),
                    {fbserverScript(), QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--state"),
                     m_dir.filePath(QStringLiteral("state")), command},
                    QProcessEnvironment::systemEnvironment(), output)) {
        m_error = QStringLiteral("fbserver.sh %1 failed: ").arg(command) + output;
        return false;
    }
    return true;
}

bool PrivateServer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A preset port gets one start attempt and no password read.
    if (m_port != 0)
        return run(QStringLiteral("start"));
    // A port of our own: spread by process id, and step on when one is taken.
    const int base = 3100 + int(QCoreApplication::applicationPid() % 400) * 4;
    for (int i = 0; i < 12; ++i) {
        m_port = base + i;
        if (run(QStringLiteral("start"))) {
            m_everStarted = true;
            // The password is read from the state folder passed to the script.
            QFile file(m_dir.filePath(QStringLiteral("state/sysdba.password")));
            if (!file.open(QIODevice::ReadOnly)) {
                m_error = QStringLiteral("no password file");
                return false;
            }
            m_password = QString::fromUtf8(file.readAll()).trimmed();
            return true;
        }
    }
    // Port 0 makes stop() do nothing.
    m_port = 0;
    return false;
}

bool PrivateServer::stop()
{
    if (m_port == 0)
        return true;
    return run(QStringLiteral("stop"));
}

FirebirdServer PrivateServer::server() const
{
    return FirebirdServer{QStringLiteral("127.0.0.1/%1").arg(m_port), m_password};
}

SilentListener::SilentListener()
{
    // The thread starts only when socket, pipe, bind, listen and getsockname all succeed; port 0
    // lets the kernel choose, and getsockname reads which.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_socket, 16) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

SilentListener::~SilentListener()
{
    // One byte on the pipe wakes the blocked poll so the thread can end before join.
    if (m_thread.joinable()) {
        const char byte = 0;
        while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    for (int fd : {m_socket, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Accepts connections and keeps them open without reading or writing, so a client waits on them;
// the accepted descriptors are closed only once the wake pipe is readable or poll fails.
void SilentListener::run()
{
    std::vector<int> taken;
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Stopping is checked before accepting, so a connection pending at that moment is not
        // accepted.
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                taken.push_back(fd);
                ++m_accepted;
            }
        }
    }
    for (int fd : taken)
        ::close(fd);
}

// A database error gives its message as it stands; another Exception is prefixed with its class
// name. whenNone comes back when nothing is thrown, and any other exception passes through.
// EDatabaseError is caught before Exception.
QString raisedMessage(const std::function<void()> &f, const QString &whenNone)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.message();
    } catch (const Exception &e) {
        return QStringLiteral("unexpected %1: %2").arg(QString::fromLatin1(e.className()), e.message());
    }
    return whenNone;
}

} // namespace testsupport
