// Races on purpose, one per mode, on each path our threads take. The race checker must report
// every one of them by the racing function's name; the "handed-over" mode does the same work
// ordered through the hand-over helpers and must come out clean. If the checker stops seeing
// our threads (suppressions too broad, a missing -fsanitize flag, a child process started in a
// way that blinds it), these checks fail.
#include "platform/db/handover.h"
#include "tests/support/childprocess.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int g_shared = 0;

// Each racing write lives in a function of its own so that the report names it.
[[gnu::noinline]] void raceOnQThread()
{
    ++g_shared;
}
[[gnu::noinline]] void raceOnThreadPool()
{
    ++g_shared;
}
[[gnu::noinline]] void raceAfterPoolHandOver()
{
    ++g_shared;
}
[[gnu::noinline]] void raceAfterQueuedHandOver()
{
    ++g_shared;
}
[[gnu::noinline]] void raceAfterChildProcess()
{
    ++g_shared;
}
[[gnu::noinline]] void orderedWrite()
{
    ++g_shared;
}

class Receiver : public QObject
{
public:
    bool event(QEvent *event) override { return handover::deliver(event) || QObject::event(event); }
};

int qthread()
{
    std::unique_ptr<QThread> thread(QThread::create(raceOnQThread));
    thread->start();
    raceOnQThread();
    thread->wait();
    return 0;
}

int pool()
{
    QThreadPool pool;
    pool.start(raceOnThreadPool);
    raceOnThreadPool();
    pool.waitForDone();
    return 0;
}

// The hand-over orders what came before it, never what comes after.
int poolHandOver()
{
    QThreadPool pool;
    orderedWrite();
    handover::start(pool, raceAfterPoolHandOver);
    raceAfterPoolHandOver();
    handover::waitForDone(pool);
    return 0;
}

int queuedHandOver(QCoreApplication &app)
{
    Receiver receiver;
    std::unique_ptr<QThread> thread(QThread::create([&receiver, &app] {
        orderedWrite();
        handover::post(&receiver, [&app] {
            raceAfterQueuedHandOver();
            app.quit();
        });
        raceAfterQueuedHandOver();
    }));
    thread->start();
    app.exec();
    thread->wait();
    return 0;
}

// A test that reads its PDF with a poppler tool while the print job's thread is alive, then
// prints again: the checker must go on watching both the old thread and the new one.
int afterChildProcess()
{
    QSemaphore spawned;
    std::unique_ptr<QThread> alive(QThread::create([&spawned] {
        spawned.acquire();
        raceAfterChildProcess();
    }));
    alive->start();
    const testsupport::ChildResult child = testsupport::runChild(QStringLiteral("true"), {});
    spawned.release();
    std::unique_ptr<QThread> started(QThread::create(raceAfterChildProcess));
    started->start();
    raceAfterChildProcess();
    alive->wait();
    started->wait();
    if (!child.succeeded()) {
        std::fprintf(stderr, "the child process failed: %s\n", qPrintable(child.report()));
        return 3;
    }
    return 0;
}

// Everything handed over and back in order: no report may come of it.
int handedOver(QCoreApplication &app)
{
    QThreadPool pool;
    orderedWrite();
    handover::start(pool, orderedWrite);
    handover::waitForDone(pool);
    orderedWrite();

    Receiver receiver;
    std::unique_ptr<QThread> thread(QThread::create([&receiver, &app] {
        orderedWrite();
        handover::post(&receiver, [&app] {
            orderedWrite();
            app.quit();
        });
    }));
    thread->start();
    app.exec();
    thread->wait();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "qthread") == 0)
        return qthread();
    if (std::strcmp(mode, "pool") == 0)
        return pool();
    if (std::strcmp(mode, "pool-handover") == 0)
        return poolHandOver();
    if (std::strcmp(mode, "queued-handover") == 0)
        return queuedHandOver(app);
    if (std::strcmp(mode, "handed-over") == 0)
        return handedOver(app);
    if (std::strcmp(mode, "after-child") == 0)
        return afterChildProcess();
    std::fprintf(stderr, "usage: tsan_canary qthread|pool|pool-handover|queued-handover|handed-over|after-child\n");
    return 2;
}
