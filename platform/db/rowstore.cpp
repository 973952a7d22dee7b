/*
 * Rows are stored as compact byte records appended to an open block, which seal() LZ4-compresses
 * into space carved from growing chunks; a RowRef names the block and the record's offset once
 * unpacked. Reads of the open block use its bytes directly, while reads of a packed block go
 * through unpacked(), a four-entry least-recently-used cache guarded by its mutex. setColumns()
 * must come before any row is written, since every record layout depends on the column kinds and
 * slots. Edits never rewrite a record in place: insert, replace and Appender::finishRow all encode
 * a new record at the end, and remove only drops the reference.
 */
#include "platform/db/rowstore.h"

#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

// A row record: the null mask (a bit a column), the numbers (8 bytes each, unaligned), then each
// text as its length and its bytes. A length below 255 takes one byte; a longer one is 255
// followed by two bytes, which month texts of a few dozen characters never need.

namespace {
size_t maskBytes(size_t columns)
{
    // Rounds up to whole bytes: 9 columns need 2 mask bytes.
    return (columns + 7) / 8;
}

constexpr unsigned char kLongText = 0xFF;
constexpr size_t kMaxText = 0xFFFF;

size_t lengthBytes(size_t length)
{
    // A 300-byte text is written as 0xFF followed by 300 as two bytes, so 3 header bytes; a
    // 254-byte text needs only 1.
    return length < kLongText ? 1 : 3;
}

// Chunks start small, so that a table of a few rows costs a few kilobytes, and double up to a
// size where one more chunk is a rare event.
constexpr size_t kFirstChunk = size_t(16) << 10;
constexpr size_t kLargestChunk = size_t(2) << 20;

// Rows are compressed in blocks of about this many bytes (a record is not split, so a block may
// pass it by one record). Past LZ4's 64 KB window a larger block gains little, and every read of
// a block not cached unpacks the whole of it.
constexpr size_t kBlockBytes = size_t(64) << 10;

// A chunk of the largest size is mapped on a huge-page boundary and offered to the kernel as one
// huge page: filling it then costs one page fault instead of five hundred, and on a virtual
// machine a fault is dear. The mapping is made twice as large and trimmed to the boundary, so no
// address space is left over.
std::byte *mapChunk()
{
    // Mapping twice the chunk size guarantees that a 2 MB-aligned 2 MB range lies inside it.
    const size_t span = 2 * kLargestChunk;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds the start up to the next 2 MB boundary. If the mapping starts 1 MB past a boundary, 1
    // MB is unmapped at the front here and 1 MB at the back below.
    const std::uintptr_t aligned = (start + kLargestChunk - 1) & ~(std::uintptr_t(kLargestChunk) - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (start + span > aligned + kLargestChunk)
        munmap(reinterpret_cast<void *>(aligned + kLargestChunk), start + span - aligned - kLargestChunk);
    // The advice is a hint only; its result is not checked, and the chunk works either way.
    madvise(reinterpret_cast<void *>(aligned), kLargestChunk, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte *>(aligned);
}
} // namespace

// Mapped chunks are always exactly kLargestChunk long, matching how mapChunk sized them.
void TRowStore::Free::operator()(std::byte *p) const
{
    if (mapped)
        munmap(p, kLargestChunk);
    else
        std::free(p);
}

void TRowStore::setColumns(std::vector<TFieldDef> columns)
{
    // Clearing first means that no row encoded under the old layout is ever read with the new one.
    clear();
    m_columns = std::move(columns);
    m_kinds.clear();
    m_slot.clear();
    m_numberCount = 0;
    m_textCount = 0;
    // Each column gets an index within its kind: for text, float, text, currency the slots are 0,
    // 0, 1, 1, with two numbers and two texts.
    for (const TFieldDef &c : m_columns) {
        const bool number = c.type == TFieldType::ftFloat || c.type == TFieldType::ftCurrency;
        m_kinds.push_back(number ? Kind::Number : Kind::Text);
        m_slot.push_back(number ? m_numberCount++ : m_textCount++);
    }
}

void TRowStore::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_open.reset();
    m_openSize = 0;
    m_openCapacity = 0;
    m_packBuffer.clear();
    m_packBuffer.shrink_to_fit();
    m_chunks.clear();
    m_free = 0;
    // A fresh cache is needed because block numbers restart at zero and old entries would
    // otherwise match new blocks.
    m_cache = std::make_unique<Cache>();
}

std::byte *TRowStore::allocate(size_t size)
{
    // m_free counts the bytes left at the end of the last chunk. Chunk sizes double from 16 KB up
    // to a cap of 2 MB after seven doublings, and when a new chunk is pushed, whatever was left in
    // the previous one is abandoned.
    if (size > m_free || m_chunks.empty()) {
        const size_t next = m_chunks.empty() ? kFirstChunk : std::min(m_chunks.back().size * 2, kLargestChunk);
        // A block larger than any chunk gets one of its own and the last chunk stays in use.
        const bool ownChunk = size > next;
        const size_t bytes = ownChunk ? size : next;
        // Only a chunk of exactly the largest size is mapped; all others come from malloc, and
        // Free uses this flag to choose between munmap and free.
        const bool mapped = bytes == kLargestChunk;
        std::byte *p = mapped ? mapChunk() : static_cast<std::byte *>(std::malloc(bytes));
        if (!p)
            throw std::bad_alloc();
        Chunk chunk{std::unique_ptr<std::byte, Free>(p, Free{mapped}), bytes};
        if (ownChunk) {
            // Kept ahead of the last chunk, whose free room the next rows go on using.
            const std::ptrdiff_t at = m_chunks.empty() ? 0 : std::ptrdiff_t(m_chunks.size()) - 1;
            m_chunks.insert(m_chunks.begin() + at, std::move(chunk));
            return p;
        }
        m_chunks.push_back(std::move(chunk));
        m_free = bytes;
    }
    // The next free byte lies m_free bytes before the end of the last chunk.
    std::byte *p = m_chunks.back().data.get() + (m_chunks.back().size - m_free);
    m_free -= size;
    return p;
}

size_t TRowStore::textHeaderOffset() const
{
    // With 4 columns of which 2 are numbers, the texts start at 1 + 2 × 8 = 17 bytes.
    return maskBytes(m_columns.size()) + size_t(m_numberCount) * sizeof(double);
}

bool TRowStore::RowView::isNull(int column) const
{
    const auto *mask = reinterpret_cast<const unsigned char *>(m_bytes);
    // Column c is bit c % 8 of mask byte c / 8: column 10 is bit 2 of byte 1.
    return (mask[column / 8] >> (column % 8)) & 1;
}

double TRowStore::RowView::number(int column) const
{
    double v = 0;
    std::memcpy(&v,
                m_bytes + maskBytes(m_store.m_columns.size()) + size_t(m_store.m_slot[size_t(column)]) * sizeof(double),
                sizeof v);
    return v;
}

std::string_view TRowStore::RowView::text(int column) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes) + m_store.textHeaderOffset();
    const int slot = m_store.m_slot[size_t(column)];
    // Texts have no offset table, so finding slot n means skipping the n texts before it, reading
    // each length header on the way.
    for (int i = 0;; ++i) {
        size_t len = *p++;
        if (len == kLongText) {
            uint16_t wide = 0;
            std::memcpy(&wide, p, 2);
            len = wide;
            p += 2;
        }
        if (i == slot)
            return {reinterpret_cast<const char *>(p), len};
        p += len;
    }
}

