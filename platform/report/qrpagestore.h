#pragma once

#include "sysutils.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

class QTemporaryFile;

TOVMAR_EXCEPTION_CLASS(EQRPageStoreError, Exception)

// The prepared pages of one run, each an encoded page of drawing records (qrpage.h). A month's statement is a handful of
// pages and stays in memory; a long run moves its pages to a temporary file once they pass
// MemoryLimit bytes, so memory stays flat however many pages there are. The file goes when the
// pages are cleared or the store is freed.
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

    // Adds a page after the last one. EQRPageStoreError when the temporary
    // file cannot be written.
    void append(const QByteArray &pictureData);
    int count() const;
    // The page's recorded data; index from 0. EQRPageStoreError when it cannot be read back.
    QByteArray data(int index) const;
    void clear();

    // Whether the pages have moved to the temporary file, and its name (empty while in memory).
    bool onDisk() const;
    QString fileName() const;
    // Bytes of page data held, in memory or on disk.
    qint64 bytes() const;

private:
    void spill();

    mutable QMutex m_mutex;
    std::vector<QByteArray> m_memory;
    std::unique_ptr<QTemporaryFile> m_file;
    std::vector<std::pair<qint64, qint64>> m_spans; // offset and length in the file
    qint64 m_fileEnd = 0;
    qint64 m_bytes = 0;
};
