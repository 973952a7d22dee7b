#include "rowstore.h"

#include <cstdlib>
#include <cstring>
#include <new>

// A row block: the null mask (a bit a column), the numbers (8 bytes each, unaligned), the text
// lengths (2 bytes each) and then the texts' bytes one after the other.

namespace {
size_t maskBytes(size_t columns)
{
    return (columns + 7) / 8;
}
} // namespace

void TRowStore::Free::operator()(std::byte *p) const
{
    std::free(p);
}

void TRowStore::setColumns(std::vector<TFieldDef> columns)
{
    m_rows.clear();
    m_columns = std::move(columns);
    m_kinds.clear();
    m_slot.clear();
    m_numberCount = 0;
    m_textCount = 0;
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
}

size_t TRowStore::textHeaderOffset() const
{
    return maskBytes(m_columns.size()) + size_t(m_numberCount) * sizeof(double);
}

bool TRowStore::isNull(int row, int column) const
{
    const auto *mask = reinterpret_cast<const unsigned char *>(block(row));
    return (mask[column / 8] >> (column % 8)) & 1;
}

double TRowStore::number(int row, int column) const
{
    double v = 0;
    std::memcpy(&v, block(row) + maskBytes(m_columns.size()) + size_t(m_slot[size_t(column)]) * sizeof(double),
                sizeof v);
    return v;
}

std::string_view TRowStore::text(int row, int column) const
{
    const std::byte *b = block(row);
    const std::byte *lengths = b + textHeaderOffset();
    const int slot = m_slot[size_t(column)];
    size_t offset = textHeaderOffset() + size_t(m_textCount) * 2;
    uint16_t len = 0;
    for (int i = 0; i <= slot; ++i) {
        std::memcpy(&len, lengths + size_t(i) * 2, 2);
        if (i < slot)
            offset += len;
    }
    return {reinterpret_cast<const char *>(b + offset), len};
}

TRowStore::Block TRowStore::encode(const unsigned char *nulls, const double *numbers,
                                   const std::string_view *texts) const
{
    size_t textBytes = 0;
    for (int i = 0; i < m_textCount; ++i)
        textBytes += texts[i].size();
    const size_t mask = maskBytes(m_columns.size());
    const size_t size = textHeaderOffset() + size_t(m_textCount) * 2 + textBytes;
    auto *p = static_cast<std::byte *>(std::malloc(size ? size : 1));
    if (!p)
        throw std::bad_alloc();
    Block b(p);
    std::memcpy(p, nulls, mask);
    if (m_numberCount)
        std::memcpy(p + mask, numbers, size_t(m_numberCount) * sizeof(double));
    std::byte *lengths = p + textHeaderOffset();
    std::byte *out = lengths + size_t(m_textCount) * 2;
    for (int i = 0; i < m_textCount; ++i) {
        const uint16_t len = uint16_t(texts[i].size());
        std::memcpy(lengths + size_t(i) * 2, &len, 2);
        if (len)
            std::memcpy(out, texts[i].data(), len);
        out += len;
    }
    return b;
}

TRowStore::Block TRowStore::encode(const Record &record) const
{
    std::vector<unsigned char> nulls(maskBytes(m_columns.size()), 0);
    std::vector<double> numbers(size_t(m_numberCount), 0.0);
    std::vector<std::string_view> texts(static_cast<size_t>(m_textCount));
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const size_t slot = size_t(m_slot[c]);
        bool null = true;
        if (m_kinds[c] == Kind::Number) {
            if (c < record.numbers.size() && record.numbers[c]) {
                numbers[slot] = *record.numbers[c];
                null = false;
            }
        } else if (c < record.texts.size() && record.texts[c]) {
            const std::string &t = *record.texts[c];
            texts[slot] = std::string_view(t).substr(0, 0xFFFF);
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

TRowStore::Record TRowStore::record(int row) const
{
    Record r = emptyRecord();
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (isNull(row, int(c)))
            continue;
        if (m_kinds[c] == Kind::Number)
            r.numbers[c] = number(row, int(c));
        else
            r.texts[c] = std::string(text(row, int(c)));
    }
    return r;
}

void TRowStore::insert(int row, const Record &record)
{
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

size_t TRowStore::memoryUsage() const
{
    size_t total = m_rows.capacity() * sizeof(Block);
    const size_t fixed = textHeaderOffset() + size_t(m_textCount) * 2;
    for (int r = 0; r < size(); ++r) {
        size_t bytes = fixed;
        for (size_t c = 0; c < m_columns.size(); ++c) {
            if (m_kinds[c] == Kind::Text)
                bytes += text(r, int(c)).size();
        }
        // malloc keeps a header and rounds up to 16 bytes.
        total += ((bytes + 8 + 15) / 16) * 16;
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
    m_texts[size_t(m_store.m_slot[size_t(column)])].assign(utf8);
}

std::string &TRowStore::Appender::textBuffer(int column)
{
    std::string &s = m_texts[size_t(m_store.m_slot[size_t(column)])];
    s.clear();
    return s;
}

void TRowStore::Appender::commitText(int) { }

void TRowStore::Appender::finishRow()
{
    m_views.resize(m_texts.size());
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_views[i] = std::string_view(m_texts[i]).substr(0, 0xFFFF);
    m_store.m_rows.push_back(m_store.encode(m_nulls.data(), m_numbers.data(), m_views.data()));
    std::fill(m_nulls.begin(), m_nulls.end(), 0);
}
