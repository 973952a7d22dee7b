#include "qrpagestore.h"

#include <QDir>
#include <QMutexLocker>
#include <QTemporaryFile>

TQRPageStore::TQRPageStore() = default;

TQRPageStore::~TQRPageStore() = default;

void TQRPageStore::append(const QByteArray &page)
{
    QMutexLocker lock(&m_mutex);
    if (!m_file && m_bytes + page.size() > MemoryLimit)
        spill();
    if (m_file) {
        const qint64 offset = m_fileEnd;
        if (!m_file->seek(offset) || m_file->write(page) != page.size())
            throw EQRPageStoreError(QStringLiteral("Cannot write the prepared pages to %1: %2")
                                        .arg(m_file->fileName(), m_file->errorString()));
        m_spans.emplace_back(offset, page.size());
        m_fileEnd += page.size();
    } else {
        m_memory.push_back(page);
    }
    m_bytes += page.size();
}

void TQRPageStore::spill()
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tovmar-pages-XXXXXX"));
    if (!file->open())
        throw EQRPageStoreError(QStringLiteral("Cannot create a file for the prepared pages in %1: %2")
                                    .arg(QDir::tempPath(), file->errorString()));
    std::vector<std::pair<qint64, qint64>> spans;
    spans.reserve(m_memory.size());
    qint64 offset = 0;
    for (const QByteArray &page : m_memory) {
        if (file->write(page) != page.size())
            throw EQRPageStoreError(QStringLiteral("Cannot write the prepared pages to %1: %2")
                                        .arg(file->fileName(), file->errorString()));
        spans.emplace_back(offset, page.size());
        offset += page.size();
    }
    m_file = std::move(file);
    m_spans = std::move(spans);
    m_fileEnd = offset;
    m_memory.clear();
    m_memory.shrink_to_fit();
}

int TQRPageStore::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_file ? m_spans.size() : m_memory.size());
}

QByteArray TQRPageStore::data(int index) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_file)
        return m_memory.at(size_t(index));
    const auto [offset, length] = m_spans.at(size_t(index));
    QByteArray bytes;
    if (m_file->seek(offset))
        bytes = m_file->read(length);
    if (bytes.size() != length)
        throw EQRPageStoreError(QStringLiteral("Cannot read the prepared pages from %1: %2")
                                    .arg(m_file->fileName(), m_file->errorString()));
    return bytes;
}

void TQRPageStore::clear()
{
    QMutexLocker lock(&m_mutex);
    m_memory.clear();
    m_spans.clear();
    m_file.reset();
    m_fileEnd = 0;
    m_bytes = 0;
}

bool TQRPageStore::onDisk() const
{
    QMutexLocker lock(&m_mutex);
    return bool(m_file);
}

QString TQRPageStore::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_file ? m_file->fileName() : QString();
}

qint64 TQRPageStore::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}
