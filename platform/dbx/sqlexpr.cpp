#include "platform/dbx/sqlexpr.h"

#include "platform/dbx/fbclient.h"
#include "platform/dbx/win1252.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Firebird;

namespace {

// Character set ids of the client's metadata that carry UTF-8 bytes; every other text is the
// database's single-byte Windows-1252.
constexpr unsigned kCharSetUnicodeFss = 3;
constexpr unsigned kCharSetUtf8 = 4;

bool isUtf8CharSet(unsigned charSet)
{
    return charSet == kCharSetUnicodeFss || charSet == kCharSetUtf8;
}

bool isUtf8CharSetName(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    return n == u"UTF8" || n == u"UNICODE_FSS";
}

bool paramIsTrue(const QString &value)
{
    return value.trimmed().toUpper() == u"TRUE";
}

// Shows the busy pointer while a connection is being made, and takes it back on every way out.
class HourGlass
{
public:
    explicit HourGlass(bool wanted)
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (wanted && app && QThread::currentThread() == app->thread()) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            m_shown = true;
        }
    }
    ~HourGlass()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    HourGlass(const HourGlass &) = delete;
    HourGlass &operator=(const HourGlass &) = delete;

private:
    bool m_shown = false;
};

QByteArray encodeText(QStringView text, bool utf8)
{
    return utf8 ? text.toUtf8() : win1252::fromUnicode(text);
}

// One column of the open result, with everything needed to read it straight from the buffer.
struct Column {
    unsigned type = 0; // SQL_* without the nullable bit
    int scale = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    bool utf8 = false;
    bool trimBlanks = false;
};

TFieldType fieldTypeOf(unsigned type, int scale, int subType)
{
    switch (type) {
    case SQL_VARYING:
        return TFieldType::ftString;
    case SQL_TEXT:
        return TFieldType::ftFixedChar;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // A dialect-1 NUMERIC wider than nine digits is kept as a double with a scale: it is
        // still a fixed-point decimal by declaration, and an amount field must refuse it.
        return scale < 0 ? TFieldType::ftBCD : TFieldType::ftFloat;
    case SQL_SHORT:
        return (scale < 0 || subType > 0) ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case SQL_LONG:
        return (scale < 0 || subType > 0) ? TFieldType::ftBCD : TFieldType::ftInteger;
    case SQL_INT64:
        return (scale < 0 || subType > 0) ? TFieldType::ftBCD : TFieldType::ftLargeint;
    case SQL_TYPE_DATE:
        return TFieldType::ftDate;
    case SQL_TYPE_TIME:
        return TFieldType::ftTime;
    case SQL_TIMESTAMP:
        return TFieldType::ftTimeStamp;
    case SQL_BLOB:
        return TFieldType::ftBlob;
    case SQL_BOOLEAN:
        return TFieldType::ftBoolean;
    default:
        return TFieldType::ftUnknown;
    }
}

