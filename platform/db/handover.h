#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <functional>

#if defined(__SANITIZE_THREAD__)
#define TOVMAR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVMAR_THREAD_SANITIZER 1
#endif
#endif

#ifdef TOVMAR_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// Work handed from one thread to another through Qt's event queue or thread pool.
//
// Qt orders such hand-overs with its own futex-based locks. The race checker sees every access
// our code makes but nothing Qt does inside its libraries, so it would miss that ordering and
// report the hand-over itself as a race. These helpers tell it, at the hand-over, exactly the
// order Qt guarantees: everything the sender did before handing over happens before the
// receiver starts. Nothing done after the hand-over is covered, so a real race past it is still
// reported. In a build without the checker they are the plain Qt calls.
namespace handover {

// What one thread publishes on a channel, another receives from it: everything the first did
// before publish() is ordered before what the second does after receive(). A thread's event
// queue is one channel (Qt passes every post to it and every delivery from it through one lock);
// a pool task is the channel to its run, and the pool the channel back to whoever waits for it.
inline void publish([[maybe_unused]] const void *channel)
{
#ifdef TOVMAR_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(channel));
#endif
}

inline void receive([[maybe_unused]] const void *channel)
{
#ifdef TOVMAR_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(channel));
#endif
}

// A call queued to an object's thread. Built completely before it is published, so that what
// it carries is covered by the hand-over. The channel is the receiving thread; the event is read
// and destroyed only there, also when the receiver goes before delivering it.
class QueuedCall final : public QEvent
{
public:
    explicit QueuedCall(std::function<void()> call)
        : QEvent(eventType())
        , m_call(std::move(call))
    {
    }
    ~QueuedCall() override
    {
#ifdef TOVMAR_THREAD_SANITIZER
        receive(QThread::currentThread());
#endif
    }

    void deliver()
    {
        m_call();
    }

    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

private:
    std::function<void()> m_call;
};

// Queues `call` to run on `receiver`'s thread, in order with everything else posted there; it is
// dropped if the receiver is destroyed first. The receiver's event() hands every event to
// deliver() below first.
inline void post(QObject *receiver, std::function<void()> call)
{
    auto *event = new QueuedCall(std::move(call));
    publish(receiver->thread());
    QCoreApplication::postEvent(receiver, event);
}

// For a receiver's event(): runs a call queued by post() and says whether it was one.
inline bool deliver(QEvent *event)
{
#ifdef TOVMAR_THREAD_SANITIZER
    // Before the event is even looked at: it may have come from another thread.
    receive(QThread::currentThread());
#endif
    if (event->type() != QueuedCall::eventType())
        return false;
    static_cast<QueuedCall *>(event)->deliver();
    return true;
}

// A task on a thread pool. It starts after everything its starter did before start(); whoever
// waits for the pool sees everything it did.
class PoolTask final : public QRunnable
{
public:
    PoolTask(const QThreadPool *pool, std::function<void()> work)
        : m_pool(pool)
        , m_work(std::move(work))
    {
    }
    void run() override
    {
        // The task itself is the channel in: its members are not to be read before this.
        receive(this);
        m_work();
        // The task object itself is destroyed by the pool after this returns: drop what it
        // holds while the hand-back still covers it.
        m_work = nullptr;
        publish(m_pool);
    }

private:
    const QThreadPool *m_pool;
    std::function<void()> m_work;
};

inline void start(QThreadPool &pool, std::function<void()> work)
{
    auto *task = new PoolTask(&pool, std::move(work));
    publish(task);
    pool.start(task);
}

// Waits for every task of `pool`; what they did is then ordered before the caller's next step.
inline void waitForDone(QThreadPool &pool)
{
    pool.waitForDone();
    receive(&pool);
}

} // namespace handover