bool TRowStore::isNull(int row, int column) const
{
    return read(row, [column](const RowView &r) { return r.isNull(column); });
}

double TRowStore::number(int row, int column) const
{
    return read(row, [column](const RowView &r) { return r.number(column); });
}

std::string TRowStore::text(int row, int column) const
{
    return read(row, [column](const RowView &r) { return std::string(r.text(column)); });
}

const std::byte *TRowStore::unpacked(uint32_t block) const
{
    Cache &cache = *m_cache;
    Cache::Entry *slot = &cache.entries[0];
    // A hit refreshes the entry's use stamp. On a miss, the entry with the smallest stamp is
    // reused; entries never used have stamp 0 and are taken first.
    for (Cache::Entry &e : cache.entries) {
        if (e.block == block) {
            e.lastUse = ++cache.clock;
            return e.bytes.get();
        }
        if (e.lastUse < slot->lastUse)
            slot = &e;
    }
    const PackedBlock &packed = m_blocks[block];
    if (slot->capacity < packed.size) {
        // The entry is untagged before reallocating, so a failed allocation cannot leave it
        // claiming a block whose bytes are gone.
        slot->block = UINT32_MAX;
        slot->bytes.reset();
        slot->capacity = 0;
        slot->bytes = std::make_unique_for_overwrite<std::byte[]>(packed.size);
        slot->capacity = packed.size;
    }
    const int n = LZ4_decompress_safe(reinterpret_cast<const char *>(packed.data),
                                      reinterpret_cast<char *>(slot->bytes.get()), int(packed.packedSize),
                                      int(slot->capacity));
    // The entry is untagged on failure so its partly written bytes are never returned as a hit
    // later.
    if (n != int(packed.size)) {
        slot->block = UINT32_MAX;
        throw EDatabaseError(QStringLiteral("The in-memory table is damaged: a block of rows does not unpack"));
    }
    slot->block = block;
    slot->lastUse = ++cache.clock;
    return slot->bytes.get();
}

