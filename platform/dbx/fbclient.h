#pragma once

// The Firebird client as the SQL layer uses it: the library loaded on demand, its status
// vectors, and owners for its handles. Shared with the test fixtures, which need a second
// attachment inside the process that holds the embedded database.

#include <firebird/Interface.h>

#include <QString>

#include <initializer_list>
#include <utility>

namespace dbx {

struct Client {
    Firebird::IMaster *master = nullptr;
    Firebird::IProvider *dispatcher = nullptr;
    Firebird::IUtil *util = nullptr;
};

// Loads `libraryName` with dlopen, finds `entryPoint` in it and makes sure the client library
// `vendorLib` is there. Raises EDatabaseError "Unable to Load %s" or "Unable to Find Procedure %s".
// The library stays loaded until the process ends: the engine it may start keeps threads and
// shared memory that must not be pulled from under it.
const Client &loadClient(const QString &libraryName, const QString &entryPoint, const QString &vendorLib);
// The client loaded first; only valid once loadClient has succeeded.
const Client &client();
// Whether a client library has been loaded into this process (even if no client came of it).
bool clientLoaded();
// Whether client() may be called.
bool clientReady();

// A status vector of the client. Each call through it clears what the previous call left.
class Status
{
public:
    Status();
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::CheckStatusWrapper *get() { return &m_wrapper; }
    bool failed() const { return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    // Whether one of `codes` is among the errors.
    bool has(std::initializer_list<ISC_STATUS> codes) const;
    // The client's own formatted text of the errors.
    QString text() const;
    // Raises EDatabaseError with text(), with no component name in front.
    [[noreturn]] void raise() const;
    void check() const
    {
        if (failed())
            raise();
    }

private:
    Firebird::CheckStatusWrapper m_wrapper;
};

// Whether the status says the link to the database is gone; the attachment is then useless.
bool connectionLost(const Status &status);

inline void endAttachment(Firebird::IAttachment *p, Firebird::CheckStatusWrapper *s)
{
    p->detach(s);
}
inline void endTransaction(Firebird::ITransaction *p, Firebird::CheckStatusWrapper *s)
{
    p->rollback(s);
}
inline void endStatement(Firebird::IStatement *p, Firebird::CheckStatusWrapper *s)
{
    p->free(s);
}
inline void endResultSet(Firebird::IResultSet *p, Firebird::CheckStatusWrapper *s)
{
    p->close(s);
}

// Owns a reference-counted interface of the client, which `Drop` lets go (without throwing) when
// it is reset or destroyed. Moves, never copies.
template <class T, void (*Drop)(T *) noexcept>
class Owner
{
public:
    Owner() = default;
    explicit Owner(T *p)
        : m_p(p)
    {
    }
    ~Owner() { reset(); }
    Owner(Owner &&other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    Owner &operator=(Owner &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_p, nullptr));
        return *this;
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Gives up ownership, for a handle that an operation such as commit has already ended.
    T *take() noexcept { return std::exchange(m_p, nullptr); }

    void reset(T *p = nullptr) noexcept
    {
        if (T *old = std::exchange(m_p, p))
            Drop(old);
    }

private:
    T *m_p = nullptr;
};

template <class T>
void releaseRef(T *p) noexcept
{
    p->release();
}

// Ends a handle; when ending fails (the server has gone away, say) the handle is released all
// the same.
template <class T, void (*End)(T *, Firebird::CheckStatusWrapper *)>
void endOrRelease(T *p) noexcept
{
    try {
        Status status;
        End(p, status.get());
        if (status.failed())
            p->release();
    } catch (...) {
        p->release();
    }
}

// Owns a handle and ends it properly: a transaction is rolled back, a statement freed, an
// attachment detached. The destructor never throws.
template <class T, void (*End)(T *, Firebird::CheckStatusWrapper *)>
class Handle : public Owner<T, endOrRelease<T, End>>
{
public:
    using Owner<T, endOrRelease<T, End>>::Owner;

    // Ends the handle and reports a failure (the handle is gone either way).
    void finish(Status &status)
    {
        T *old = this->take();
        if (!old)
            return;
        End(old, status.get());
        if (status.failed()) {
            old->release();
            status.raise();
        }
    }
};

// A reference-counted interface that only needs releasing (metadata, builders).
template <class T>
using Ref = Owner<T, releaseRef<T>>;

// A parameter block builder; disposed, not released.
class Xpb
{
public:
    Xpb(unsigned kind, Status &status);
    ~Xpb();
    Xpb(const Xpb &) = delete;
    Xpb &operator=(const Xpb &) = delete;
    Firebird::IXpbBuilder *operator->() const { return m_p; }
    Firebird::IXpbBuilder *get() const { return m_p; }

private:
    Firebird::IXpbBuilder *m_p = nullptr;
};

using Attachment = Handle<Firebird::IAttachment, endAttachment>;
using Transaction = Handle<Firebird::ITransaction, endTransaction>;
using Statement = Handle<Firebird::IStatement, endStatement>;
using ResultSet = Handle<Firebird::IResultSet, endResultSet>;
using Metadata = Ref<Firebird::IMessageMetadata>;

} // namespace dbx
