/*
 * Converts text between Windows-1252 bytes and Unicode, in both directions. Only bytes 0x80..0x9F
 * need the 32-entry table; every other byte maps to the code point of the same value. The UTF-8
 * forms of all 256 bytes are built at compile time, so appendUtf8 does one lookup per non-ASCII
 * byte. Encoding searches the same table backwards and writes '?' where nothing matches.
 */
#include "platform/dbx/win1252.h"

#include <array>

namespace {

// 0x80..0x9F are the only bytes that differ from Latin-1. The five bytes Windows-1252 leaves
// undefined keep their C1 code point, so every byte still round-trips.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F the byte is its own code point, e.g. 0xE9 gives U+00E9.
constexpr char16_t codePoint(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
}

struct Utf8Entry {
    unsigned char length;
    char bytes[3];
};

constexpr std::array<Utf8Entry, 256> makeUtf8Table()
{
    std::array<Utf8Entry, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char16_t c = codePoint((unsigned char)b);
        Utf8Entry e{};
        if (c < 0x80) {
            e.length = 1;
            e.bytes[0] = char(c);
        } else if (c < 0x800) {
            e.length = 2;
            e.bytes[0] = char(0xC0 | (c >> 6));
            e.bytes[1] = char(0x80 | (c & 0x3F));
        } else {
            e.length = 3;
            e.bytes[0] = char(0xE0 | (c >> 12));
            e.bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
            e.bytes[2] = char(0x80 | (c & 0x3F));
        }
        table[size_t(b)] = e;
    }
    return table;
}

constexpr std::array<Utf8Entry, 256> kUtf8 = makeUtf8Table();

} // namespace

namespace win1252 {

QString toUnicode(std::string_view bytes)
{
    // One QChar per byte, since every code point here fits in a single UTF-16 unit.
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes)
        *d++ = QChar(codePoint((unsigned char)ch));
    return out;
}

void appendUtf8(std::string_view bytes, std::string &out)
{
    // Plain ASCII is the usual case; copy runs of it in one go.
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        size_t j = i;
        while (j < n && (unsigned char)bytes[j] < 0x80)
            ++j;
        out.append(bytes.data() + i, j - i);
        // Reaching n means the text ended inside an ASCII run; otherwise byte j is non-ASCII and
        // is expanded from the table.
        if (j == n)
            break;
        const Utf8Entry &e = kUtf8[(unsigned char)bytes[j]];
        out.append(e.bytes, e.length);
        i = j + 1;
    }
}

QByteArray fromUnicode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(char(c));
            continue;
        }
        char byte = '?';
        // Linear search over the 32 entries, so C1 code points kept in the table map back to their
        // own byte.
        for (int k = 0; k < 32; ++k) {
            if (kHigh[k] == c) {
                byte = char(0x80 + k);
                break;
            }
        }
        // A character outside the Basic Multilingual Plane is one '?', not two.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out.append(byte);
    }
    return out;
}

} // namespace win1252