void TRowStore::seal()
{
    if (m_openSize == 0)
        return;
    // Compression goes into a reusable scratch buffer first, so the chunk only gives up exactly
    // the compressed size.
    const int bound = LZ4_compressBound(int(m_openSize));
    if (m_packBuffer.size() < size_t(bound))
        m_packBuffer.resize(size_t(bound));
    const int packed = LZ4_compress_default(reinterpret_cast<const char *>(m_open.get()), m_packBuffer.data(),
                                            int(m_openSize), bound);
    if (packed <= 0)
        throw std::bad_alloc();
    std::byte *p = allocate(size_t(packed));
    std::memcpy(p, m_packBuffer.data(), size_t(packed));
    // Rows encoded into the open block carry this block's index, m_blocks.size() at that time, so
    // they now resolve to this packed block at the same offsets.
    m_blocks.push_back({p, uint32_t(packed), uint32_t(m_openSize)});
    // Only the size is reset; the open buffer is kept and reused for the next block.
    m_openSize = 0;
}

TRowStore::RowRef TRowStore::encode(const unsigned char *nulls, const double *numbers, const std::string_view *texts)
{
    size_t size = textHeaderOffset();
    for (int i = 0; i < m_textCount; ++i)
        size += lengthBytes(texts[i].size()) + texts[i].size();
    // A row that would push a non-empty open block past 64 KB seals it first: with 60 KB open and
    // a 5 KB row, the block is packed and the row starts at offset 0 of a new one.
    if (m_openSize > 0 && m_openSize + size > kBlockBytes)
        seal();
    if (m_openSize + size > m_openCapacity) {
        // A single row larger than 64 KB grows the buffer to fit it whole, since records are never
        // split.
        const size_t capacity = std::max(m_openSize + size, kBlockBytes);
        auto grown = std::make_unique_for_overwrite<std::byte[]>(capacity);
        if (m_openSize)
            std::memcpy(grown.get(), m_open.get(), m_openSize);
        m_open = std::move(grown);
        m_openCapacity = capacity;
    }
    const RowRef ref{uint32_t(m_blocks.size()), uint32_t(m_openSize)};
    m_openSize += size;
    const size_t mask = maskBytes(m_columns.size());
    auto *p = reinterpret_cast<unsigned char *>(m_open.get() + ref.offset);
    std::memcpy(p, nulls, mask);
    if (m_numberCount)
        std::memcpy(p + mask, numbers, size_t(m_numberCount) * sizeof(double));
    p += textHeaderOffset();
    for (int i = 0; i < m_textCount; ++i) {
        const size_t len = texts[i].size();
        // Lengths are written the way lengthBytes counted them, so the size reserved above is
        // filled exactly.
        if (len < kLongText) {
            *p++ = static_cast<unsigned char>(len);
        } else {
            *p++ = kLongText;
            const auto wide = uint16_t(len);
            std::memcpy(p, &wide, 2);
            p += 2;
        }
        if (len)
            std::memcpy(p, texts[i].data(), len);
        p += len;
    }
    return ref;
}

TRowStore::RowRef TRowStore::encode(const Record &record)
{
    std::vector<unsigned char> nulls(maskBytes(m_columns.size()), 0);
    std::vector<double> numbers(size_t(m_numberCount), 0.0);
    std::vector<std::string_view> texts(static_cast<size_t>(m_textCount));
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const size_t slot = size_t(m_slot[c]);
        bool null = true;
        if (m_kinds[c] == Kind::Number) {
            // A record shorter than the column list, or with no value for a column, stores that
            // column as null; a value held in the wrong kind's vector is ignored.
            if (c < record.numbers.size() && record.numbers[c]) {
                numbers[slot] = *record.numbers[c];
                null = false;
            }
        } else if (c < record.texts.size() && record.texts[c]) {
            const std::string &t = *record.texts[c];
            // Texts longer than 65535 bytes are cut so that their length fits the two-byte header.
            texts[slot] = std::string_view(t).substr(0, kMaxText);
            null = false;
        }
        if (null)
            nulls[c / 8] |= uint8_t(1u << (c % 8));
    }
    return encode(nulls.data(), numbers.data(), texts.data());
}

