#pragma once

#include "db.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The in-memory table: rows kept in delivery order, each one compact block holding a null mask,
// the amounts as doubles and the texts as UTF-8, so that a month of rows costs little more than
// its raw bytes. The blocks are carved one after the other out of large chunks: a block of its
// own from malloc would cost a header and rounding on every row, and a million small
// allocations made while the database engine churns the same heap are slow. Columns are text or
// double; nothing else reaches a client dataset.
class TRowStore
{
public:
    // A row being built or edited, column by column.
    struct Record {
        std::vector<std::optional<double>> numbers; // per column; used by double columns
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

    int size() const { return int(m_rows.size()); }
    bool isNull(int row, int column) const;
    double number(int row, int column) const;
    std::string_view text(int row, int column) const;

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
        std::string &textBuffer(int column); // fill in place, then commitText
        void commitText(int column);
        void finishRow();

    private:
        TRowStore &m_store;
        std::vector<unsigned char> m_nulls;
        std::vector<double> m_numbers;
        std::vector<std::string> m_texts;
        std::vector<std::string_view> m_views;
    };

    // Bytes held by the table: its chunks, used or not, and the row index.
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

    // Room for a block of `size` bytes at the end of the last chunk, a new chunk when it is full.
    // An edited row gets a new block; the old one stays dead in its chunk until the table goes,
    // which costs little since rows are edited one at a time by hand.
    std::byte *allocate(size_t size);
    const std::byte *encode(const unsigned char *nulls, const double *numbers, const std::string_view *texts);
    const std::byte *encode(const Record &record);
    const std::byte *block(int row) const { return m_rows[size_t(row)]; }
    size_t textHeaderOffset() const;

    std::vector<TFieldDef> m_columns;
    std::vector<Kind> m_kinds;
    std::vector<int> m_slot; // column -> index among numbers or among texts
    int m_numberCount = 0;
    int m_textCount = 0;
    std::vector<const std::byte *> m_rows;
    std::vector<Chunk> m_chunks;
    size_t m_free = 0; // bytes left at the end of the last chunk
};
