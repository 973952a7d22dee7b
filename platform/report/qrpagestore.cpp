/*
 * Keeps a run's encoded pages in memory until their total would pass MemoryLimit. It then moves
 * them all into a temporary file and appends every later page there. m_spans records each page's
 * offset and length in the file, and data() copies a page back from memory or reads it by that
 * span. Every public method takes m_mutex, so pages can be appended and read from different
 * threads. Once on disk, the pages stay there until clear() or destruction closes the file.
 */
#include "platform/report/qrpagestore.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

TQRPageStore::TQRPageStore() = default;

TQRPageStore::~TQRPageStore()
{
    // The file was unlinked when it was made, so closing its descriptor removes it.
    closeFile();
}

QString TQRPageStore::spillFolder()
{
    // Taken as set: a folder that is not there is an error to report, not a reason to write
    // somewhere else (Qt's temporary path becomes "" for it, which is "/" to a file name).
    const QString folder = qEnvironmentVariable("TMPDIR");
    return folder.isEmpty() ? u"/tmp"_s : folder;
}

void TQRPageStore::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting to -1 makes a second call harmless.
    m_fd = -1;
}

void TQRPageStore::write(qint64 offset, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // pwrite may write less than asked for, so the loop continues from where it stopped.
        const ssize_t n = ::pwrite(m_fd, at, size_t(left), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as no space left on the device.
        if (n <= 0)
            throw EQRPageStoreError(u"Cannot write the prepared pages to a temporary file in %1: %2"_s.arg(
                m_folder, systemReason(n < 0 ? errno : ENOSPC)));
        at += n;
        offset += n;
        left -= n;
    }
}

void TQRPageStore::append(const QByteArray &page)
{
    const std::lock_guard lock(m_mutex);
    // Tested before adding, so the page that would pass the limit goes to the file along with
    // every earlier page.
    if (m_fd < 0 && m_bytes + page.size() > MemoryLimit)
        spill();
    if (m_fd >= 0) {
        write(m_fileEnd, page);
        // Spans are kept in append order, so a page's index is its position in m_spans.
        m_spans.emplace_back(m_fileEnd, page.size());
        m_fileEnd += page.size();
    } else {
        m_memory.push_back(page);
    }
    // Counts bytes in memory and on disk alike; a spill leaves the total unchanged.
    m_bytes += page.size();
}

void TQRPageStore::spill()
{
    const QString folder = spillFolder();
    const QByteArray path = QFile::encodeName(folder);
    auto fail = [&folder](int error) {
        throw EQRPageStoreError(
            u"Cannot create a file for the prepared pages in %1: %2"_s.arg(folder, systemReason(error)));
    };
    struct stat info { };
    // The folder is checked first, so a missing folder, or a file in its place, gives its own
    // reason.
    if (::stat(path.constData(), &info) != 0)
        fail(errno);
    if (!S_ISDIR(info.st_mode))
        fail(ENOTDIR);
    // Unnamed where the file system allows it; otherwise named for a moment and unlinked at once.
    int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean O_TMPFILE cannot be used there; any other error is reported as it is.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = path + "/tovmar-pages-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        fail(errno);
    m_fd = fd;
    m_folder = folder;
    // m_spans and m_fileEnd keep their old values until every in-memory page has been copied.
    try {
        qint64 offset = 0;
        std::vector<std::pair<qint64, qint64>> spans;
        spans.reserve(m_memory.size());
        for (const QByteArray &page : m_memory) {
            write(offset, page);
            spans.emplace_back(offset, page.size());
            offset += page.size();
        }
        m_spans = std::move(spans);
        m_fileEnd = offset;
    } catch (...) {
        // The pages stay where they were, in memory.
        closeFile();
        throw;
    }
    // Memory is released only after every page is in the file.
    m_memory.clear();
    m_memory.shrink_to_fit();
}

int TQRPageStore::count() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_fd >= 0 ? m_spans.size() : m_memory.size());
}

QByteArray TQRPageStore::data(int index) const
{
    const std::lock_guard lock(m_mutex);
    // Returns the in-memory page; at() throws on an index out of range.
    if (m_fd < 0)
        return m_memory.at(size_t(index));
    const auto [offset, length] = m_spans.at(size_t(index));
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means the file ends before the span does.
        if (n <= 0)
            throw EQRPageStoreError(u"Cannot read the prepared pages from a temporary file in %1: %2"_s.arg(
                m_folder, n < 0 ? systemReason(errno) : u"the file is shorter than the pages written to it"_s));
        done += n;
    }
    return bytes;
}

void TQRPageStore::clear()
{
    const std::lock_guard lock(m_mutex);
    m_memory.clear();
    m_spans.clear();
    closeFile();
    m_fileEnd = 0;
    m_bytes = 0;
}

bool TQRPageStore::onDisk() const
{
    const std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

QString TQRPageStore::fileName() const
{
    const std::lock_guard lock(m_mutex);
    // A path to the unnamed file through its descriptor, valid only while the store holds it open.
    return m_fd >= 0 ? u"/proc/self/fd/%1"_s.arg(m_fd) : QString();
}

qint64 TQRPageStore::bytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}