TRowStore::Record TRowStore::emptyRecord() const
{
    Record r;
    r.numbers.resize(m_columns.size());
    r.texts.resize(m_columns.size());
    return r;
}

// Null columns stay empty optionals, so the result round-trips through encode().
TRowStore::Record TRowStore::record(int row) const
{
    Record r = emptyRecord();
    read(row, [&](const RowView &v) {
        for (size_t c = 0; c < m_columns.size(); ++c) {
            if (v.isNull(int(c)))
                continue;
            if (m_kinds[c] == Kind::Number)
                r.numbers[c] = v.number(int(c));
            else
                r.texts[c] = std::string(v.text(int(c)));
        }
    });
    return r;
}

void TRowStore::insert(int row, const Record &record)
{
    // The old records of moved, replaced or removed rows remain in their blocks; only the index
    // changes.
    m_rows.insert(m_rows.begin() + row, encode(record));
}

void TRowStore::replace(int row, const Record &record)
{
    m_rows[size_t(row)] = encode(record);
}

void TRowStore::remove(int row)
{
    m_rows.erase(m_rows.begin() + row);
}

// Only chunks made by mapChunk are counted, using the flag held in each chunk's deleter.
size_t TRowStore::mappedBytes() const
{
    size_t total = 0;
    for (const Chunk &c : m_chunks)
        total += c.data.get_deleter().mapped ? c.size : 0;
    return total;
}

size_t TRowStore::memoryUsage() const
{
    size_t total = m_rows.capacity() * sizeof(RowRef) + m_blocks.capacity() * sizeof(PackedBlock) + m_openCapacity
        + m_packBuffer.capacity();
    for (const Chunk &c : m_chunks)
        total += c.size;
    if (m_cache) {
        // The lock is taken because readers on other threads may be reallocating entries at the
        // same time.
        std::lock_guard lock(m_cache->mutex);
        total += sizeof(Cache);
        for (const Cache::Entry &e : m_cache->entries)
            total += e.capacity;
    }
    return total;
}

TRowStore::Appender::Appender(TRowStore &store)
    : m_store(store)
    , m_nulls(maskBytes(store.m_columns.size()), 0)
    , m_numbers(size_t(store.m_numberCount), 0.0)
    , m_texts(size_t(store.m_textCount))
{
}

void TRowStore::Appender::setNull(int column)
{
    // Besides setting the bit, a text column's buffer is emptied so the null row's record spends
    // no bytes on it.
    m_nulls[size_t(column) / 8] |= uint8_t(1u << (column % 8));
    if (m_store.m_kinds[size_t(column)] == Kind::Text)
        m_texts[size_t(m_store.m_slot[size_t(column)])].clear();
}

void TRowStore::Appender::setNumber(int column, double value)
{
    m_numbers[size_t(m_store.m_slot[size_t(column)])] = value;
}

void TRowStore::Appender::setText(int column, std::string_view utf8)
{
    // Values are not reset between rows; only the null mask is, so a column neither set nor nulled
    // repeats the previous row's value.
    m_texts[size_t(m_store.m_slot[size_t(column)])].assign(utf8);
}

std::string &TRowStore::Appender::textBuffer(int column)
{
    // The string keeps its capacity, so filling it in place reuses the memory across rows.
    std::string &s = m_texts[size_t(m_store.m_slot[size_t(column)])];
    s.clear();
    return s;
}

void TRowStore::Appender::finishRow()
{
    m_views.resize(m_texts.size());
    // finishRow cuts every text to 65535 bytes, the same limit encode(Record) applies.
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_views[i] = std::string_view(m_texts[i]).substr(0, kMaxText);
    m_store.m_rows.push_back(m_store.encode(m_nulls.data(), m_numbers.data(), m_views.data()));
    std::fill(m_nulls.begin(), m_nulls.end(), 0);
}
