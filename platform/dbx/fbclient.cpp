#include "platform/dbx/fbclient.h"

#include "platform/db/sysutils.h"
#include "platform/dbx/win1252.h"

#include <QFile>
#include <QStringDecoder>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace dbx {

namespace {

struct Loaded {
    QString libraryName;
    QString entryPoint;
    QString vendorLib;
    Client client;
};

std::mutex g_mutex;
// Never shrinks and its entries never move: callers keep references to the clients.
std::vector<std::unique_ptr<Loaded>> g_loaded;
std::atomic<const Client *> g_first{nullptr};
std::atomic<bool> g_libraryLoaded{false};

void *openLibrary(const QString &name)
{
    return dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

const Client &loadClient(const QString &libraryName, const QString &entryPoint, const QString &vendorLib)
{
    std::lock_guard lock(g_mutex);
    for (const auto &l : g_loaded) {
        if (l->libraryName == libraryName && l->entryPoint == entryPoint && l->vendorLib == vendorLib)
            return l->client;
    }

    void *library = openLibrary(libraryName);
    if (!library)
        DatabaseError(Format(QStringLiteral("Unable to Load %s"), {libraryName}));
    g_libraryLoaded = true;

    using GetMaster = Firebird::IMaster *(*)();
    auto getMaster = reinterpret_cast<GetMaster>(dlsym(library, QFile::encodeName(entryPoint).constData()));
    if (entryPoint.isEmpty() || !getMaster)
        DatabaseError(Format(QStringLiteral("Unable to Find Procedure %s"), {entryPoint}));

    // The entry point hands out the client that lives in the vendor library; without that
    // library there is no driver to bind.
    if (vendorLib.isEmpty() || !openLibrary(vendorLib))
        DatabaseError(Format(QStringLiteral("Unable to Load %s"), {vendorLib}));
    Firebird::IMaster *master = getMaster();
    if (!master)
        DatabaseError(Format(QStringLiteral("Unable to Load %s"), {vendorLib}));
    Firebird::IProvider *dispatcher = master->getDispatcher();
    Firebird::IUtil *util = master->getUtilInterface();
    if (!dispatcher || !util)
        DatabaseError(Format(QStringLiteral("Unable to Load %s"), {vendorLib}));

    auto entry = std::make_unique<Loaded>();
    entry->libraryName = libraryName;
    entry->entryPoint = entryPoint;
    entry->vendorLib = vendorLib;
    entry->client = Client{master, dispatcher, util};
    g_loaded.push_back(std::move(entry));
    const Client *first = nullptr;
    g_first.compare_exchange_strong(first, &g_loaded.back()->client);
    return g_loaded.back()->client;
}

const Client &client()
{
    return *g_first.load();
}

bool clientLoaded()
{
    return g_libraryLoaded.load();
}

bool clientReady()
{
    return g_first.load() != nullptr;
}

// ------------------------------------------------------------------------------------------ status

Status::Status()
    : m_wrapper(client().master->getStatus())
{
}

Status::~Status()
{
    m_wrapper.dispose();
}

bool Status::has(std::initializer_list<ISC_STATUS> codes) const
{
    if (!failed())
        return false;
    const intptr_t *v = m_wrapper.getErrors();
    while (v && *v != isc_arg_end) {
        switch (v[0]) {
        case isc_arg_gds:
            for (const ISC_STATUS code : codes) {
                if (v[1] == code)
                    return true;
            }
            v += 2;
            break;
        case isc_arg_cstring:
            v += 3;
            break;
        default:
            v += 2;
            break;
        }
    }
    return false;
}

QString Status::text() const
{
    char buffer[4096];
    auto *status = const_cast<Firebird::CheckStatusWrapper *>(&m_wrapper);
    const unsigned n = client().util->formatStatus(buffer, sizeof buffer - 1, status);
    QByteArray bytes(buffer, qsizetype(std::min<unsigned>(n, sizeof buffer - 1)));
    while (!bytes.isEmpty() && (bytes.endsWith('\n') || bytes.endsWith('\r') || bytes.endsWith(' ')))
        bytes.chop(1);
    // The client's own words are ASCII; names it quotes from the database may come as the
    // database's single bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = win1252::toUnicode(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    return text;
}

void Status::raise() const
{
    DatabaseError(text());
}

bool connectionLost(const Status &status)
{
    return status.has({isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_connect_err, isc_conn_lost,
                       isc_lost_db_connection, isc_shutdown, isc_att_shutdown});
}

// ------------------------------------------------------------------------------------------ xpb

Xpb::Xpb(unsigned kind, Status &status)
{
    m_p = client().util->getXpbBuilder(status.get(), kind, nullptr, 0);
    status.check();
}

Xpb::~Xpb()
{
    if (m_p)
        m_p->dispose();
}

} // namespace dbx

#if defined(__SANITIZE_THREAD__)
// The Firebird client and its engine are not built for the thread sanitizer, which still sees
// their own mutexes and threads through its interceptors and reports their inner workings.
// Everything the program does with them happens on one thread; only their insides are muted.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libfbclient.so.2\n"
           "deadlock:libfbclient.so.2\n"
           "deadlock:libEngine12.so\n"
           "race:libfbclient.so.2\n"
           "race:libEngine12.so\n";
}
#endif
