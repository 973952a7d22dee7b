#pragma once

#include "platform/db/sysutils.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <vector>

TOVMAR_EXCEPTION_CLASS(EQRPageStoreError, Exception)

// The prepared pages of one run, each an encoded page of drawing records (qrpage.h). A month's
// statement is a handful of pages and stays in memory; a long run moves its pages to a temporary
// file once they pass MemoryLimit bytes, so memory stays flat however many pages there are. The
// file has no name in any folder (it is gone with the store, even after a crash) and lives in
// the folder TMPDIR names, or /tmp.
//
// The run adds pages while a preview reads them on another thread: every member takes the lock.
class TQRPageStore
{
public:
    static constexpr qint64 MemoryLimit = 100000;

    TQRPageStore();
    ~TQRPageStore();
    TQRPageStore(const TQRPageStore &) = delete;
    TQRPageStore &operator=(const TQRPageStore &) = delete;

    // Adds a page after the last one. EQRPageStoreError, naming the folder and the system's
    // reason, when the temporary file cannot be made or written; the pages before stay.
    void append(const QByteArray &page);
    int count() const;
    // The page's encoded records; index from 0. EQRPageStoreError when it cannot be read back.
    QByteArray data(int index) const;
    void clear();

    // Where pages past the memory limit go: TMPDIR, or /tmp when it is not set.
    static QString spillFolder();
    // Whether the pages have moved to the temporary file.
    bool onDisk() const;
    // A name the open temporary file can be reached by while the store holds it (empty while the
    // pages are in memory).
    QString fileName() const;
    // Bytes of page data held, in memory or on disk.
    qint64 bytes() const;

private:
    void spill();
    void write(qint64 offset, const QByteArray &bytes);
    void closeFile();

    // A plain pthread mutex: the race checker sees its hand-over, which it cannot for a contended
    // QMutex.
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_memory;
    int m_fd = -1;
    QString m_folder;
    std::vector<std::pair<qint64, qint64>> m_spans; // offset and length in the file
    qint64 m_fileEnd = 0;
    qint64 m_bytes = 0;
};
