#pragma once

#include "platform/db/db.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The in-memory table: rows kept in delivery order, each one compact record holding a null mask,
// the amounts as doubles and the texts as UTF-8. Records are written one after the other into an
// open block; a full block is compressed and kept so, which puts a month of rows in less memory
// than its raw bytes (the rows of a month repeat themselves a lot: street names, owners, the
// same amounts). A read unpacks the row's block into a small cache shared by every thread that
// reads, so a report walking the rows and the grid painting them unpack each block once.
// Compressed blocks are carved one after the other out of large chunks: a block of its own from
// malloc would cost a header and rounding each, and many allocations made while the database
// engine churns the same heap are slow. Columns are text or double; nothing else reaches a
// client dataset.
//
// Reads may come from several threads at once (the cache has its own lock); changes are made
// by one thread, ordered against reads on others by the caller, as the dataset's walk lock does.
class TRowStore
{
public:
    // A row being built or edited, column by column.
    struct Record {
        std::vector<std::optional<double>> numbers;    // per column; used by double columns
        std::vector<std::optional<std::string>> texts; // per column; used by text columns
    };

    TRowStore() = default;
    TRowStore(TRowStore &&) noexcept = default;
    TRowStore &operator=(TRowStore &&) noexcept = default;
    TRowStore(const TRowStore &) = delete;
    TRowStore &operator=(const TRowStore &) = delete;

    void setColumns(std::vector<TFieldDef> columns);
    const std::vector<TFieldDef> &columns() const { return m_columns; }
    bool isText(int column) const { return m_kinds[size_t(column)] == Kind::Text; }
    void clear();

    // One stored row as the table holds it. Texts it gives are views into the table's memory,
    // valid only while the call to read() that handed the row over lasts.
    class RowView
    {
    public:
        bool isNull(int column) const;
        double number(int column) const;
        std::string_view text(int column) const;

    private:
        friend class TRowStore;
        RowView(const TRowStore &store, const std::byte *bytes)
            : m_store(store)
            , m_bytes(bytes)
        {
        }
        const TRowStore &m_store;
        const std::byte *m_bytes;
    };

    int size() const { return int(m_rows.size()); }
    // Calls `use` with row `row` and returns what it returns. The row stays in place for the
    // call; keep nothing of it past the call.
    template <class F>
    decltype(auto) read(int row, F &&use) const
    {
        const RowRef ref = m_rows[size_t(row)];
        if (ref.block == m_blocks.size())
            return use(RowView(*this, m_open.get() + ref.offset));
        std::lock_guard lock(m_cache->mutex);
        return use(RowView(*this, unpacked(ref.block) + ref.offset));
    }
    bool isNull(int row, int column) const;
    double number(int row, int column) const;
    std::string text(int row, int column) const;

    Record emptyRecord() const;
    Record record(int row) const;
    void insert(int row, const Record &record);
    void append(const Record &record) { insert(size(), record); }
    void replace(int row, const Record &record);
    void remove(int row);

    // Fast path for a bulk copy: values written column by column into one reusable record.
    class Appender
    {
    public:
        explicit Appender(TRowStore &store);
        void setNull(int column);
        void setNumber(int column, double value);
        // `utf8` is taken as is; the caller has already cut it to the column's size.
        void setText(int column, std::string_view utf8);
        // The column's text, emptied, to be filled in place before finishRow.
        std::string &textBuffer(int column);
        void finishRow();

    private:
        TRowStore &m_store;
        std::vector<unsigned char> m_nulls;
        std::vector<double> m_numbers;
        std::vector<std::string> m_texts;
        std::vector<std::string_view> m_views;
    };

    // Bytes held by the table: its chunks, used or not, the open block, the row index and the
    // cache of unpacked blocks.
    size_t memoryUsage() const;
    // The part of it mapped straight from the kernel, which malloc's statistics do not see.
    size_t mappedBytes() const;

private:
    enum class Kind : unsigned char { Text, Number };
    struct Free {
        bool mapped = false; // straight from the kernel rather than from malloc
        void operator()(std::byte *p) const;
    };
    struct Chunk {
        std::unique_ptr<std::byte, Free> data;
        size_t size = 0;
    };
    // Where a row's record starts: its block (the open one when it is past the packed ones) and
    // the offset in the block once unpacked.
    struct RowRef {
        uint32_t block;
        uint32_t offset;
    };
    struct PackedBlock {
        const std::byte *data;
        uint32_t packedSize;
        uint32_t size;
    };
    // The last blocks read, unpacked: a report walks the rows block by block while the grid
    // shows a page of them, and each keeps its block here.
    struct Cache {
        struct Entry {
            uint32_t block = UINT32_MAX;
            uint64_t lastUse = 0;
            std::unique_ptr<std::byte[]> bytes;
            size_t capacity = 0;
        };
        std::mutex mutex;
        std::array<Entry, 4> entries;
        uint64_t clock = 0;
    };

    // Room for `size` bytes at the end of the last chunk, a new chunk when it is full.
    std::byte *allocate(size_t size);
    // An edited row gets a new record in the open block; the old one stays dead in its block
    // until the table goes, which costs little since rows are edited one at a time by hand.
    RowRef encode(const unsigned char *nulls, const double *numbers, const std::string_view *texts);
    RowRef encode(const Record &record);
    // Compresses the open block into the chunks and starts a new one.
    void seal();
    // The unpacked bytes of packed block `block`; the cache's lock is held.
    const std::byte *unpacked(uint32_t block) const;
    size_t textHeaderOffset() const;

    std::vector<TFieldDef> m_columns;
    std::vector<Kind> m_kinds;
    std::vector<int> m_slot; // column -> index among numbers or among texts
    int m_numberCount = 0;
    int m_textCount = 0;
    std::vector<RowRef> m_rows;
    std::vector<PackedBlock> m_blocks;
    std::unique_ptr<std::byte[]> m_open;
    size_t m_openSize = 0;
    size_t m_openCapacity = 0;
    std::vector<char> m_packBuffer;
    std::vector<Chunk> m_chunks;
    size_t m_free = 0; // bytes left at the end of the last chunk
    std::unique_ptr<Cache> m_cache = std::make_unique<Cache>();
};
