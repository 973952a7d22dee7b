/*
 * Runs a program to its end with its standard input, output and error bound to anonymous in-memory
 * files, and returns how it ended together with what it wrote. The child is started with
 * posix_spawnp and watched through a process descriptor, which poll reports readable once the
 * child has ended. If the deadline passes first, the child is killed. waitpid then reaps it and
 * gives its status, and both output files are read back from their start. Descriptor closes every
 * descriptor on each return path.
 */
#include "tests/support/childprocess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Owns one descriptor and closes it on destruction; a negative value, as a failed memfd_create or
// pidfd_open returns, is never closed. Not copyable, so it is closed only once.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The strings as a null-terminated array of C strings, which live as long as `storage`.
std::vector<char *> cStrings(const QStringList &strings, std::vector<QByteArray> &storage)
{
    for (const QString &s : strings)
        storage.push_back(QFile::encodeName(s));
    // The pointers are collected only after every push_back, so no later growth of storage can
    // move the arrays they point into; storage must stay unchanged while they are used.
    std::vector<char *> pointers;
    for (QByteArray &s : storage)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Retries a write that EINTR interrupted, since such an n counts as 0. It then rewinds, because
// the child's standard input shares this file offset through dup2. Empty data only rewinds.
bool writeAll(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno != EINTR)
            return false;
        done += qMax<ssize_t>(n, 0);
    }
    return lseek(fd, 0, SEEK_SET) == 0;
}

// Rewinds first, because the child's writes moved the shared offset to the end. It reads to end of
// file and keeps what it read before any error other than EINTR.
QByteArray readAll(int fd)
{
    QByteArray data;
    if (lseek(fd, 0, SEEK_SET) != 0)
        return data;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            data.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    return data;
}

} // namespace

// For example, an empty failure with exit code 2 and errors "boom" gives "exit code 2\nboom".
QString ChildResult::report() const
{
    QString text = failure.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : failure;
    if (!errors.isEmpty())
        text += u'\n' + QString::fromUtf8(errors);
    return text;
}

ChildResult runChild(const QString &program, const QStringList &arguments, const ChildOptions &options)
{
    ChildResult result;
    // The standard streams are files in memory rather than pipes: they never fill up while we
    // wait for the child, and a server the child leaves running cannot hold them open on us.
    const Descriptor in(memfd_create("stdin", MFD_CLOEXEC));
    const Descriptor out(memfd_create("stdout", MFD_CLOEXEC));
    const Descriptor err(memfd_create("stderr", MFD_CLOEXEC));
    // errno here may also come from write or lseek inside writeAll.
    if (in.get() < 0 || out.get() < 0 || err.get() < 0 || !writeAll(in.get(), options.input)) {
        result.failure = QStringLiteral("no file for the standard streams: ") + systemError(errno);
        return result;
    }

    std::vector<QByteArray> argStorage;
    // argv[0] is the program itself, which posix_spawnp looks up on PATH when it has no slash.
    std::vector<char *> argv = cStrings(QStringList{program} + arguments, argStorage);
    std::vector<QByteArray> envStorage;
    // The child gets only this environment, not the caller's.
    std::vector<char *> envp = cStrings(options.environment.toStringList(), envStorage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on 0, 1 and 2 lose close-on-exec, so they survive exec while the MFD_CLOEXEC
    // originals close in the child.
    posix_spawn_file_actions_adddup2(&actions, in.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.get(), STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns its error number rather than setting errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.failure = program + QStringLiteral(" did not start: ") + systemError(spawned);
        return result;
    }

    // The child's descriptor becomes readable when it ends, so the wait is for that event.
    // (Through syscall: Debian 12's header declares pidfd_open without C linkage.)
    const Descriptor ended(int(syscall(SYS_pidfd_open, pid, 0)));
    // With no descriptor to poll, the child is killed and failure set, which skips the wait loop;
    // waitpid still reaps it.
    if (ended.get() < 0) {
        result.failure = QStringLiteral("cannot wait for ") + program + QStringLiteral(": ") + systemError(errno);
        kill(pid, SIGKILL);
    }
    const QDeadlineTimer deadline(options.deadline);
    // A ready descriptor ends the wait. A poll error other than EINTR ends it too, leaving waitpid
    // to block. EINTR polls again with whatever time remains.
    for (pollfd p{ended.get(), POLLIN, 0}; result.failure.isEmpty();) {
        const int ready = poll(&p, 1, int(deadline.remainingTime()));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
        if (ready == 0) {
            kill(pid, SIGKILL);
            result.failure = program + QStringLiteral(" did not end within %1 ms").arg(options.deadline);
        }
    }
    int status = 0;
    // Blocks until the child is gone, also after SIGKILL, so no zombie remains.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A SIGKILL sent on timeout keeps the timeout message, because failure is already set.
    if (result.failure.isEmpty() && WIFSIGNALED(status))
        result.failure = program + QStringLiteral(" ended on signal %1").arg(WTERMSIG(status));
    // exitCode stays -1 when the child ended on a signal.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // Read even after a kill, so the report shows whatever the child wrote.
    result.output = readAll(out.get());
    result.errors = readAll(err.get());
    return result;
}

} // namespace testsupport