template <class T>
T readAt(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void writeAt(unsigned char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

double pow10(int exponent)
{
    return std::pow(10.0, exponent);
}

QString scaledText(qint64 value, int scale)
{
    if (scale >= 0)
        return QString::number(value) + QString(scale, u'0');
    const bool negative = value < 0;
    // Work with the magnitude as unsigned so that the smallest value does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    const int decimals = -scale;
    if (digits.size() <= decimals)
        digits = QString(decimals - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

QDate dateOf(IUtil *util, ISC_DATE date)
{
    unsigned y = 0, m = 0, d = 0;
    util->decodeDate(date, &y, &m, &d);
    return QDate(int(y), int(m), int(d));
}

QTime timeOf(IUtil *util, ISC_TIME time)
{
    unsigned h = 0, m = 0, s = 0, f = 0;
    util->decodeTime(time, &h, &m, &s, &f);
    return QTime(int(h), int(m), int(s), int(f / 10));
}

} // namespace

// ===================================================================================== connection

struct TSQLConnection::Impl {
    dbx::Attachment attachment;
    unsigned dialect = 3;
    std::vector<unsigned char> tpb;
    bool trimChar = false;
    bool utf8 = false;
    // An attachment goes on describing a procedure, and shaping its rows, as it first loaded
    // it, even once another attachment has altered or dropped it. So every procedure this
    // attachment has run is kept with its committed definition as it stood then; when the
    // definition has moved on, only a new attachment sees the procedure as it now is.
    std::vector<std::pair<QByteArray, QByteArray>> procedures;
    // Reads a procedure's committed definition; prepared once per attachment.
    dbx::Statement definitionQuery;
    dbx::Metadata definitionIn;
    dbx::Metadata definitionOut;
    // Datasets that name this connection, in the order they did so.
    std::vector<TSQLDataSet *> users;

    // Everything tied to the attachment goes with it, before it.
    void replaceAttachment(dbx::Attachment next) noexcept;
};

TSQLConnection::TSQLConnection(TComponent *owner, const QString &name)
    : TComponent(owner, name)
    , m_impl(std::make_unique<Impl>())
{
}

TSQLConnection::~TSQLConnection()
{
    disconnect();
    for (TSQLDataSet *ds : m_impl->users)
        ds->m_connection = nullptr;
}

QString TSQLConnection::paramValue(const QString &name) const
{
    for (const QString &line : Params) {
        const qsizetype eq = line.indexOf(u'=');
        const QStringView key = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (key.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return QString();
}

void TSQLConnection::setParamValue(const QString &name, const QString &value)
{
    for (QString &line : Params) {
        const qsizetype eq = line.indexOf(u'=');
        const QStringView key = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (key.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = key.toString() + u'=' + value;
            return;
        }
    }
    Params << name + u'=' + value;
}

bool TSQLConnection::Connected() const
{
    return bool(m_impl->attachment);
}

void TSQLConnection::setConnected(bool connected)
{
    if (connected)
        connect();
    else
        disconnect();
}

int TSQLConnection::libraryLoads()
{
    return dbx::clientLoaded() ? 1 : 0;
}

namespace {

// Makes the attachment from the connection's parameters as they are now and takes over the
// settings that govern its transactions and texts. A failure leaves `impl` as it was.
void attach(const TSQLConnection &c, TSQLConnection::Impl &impl)
{
    const dbx::Client &client = dbx::loadClient(c.LibraryName, c.GetDriverFunc, c.VendorLib);

    // Only what is set is handed over; the client keeps its own default for the rest.
    auto given = [&c](const char *name) {
        const QString v = c.paramValue(QString::fromLatin1(name));
        return v.trimmed().isEmpty() ? QString() : v;
    };
    const QString database = c.paramValue(QStringLiteral("Database"));
    const QString role = given("RoleName");
    const QString user = given("User_Name");
    const QString password = given("Password");
    const QString charSet = given("ServerCharSet");
    const QString dialectText = given("SQLDialect");
    const QString waitOnLocks = given("WaitOnLocks");
    const QString trimChar = given("Trim Char");
    const QString isolation = c.paramValue(c.DriverName + QStringLiteral(" TransIsolation"));

    bool dialectOk = false;
    const int dialect = dialectText.trimmed().toInt(&dialectOk);
    const bool utf8 = !charSet.isEmpty() && isUtf8CharSetName(charSet);

    dbx::Status status;
    dbx::Xpb dpb(IXpbBuilder::DPB, status);
    auto putText = [&](unsigned char tag, const QByteArray &bytes) {
        dpb->insertBytes(status.get(), tag, bytes.constData(), unsigned(bytes.size()));
        status.check();
    };
    if (!role.isEmpty())
        putText(isc_dpb_sql_role_name, encodeText(role, utf8));
    if (!user.isEmpty())
        putText(isc_dpb_user_name, user.toUtf8());
    if (!password.isEmpty())
        putText(isc_dpb_password, password.toUtf8());
    if (!charSet.isEmpty())
        putText(isc_dpb_lc_ctype, charSet.trimmed().toLatin1());
    if (dialectOk) {
        dpb->insertInt(status.get(), isc_dpb_sql_dialect, dialect);
        status.check();
    }
    if (c.connectTimeout() > 0) {
        dpb->insertInt(status.get(), isc_dpb_connect_timeout, c.connectTimeout());
        status.check();
    }
    const unsigned length = dpb->getBufferLength(status.get());
    status.check();
    const unsigned char *buffer = dpb->getBuffer(status.get());
    status.check();

    // The path goes to the client untouched: a plain file opens the embedded engine in this
    // process, "host:path" or "host/port:path" reaches a server.
    const QByteArray target = database.toLocal8Bit();
    dbx::Attachment attachment(client.dispatcher->attachDatabase(status.get(), target.constData(), length, buffer));
    status.check();

    // Read committed with record versions unless the isolation parameter says otherwise. The
    // month's query only reads; writing stays allowed for what a procedure does on its own.
    std::vector<unsigned char> tpb{isc_tpb_version3, isc_tpb_write};
    const QString level = isolation.toLower();
    if (level == u"repeatableread") {
        tpb.push_back(isc_tpb_concurrency);
    } else if (level == u"dirtyread") {
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_no_rec_version);
    } else {
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
    }
    // Not given: the client's own default, which is to wait.
    tpb.push_back(waitOnLocks.isEmpty() || paramIsTrue(waitOnLocks) ? isc_tpb_wait : isc_tpb_nowait);

    impl.tpb = std::move(tpb);
    impl.dialect = dialectOk ? unsigned(dialect) : 3u;
    impl.trimChar = paramIsTrue(trimChar);
    impl.utf8 = utf8;
    impl.replaceAttachment(std::move(attachment));
}

} // namespace

void TSQLConnection::connect()
{
    if (m_impl->attachment)
        return;
    if (BeforeConnect)
        BeforeConnect();

    if (DriverName.isEmpty())
        DatabaseError(QStringLiteral("Missing driver name"));
    if (LibraryName.isEmpty())
        DatabaseError(QStringLiteral("Missing driver library name"));
    if (VendorLib.isEmpty())
        DatabaseError(QStringLiteral("Missing vendor library name"));
    if (paramValue(QStringLiteral("Database")).trimmed().isEmpty())
        DatabaseError(QStringLiteral("Connection name missing"));

    HourGlass hourGlass(SQLHourGlass);
    attach(*this, *m_impl);
}

void TSQLConnection::disconnect() noexcept
{
    // A copy: closing a dataset may not change the list, but be safe against it.
    const std::vector<TSQLDataSet *> users = m_impl->users;
    for (TSQLDataSet *ds : users) {
        try {
            ds->Close();
        } catch (...) {
            // Closing only gives handles back; there is nobody left to tell.
        }
    }
    m_impl->replaceAttachment(dbx::Attachment());
}

void TSQLConnection::reattach()
{
    // Not a new login as far as anyone can see: no BeforeConnect, no busy pointer, and the
    // connection never reads as closed. A failure here is a failure to connect.
    try {
        attach(*this, *m_impl);
    } catch (...) {
        disconnect();
        throw;
    }
}

// ==================================================================== procedure definitions

namespace {

// A result column as the statement describes it, with the relation (table, view or procedure)
// and the field it comes from.
struct DescribedColumn {
    QByteArray relation;
    QByteArray field;
    unsigned type = 0;
    int scale = 0;
};

// A procedure's committed definition in one row: its id and the length and hash of its
// compiled body, then \3 and an element for each parameter (direction, position, type,
// sub-type, scale, length, character set, name), the elements parted by \1 and their items by
// \2. NULL when there is no such procedure. One row keeps the check to a single exchange with a
// server.
const char kDefinitionQuery[] =
    "SELECT CAST((SELECT PR.RDB$PROCEDURE_ID || ASCII_CHAR(2) || OCTET_LENGTH(PR.RDB$PROCEDURE_BLR) || "
    "ASCII_CHAR(2) || HASH(PR.RDB$PROCEDURE_BLR) || ASCII_CHAR(3) || COALESCE((SELECT LIST("
    "PP.RDB$PARAMETER_TYPE || ASCII_CHAR(2) || PP.RDB$PARAMETER_NUMBER || ASCII_CHAR(2) || "
    "COALESCE(F.RDB$FIELD_TYPE, '') || ASCII_CHAR(2) || COALESCE(F.RDB$FIELD_SUB_TYPE, '') || ASCII_CHAR(2) || "
    "COALESCE(F.RDB$FIELD_SCALE, '') || ASCII_CHAR(2) || COALESCE(F.RDB$FIELD_LENGTH, '') || ASCII_CHAR(2) || "
    "COALESCE(F.RDB$CHARACTER_SET_ID, '') || ASCII_CHAR(2) || TRIM(TRAILING FROM PP.RDB$PARAMETER_NAME), "
    "ASCII_CHAR(1)) "
    "FROM RDB$PROCEDURE_PARAMETERS PP LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE "
    "WHERE PP.RDB$PROCEDURE_NAME = PR.RDB$PROCEDURE_NAME AND PP.RDB$PACKAGE_NAME IS NULL), '') "
    "FROM RDB$PROCEDURES PR WHERE PR.RDB$PROCEDURE_NAME = ? AND PR.RDB$PACKAGE_NAME IS NULL) "
    "AS VARCHAR(32000) CHARACTER SET OCTETS) FROM RDB$DATABASE";

// Room for a relation name: 63 characters of up to four bytes.
constexpr unsigned kNameBytes = 252;

// The definition of `procedure` as committed now, seen from `transaction`, with its parameters
// in a fixed order (LIST joins them in no defined one); empty when there is no such procedure.
// On a failure `st` holds it and the result means nothing.
QByteArray committedDefinition(TSQLConnection::Impl &conn, ITransaction *transaction, const QByteArray &procedure,
                               dbx::Status &st)
{
    if (procedure.size() > qsizetype(kNameBytes))
        return QByteArray();
    if (!conn.definitionQuery) {
        dbx::Statement statement(conn.attachment->prepare(st.get(), transaction, unsigned(sizeof kDefinitionQuery - 1),
                                                          kDefinitionQuery, conn.dialect,
                                                          IStatement::PREPARE_PREFETCH_METADATA));
        if (st.failed())
            return QByteArray();
        dbx::Metadata declared(statement->getInputMetadata(st.get()));
        if (st.failed())
            return QByteArray();
        dbx::Ref<IMetadataBuilder> builder(declared->getBuilder(st.get()));
        if (st.failed())
            return QByteArray();
        builder->setType(st.get(), 0, SQL_VARYING + 1);
        builder->setLength(st.get(), 0, kNameBytes);
        dbx::Metadata in(builder->getMetadata(st.get()));
        dbx::Metadata out(statement->getOutputMetadata(st.get()));
        if (st.failed())
            return QByteArray();
        conn.definitionQuery = std::move(statement);
        conn.definitionIn = std::move(in);
        conn.definitionOut = std::move(out);
    }
    IMessageMetadata *in = conn.definitionIn.get();
    IMessageMetadata *out = conn.definitionOut.get();
    std::vector<unsigned char> input(in->getMessageLength(st.get()));
    const unsigned nameOffset = in->getOffset(st.get(), 0);
    const unsigned nameNull = in->getNullOffset(st.get(), 0);
    std::vector<unsigned char> output(out->getMessageLength(st.get()));
    const unsigned offset = out->getOffset(st.get(), 0);
    const unsigned nullOffset = out->getNullOffset(st.get(), 0);
    if (st.failed())
        return QByteArray();
    writeAt<short>(input.data() + nameNull, 0);
    writeAt<unsigned short>(input.data() + nameOffset, (unsigned short)procedure.size());
    std::memcpy(input.data() + nameOffset + 2, procedure.constData(), size_t(procedure.size()));

    conn.definitionQuery->execute(st.get(), transaction, in, input.data(), out, output.data());
    if (st.failed() || readAt<short>(output.data() + nullOffset) != 0)
        return QByteArray();
    const auto length = readAt<unsigned short>(output.data() + offset);
    const QByteArray raw(reinterpret_cast<const char *>(output.data() + offset + 2), length);
    const qsizetype split = raw.indexOf('\3');
    if (split < 0)
        return raw;
    QList<QByteArray> parameters = raw.mid(split + 1).split('\1');
    std::sort(parameters.begin(), parameters.end());
    return raw.left(split + 1) + parameters.join('\1');
}

// Whether every column the statement describes as coming from `procedure` is one of its output
// parameters by name and of its declared type. Only for a procedure the attachment is seen
// running for the first time: later runs compare whole definitions.
bool describedAsDefined(const std::vector<DescribedColumn> &described, const QByteArray &procedure,
                        const QByteArray &definition)
{
    const QList<QByteArray> parts = definition.mid(definition.indexOf('\3') + 1).split('\1');
    for (const DescribedColumn &column : described) {
        if (column.relation != procedure)
            continue;
        bool found = false;
        for (qsizetype i = 0; i < parts.size() && !found; ++i) {
            const QList<QByteArray> items = parts[i].split('\2');
            if (items.size() != 8 || items[0] != "1" || items[7] != column.field)
                continue;
            found = true;
            // Only the types a described column has whatever the dialect; the others pass.
            static constexpr std::pair<int, unsigned> kTypes[] = {
                {7, SQL_SHORT}, {8, SQL_LONG},     {10, SQL_FLOAT}, {27, SQL_DOUBLE},
                {14, SQL_TEXT}, {37, SQL_VARYING}, {261, SQL_BLOB}, {23, SQL_BOOLEAN},
            };
            const int blrType = items[2].toInt();
            for (const auto &[blr, sqlType] : kTypes) {
                if (blr == blrType && sqlType != column.type)
                    return false;
            }
            if (items[4].toInt() != column.scale)
                return false;
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// ======================================================================================== dataset

struct TSQLDataSet::Impl {
    std::unique_ptr<dbx::Status> status;
    dbx::Transaction transaction;
    dbx::Statement statement;
    dbx::Metadata outMeta;
    dbx::ResultSet cursor;
    std::vector<Column> columns;
    std::vector<unsigned char> row;
    IUtil *util = nullptr;
    int fetched = 0;
    bool onRow = false;
    // The statement stays prepared from one opening to the next of the same text on the same
    // attachment: preparing costs an exchange with a server, and "Gerar" opens the same text
    // twice in a row.
    QByteArray preparedText;

    void release() noexcept
    {
        cursor.reset();
        outMeta.reset();
        transaction.reset();
        columns.clear();
        fetched = 0;
        onRow = false;
    }
    void forgetStatement() noexcept
    {
        release();
        statement.reset();
        preparedText.clear();
    }

    const unsigned char *value(int column) const { return row.data() + columns[size_t(column)].offset; }
    bool isNull(int column) const { return readAt<short>(row.data() + columns[size_t(column)].nullOffset) != 0; }
    // The bytes of a text column, trailing blanks of a fixed-length one kept unless asked not to.
    std::string_view textBytes(int column) const
    {
        const Column &c = columns[size_t(column)];
        const unsigned char *p = row.data() + c.offset;
        std::string_view bytes;
        if (c.type == SQL_VARYING) {
            const auto n = readAt<unsigned short>(p);
            bytes = std::string_view(reinterpret_cast<const char *>(p + 2), std::min<unsigned>(n, c.length));
        } else {
            bytes = std::string_view(reinterpret_cast<const char *>(p), c.length);
            if (c.trimBlanks) {
                while (!bytes.empty() && bytes.back() == ' ')
                    bytes.remove_suffix(1);
            }
        }
        return bytes;
    }
};

TSQLDataSet::TSQLDataSet(TComponent *owner, const QString &name)
    : TDataSet(owner, name)
    , m_impl(std::make_unique<Impl>())
{
}

void TSQLConnection::Impl::replaceAttachment(dbx::Attachment next) noexcept
{
    for (TSQLDataSet *ds : users)
        ds->m_impl->forgetStatement();
    definitionQuery.reset();
    definitionIn.reset();
    definitionOut.reset();
    procedures.clear();
    attachment = std::move(next);
}

TSQLDataSet::~TSQLDataSet()
{
    m_impl->forgetStatement();
    setSQLConnection(nullptr);
}

void TSQLDataSet::setSQLConnection(TSQLConnection *connection)
{
    if (m_connection == connection)
        return;
    if (Active())
        Close();
    if (m_connection) {
        auto &users = m_connection->m_impl->users;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    m_connection = connection;
    if (m_connection)
        m_connection->m_impl->users.push_back(this);
}

void TSQLDataSet::setCommandText(const QString &text)
{
    if (text == m_commandText)
        return;
    Close();
    m_commandText = text;
    m_params.Clear();
    const QStringList names = TParams::ParseNames(text);
    for (const QString &name : names)
        m_params.Add(name);
}

int TSQLDataSet::RecordCount() const
{
    // Forward-only: the rows read so far are all that is known.
    return Active() ? m_impl->fetched : 0;
}

bool TSQLDataSet::hasCurrentRecord() const
{
    return Active() && m_impl->onRow;
}

std::vector<TFieldDef> TSQLDataSet::InternalOpen()
{
    if (!m_connection)
        DatabaseError(QStringLiteral("Missing SQLConnection property"), this);
    const bool usedBefore = m_connection->Connected();
    // A failure while connecting leaves the connection closed and says so in the client's words.
    m_connection->connect();
    if (std::optional<std::vector<TFieldDef>> defs = openStatement(usedBefore))
        return std::move(*defs);

    // The procedure has changed since this attachment first ran it, or the statement failed as
    // an outdated copy of it would make it fail: once more, on an attachment that sees it as it
    // is now, and only once, so a failure of the database's own reaches the user in its words.
    // Every handle of the old attachment goes with it, so nothing else may be open on it.
    for (const TSQLDataSet *ds : m_connection->m_impl->users) {
        if (ds != this && ds->Active())
            DatabaseError(QStringLiteral("A procedure changed in the database while other queries were open on this "
                                         "connection; close them and try again"),
                          this);
    }
    m_connection->reattach();
    return openStatement(false).value();
}

namespace {

// What each step of opening a statement works on. `check` ends the opening with the client's
// error when the last call through `st` failed.
struct Opening {
    TSQLConnection::Impl &conn;
    TSQLDataSet::Impl &d;
    dbx::Status &st;
    const std::function<void()> &check;
};

// The parameter behind each marker of the statement, in the markers' order.
std::vector<const TParam *> boundParameters(const TParams &params, const QStringList &markers, const TComponent *owner)
{
    std::vector<const TParam *> bound;
    bound.reserve(size_t(markers.size()));
    for (const QString &name : markers) {
        const TParam *p = params.FindParam(name);
        if (!p || p->DataType() == TFieldType::ftUnknown)
            DatabaseError(Format(QStringLiteral("No value for parameter '%s'"), {name}), owner);
        bound.push_back(p);
    }
    return bound;
}

// Starts the transaction and prepares `sql`, unless the statement holds the same text already.
void prepare(Opening &o, const QString &sql)
{
    TSQLDataSet::Impl &d = o.d;
    d.transaction = dbx::Transaction(
        o.conn.attachment->startTransaction(o.st.get(), unsigned(o.conn.tpb.size()), o.conn.tpb.data()));
    o.check();

    const QByteArray text = encodeText(sql, o.conn.utf8);
    if (d.statement && d.preparedText == text)
        return;
    d.statement.reset();
    d.preparedText.clear();
    d.statement = dbx::Statement(o.conn.attachment->prepare(o.st.get(), d.transaction.get(), unsigned(text.size()),
                                                            text.constData(), o.conn.dialect,
                                                            IStatement::PREPARE_PREFETCH_METADATA));
    o.check();
    d.preparedText = text;
}

// Whether a value of Qt type `typeId` has a natural place in a parameter of SQL type `type`.
bool fitsNatively(unsigned type, int typeId)
{
    switch (type) {
    case SQL_TIMESTAMP:
        return typeId == QMetaType::QDate || typeId == QMetaType::QDateTime;
    case SQL_TYPE_DATE:
        return typeId == QMetaType::QDate;
    case SQL_TYPE_TIME:
        return typeId == QMetaType::QTime;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_BOOLEAN:
        return typeId == QMetaType::Int || typeId == QMetaType::LongLong || typeId == QMetaType::Double
            || typeId == QMetaType::UInt || typeId == QMetaType::ULongLong || typeId == QMetaType::Bool;
    default:
        return false;
    }
}

// A value as the text the server converts with its own rules and messages.
QByteArray parameterText(const QVariant &v, bool utf8)
{
    QString text;
    if (v.typeId() == QMetaType::QDate)
        text = v.toDate().toString(Qt::ISODate);
    else if (v.typeId() == QMetaType::QDateTime)
        text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    else if (v.typeId() == QMetaType::QTime)
        text = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    else
        text = v.toString();
    return encodeText(text, utf8);
}

// The parameters that go as text: those whose value has no natural place in the type the server
// asks for.
std::vector<std::optional<QByteArray>> textParameters(Opening &o, IMessageMetadata *meta,
                                                      const std::vector<const TParam *> &bound)
{
    std::vector<std::optional<QByteArray>> asText(bound.size());
    for (unsigned i = 0; i < bound.size(); ++i) {
        const QVariant &v = bound[i]->Value();
        if (v.isNull())
            continue;
        const unsigned type = meta->getType(o.st.get(), i) & ~1u;
        o.check();
        if (!fitsNatively(type, v.typeId()))
            asText[i] = parameterText(v, o.conn.utf8);
    }
    return asText;
}

// `meta` with every parameter that goes as text retyped as a VARCHAR of its text's length.
dbx::Metadata retypedAsText(Opening &o, IMessageMetadata *meta, const std::vector<std::optional<QByteArray>> &asText)
{
    dbx::Ref<IMetadataBuilder> builder(meta->getBuilder(o.st.get()));
    o.check();
    for (unsigned i = 0; i < asText.size(); ++i) {
        if (!asText[i])
            continue;
        builder->setType(o.st.get(), i, SQL_VARYING + 1);
        o.check();
        builder->setSubType(o.st.get(), i, 0);
        builder->setScale(o.st.get(), i, 0);
        builder->setLength(o.st.get(), i, unsigned(std::max<qsizetype>(asText[i]->size(), 1)));
        o.check();
    }
    dbx::Metadata retyped(builder->getMetadata(o.st.get()));
    o.check();
    return retyped;
}

// Writes a non-null value into a parameter of SQL type `type` at `p`.
void writeParameter(unsigned char *p, unsigned type, int scale, const QVariant &v, IUtil *util)
{
    switch (type) {
    case SQL_TIMESTAMP: {
        // Dialect 1 has no date-only type: a date parameter is that day at midnight.
        const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        const QDate date = dt.date();
        const QTime time = dt.time();
        ISC_TIMESTAMP ts;
        ts.timestamp_date = util->encodeDate(unsigned(date.year()), unsigned(date.month()), unsigned(date.day()));
        ts.timestamp_time = util->encodeTime(unsigned(time.hour()), unsigned(time.minute()), unsigned(time.second()),
                                             unsigned(time.msec()) * 10);
        writeAt(p, ts);
        break;
    }
    case SQL_TYPE_DATE: {
        const QDate date = v.toDate();
        writeAt<ISC_DATE>(p, util->encodeDate(unsigned(date.year()), unsigned(date.month()), unsigned(date.day())));
        break;
    }
    case SQL_TYPE_TIME: {
        const QTime time = v.toTime();
        writeAt<ISC_TIME>(p,
                          util->encodeTime(unsigned(time.hour()), unsigned(time.minute()), unsigned(time.second()),
                                           unsigned(time.msec()) * 10));
        break;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const double scaled = v.toDouble() * pow10(-scale);
        const qint64 n = std::llround(scaled);
        if (type == SQL_SHORT)
            writeAt<qint16>(p, qint16(n));
        else if (type == SQL_LONG)
            writeAt<qint32>(p, qint32(n));
        else
            writeAt<qint64>(p, n);
        break;
    }
    case SQL_FLOAT:
        writeAt<float>(p, float(v.toDouble()));
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        writeAt<double>(p, v.toDouble());
        break;
    case SQL_BOOLEAN:
        writeAt<unsigned char>(p, v.toBool() ? 1 : 0);
        break;
    default:
        break;
    }
}

// The statement's input: its description and the message that holds the parameters' values.
struct Input {
    dbx::Metadata meta;
    std::vector<unsigned char> message;
};

// The input message, each parameter in the type the server asks for; a value that has no natural
// place in that type goes as text and the server converts it with its own rules and messages.
Input bindParameters(Opening &o, const std::vector<const TParam *> &bound, const TComponent *owner)
{
    Input in{dbx::Metadata(o.d.statement->getInputMetadata(o.st.get())), {}};
    o.check();
    const unsigned count = in.meta->getCount(o.st.get());
    o.check();
    if (count != bound.size())
        DatabaseError(QStringLiteral("Parameter count mismatch"), owner);

    const std::vector<std::optional<QByteArray>> asText = textParameters(o, in.meta.get(), bound);
    if (std::any_of(asText.begin(), asText.end(), [](const auto &t) { return t.has_value(); }))
        in.meta = retypedAsText(o, in.meta.get(), asText);

    in.message.resize(in.meta->getMessageLength(o.st.get()));
    o.check();
    for (unsigned i = 0; i < count; ++i) {
        unsigned char *nullp = in.message.data() + in.meta->getNullOffset(o.st.get(), i);
        unsigned char *p = in.message.data() + in.meta->getOffset(o.st.get(), i);
        const unsigned type = in.meta->getType(o.st.get(), i) & ~1u;
        const int scale = in.meta->getScale(o.st.get(), i);
        o.check();
        const QVariant &v = bound[i]->Value();
        writeAt<short>(nullp, v.isNull() ? -1 : 0);
        if (v.isNull())
            continue;
        if (const std::optional<QByteArray> &bytes = asText[i]) {
            writeAt<unsigned short>(p, (unsigned short)bytes->size());
            std::memcpy(p + 2, bytes->constData(), size_t(bytes->size()));
        } else {
            writeParameter(p, type, scale, v, o.d.util);
        }
    }
    return in;
}

// The result's columns: as field definitions, as read from the row buffer (into d.columns, with
// the row buffer sized), and as the statement describes where each comes from.
std::vector<TFieldDef> describeOutput(Opening &o, std::vector<DescribedColumn> &described)
{
    TSQLDataSet::Impl &d = o.d;
    dbx::Status &st = o.st;
    d.outMeta = dbx::Metadata(d.statement->getOutputMetadata(st.get()));
    o.check();
    const unsigned count = d.outMeta->getCount(st.get());
    o.check();
    std::vector<TFieldDef> defs;
    defs.reserve(count);
    d.columns.reserve(count);
    described.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        c.type = d.outMeta->getType(st.get(), i) & ~1u;
        o.check();
        const int subType = d.outMeta->getSubType(st.get(), i);
        c.scale = d.outMeta->getScale(st.get(), i);
        c.length = d.outMeta->getLength(st.get(), i);
        c.offset = d.outMeta->getOffset(st.get(), i);
        c.nullOffset = d.outMeta->getNullOffset(st.get(), i);
        const unsigned charSet = d.outMeta->getCharSet(st.get(), i);
        const char *alias = d.outMeta->getAlias(st.get(), i);
        o.check();
        c.utf8 = isUtf8CharSet(charSet) || (charSet == 0 && o.conn.utf8);
        c.trimBlanks = c.type == SQL_TEXT && o.conn.trimChar;

        TFieldDef def;
        def.name = QString::fromUtf8(alias ? alias : "");
        def.type = fieldTypeOf(c.type, c.scale, subType);
        if (c.type == SQL_TEXT || c.type == SQL_VARYING) {
            const unsigned perChar = charSet == kCharSetUtf8 ? 4 : charSet == kCharSetUnicodeFss ? 3 : 1;
            def.size = int(c.length / perChar);
        }
        defs.push_back(def);
        d.columns.push_back(c);

        const char *relation = d.outMeta->getRelation(st.get(), i);
        const char *field = d.outMeta->getField(st.get(), i);
        o.check();
        described.push_back({QByteArray(relation ? relation : ""), QByteArray(field ? field : ""), c.type, c.scale});
    }
    d.row.assign(d.outMeta->getMessageLength(st.get()), 0);
    o.check();
    return defs;
}

// Whether the attachment sees every procedure the result comes from as the database now defines
// it. A procedure it has not run before is remembered with its definition. Asked before the
// procedure runs, so that a run on a stale attachment leaves no trace.
bool proceduresCurrent(Opening &o, const std::vector<DescribedColumn> &described, bool attachmentUsedBefore)
{
    std::vector<std::pair<QByteArray, QByteArray>> &procedures = o.conn.procedures;
    for (auto column = described.begin(); column != described.end(); ++column) {
        const QByteArray &relation = column->relation;
        if (relation.isEmpty()
            || std::any_of(described.begin(), column, [&](const DescribedColumn &c) { return c.relation == relation; }))
            continue;
        const QByteArray definition = committedDefinition(o.conn, o.d.transaction.get(), relation, o.st);
        o.check();
        const auto seen = std::find_if(procedures.begin(), procedures.end(),
                                       [&](const auto &p) { return p.first == relation; });
        if (seen != procedures.end()) {
            if (seen->second != definition)
                return false;
        } else if (!attachmentUsedBefore || describedAsDefined(described, relation, definition)) {
            procedures.emplace_back(relation, definition);
        } else {
            return false;
        }
    }
    return true;
}

// Whether the failure in `st` is one a stale copy of a procedure can cause: a column or the
// procedure unknown, parameters that no longer match, a procedure no longer selectable or
// defined. Errors of the text itself or of the data are not among them.
bool staleCopyCanCause(const dbx::Status &st)
{
    return st.has({isc_dsql_field_err, isc_dsql_procedure_err, isc_prcnotdef, isc_prcmismat, isc_prc_out_param_mismatch,
                   isc_dsql_procedure_use_err, isc_obsolete_metadata});
}

// Opens the cursor and reads the first row now, so that a procedure failing on its first step
// fails the opening itself and leaves nothing half open.
void openCursor(Opening &o, Input &input)
{
    TSQLDataSet::Impl &d = o.d;
    d.cursor = dbx::ResultSet(d.statement->openCursor(o.st.get(), d.transaction.get(), input.meta.get(),
                                                      input.message.empty() ? nullptr : input.message.data(),
                                                      d.outMeta.get(), 0));
    o.check();
    const int r = d.cursor->fetchNext(o.st.get(), d.row.data());
    o.check();
    d.onRow = r == IStatus::RESULT_OK;
    d.fetched = d.onRow ? 1 : 0;
}

} // namespace

std::optional<std::vector<TFieldDef>> TSQLDataSet::openStatement(bool attachmentUsedBefore)
{
    QStringList markers;
    const QString sql = TParams::placeholderText(m_commandText, markers);
    const std::vector<const TParam *> bound = boundParameters(m_params, markers, this);

    Impl &d = *m_impl;
    d.release();
    d.util = dbx::client().util;
    if (!d.status)
        d.status = std::make_unique<dbx::Status>();
    dbx::Status &st = *d.status;

    // Set when the failure is one that this attachment's own copy of a procedure can cause once
    // another attachment has altered, dropped or made the procedure again: the copy then names
    // columns, parameters or the procedure itself otherwise than the database now does. The
    // statement fails before its procedures can be compared, so only a new attachment tells
    // whether the failure is the database's own.
    bool changedUnderUs = false;
    const std::function<void()> check = [&] {
        if (!st.failed())
            return;
        changedUnderUs = attachmentUsedBefore && staleCopyCanCause(st);
        const QString message = st.text();
        const bool lost = dbx::connectionLost(st);
        d.forgetStatement();
        if (lost)
            m_connection->disconnect();
        DatabaseError(message);
    };
    Opening o{*m_connection->m_impl, d, st, check};

    try {
        prepare(o, sql);
        Input input = bindParameters(o, bound, this);
        std::vector<DescribedColumn> described;
        std::vector<TFieldDef> defs = describeOutput(o, described);
        if (!proceduresCurrent(o, described, attachmentUsedBefore)) {
            d.forgetStatement();
            return std::nullopt;
        }
        openCursor(o, input);
        return defs;
    } catch (...) {
        d.forgetStatement();
        if (changedUnderUs)
            return std::nullopt;
        throw;
    }
}

void TSQLDataSet::InternalClose()
{
    m_impl->release();
    if (m_connection && !m_connection->KeepConnection) {
        bool othersOpen = false;
        for (TSQLDataSet *ds : m_connection->m_impl->users)
            othersOpen = othersOpen || (ds != this && ds->Active());
        if (!othersOpen)
            m_connection->disconnect();
    }
}

bool TSQLDataSet::InternalFirst()
{
    if (m_impl->fetched > 1)
        DatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"), this);
    return m_impl->onRow;
}

bool TSQLDataSet::InternalNext()
{
    Impl &d = *m_impl;
    if (!d.cursor || !d.onRow)
        return false;
    dbx::Status &st = *d.status;
    const int r = d.cursor->fetchNext(st.get(), d.row.data());
    if (st.failed()) {
        const QString message = st.text();
        if (dbx::connectionLost(st) && m_connection)
            m_connection->disconnect();
        DatabaseError(message);
    }
    if (r == IStatus::RESULT_OK) {
        ++d.fetched;
        return true;
    }
    d.onRow = false;
    return false;
}

bool TSQLDataSet::fieldIsNull(const TField *field) const
{
    const int c = field->FieldNo();
    if (c < 0 || !m_impl->onRow)
        return true;
    return m_impl->isNull(c);
}

QString TSQLDataSet::fieldText(const TField *field) const
{
    const Impl &d = *m_impl;
    const int ci = field->FieldNo();
    if (ci < 0 || !d.onRow || d.isNull(ci))
        return QString();
    const Column &c = d.columns[size_t(ci)];
    const unsigned char *p = d.value(ci);
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        const std::string_view bytes = d.textBytes(ci);
        return c.utf8 ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size())) : win1252::toUnicode(bytes);
    }
    case SQL_SHORT:
        return scaledText(readAt<qint16>(p), c.scale);
    case SQL_LONG:
        return scaledText(readAt<qint32>(p), c.scale);
    case SQL_INT64:
        return scaledText(readAt<qint64>(p), c.scale);
    case SQL_FLOAT:
        return QString::number(double(readAt<float>(p)), 'g', 7);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QString::number(readAt<double>(p), 'g', 15);
    case SQL_TYPE_DATE:
        return dateOf(d.util, readAt<ISC_DATE>(p)).toString(Qt::ISODate);
    case SQL_TYPE_TIME:
        return timeOf(d.util, readAt<ISC_TIME>(p)).toString(QStringLiteral("HH:mm:ss"));
    case SQL_TIMESTAMP: {
        const auto ts = readAt<ISC_TIMESTAMP>(p);
        return dateOf(d.util, ts.timestamp_date).toString(Qt::ISODate) + u' '
            + timeOf(d.util, ts.timestamp_time).toString(QStringLiteral("HH:mm:ss"));
    }
    case SQL_BOOLEAN:
        return readAt<unsigned char>(p) ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return QString();
    }
}

double TSQLDataSet::fieldDouble(const TField *field) const
{
    const Impl &d = *m_impl;
    const int ci = field->FieldNo();
    if (ci < 0 || !d.onRow || d.isNull(ci))
        return 0.0;
    const Column &c = d.columns[size_t(ci)];
    const unsigned char *p = d.value(ci);
    switch (c.type) {
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return readAt<double>(p);
    case SQL_FLOAT:
        return double(readAt<float>(p));
    case SQL_SHORT:
        return double(readAt<qint16>(p)) * pow10(c.scale);
    case SQL_LONG:
        return double(readAt<qint32>(p)) * pow10(c.scale);
    case SQL_INT64:
        return double(readAt<qint64>(p)) * pow10(c.scale);
    default:
        return fieldText(field).toDouble();
    }
}

void TSQLDataSet::fieldTextUtf8(const TField *field, std::string &out) const
{
    const Impl &d = *m_impl;
    const int ci = field->FieldNo();
    if (ci < 0 || !d.onRow || d.isNull(ci))
        return;
    const Column &c = d.columns[size_t(ci)];
    if (c.type != SQL_TEXT && c.type != SQL_VARYING) {
        out += fieldText(field).toStdString();
        return;
    }
    const std::string_view bytes = d.textBytes(ci);
    if (c.utf8)
        out.append(bytes);
    else
        win1252::appendUtf8(bytes, out);
}
