/*
 * Turns drawing calls made in twips into a PDF file. open() writes the header and catalogue and
 * reserves objects 1 to 4. Each beginPage/endPage pair collects one page's operators in m_content
 * and writes them as a compressed stream. text() draws runs the current font has as glyph codes of
 * an embedded TrueType subset and draws other runs as outlines, recording in unicodeOf which glyph
 * stood for which character. finish() uses those records to write the resources, each used font
 * with its widths and ToUnicode map, the page tree, the document information and the
 * cross-reference table. setFont must come before text, and write stops at the first error kept in
 * m_error.
 */
#include "qrpdf.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Big-endian readers and writers for font tables.
quint16 u16(const QByteArray &t, qsizetype at)
{
    // A read past the end of the table yields 0, so a short or missing table reads as zeros
    // instead of out of bounds; every reader below relies on this.
    if (at + 2 > t.size())
        return 0;
    return quint16((quint8(t[at]) << 8) | quint8(t[at + 1]));
}
qint16 s16(const QByteArray &t, qsizetype at)
{
    // The same two bytes taken as two's complement, so 0xFFFE reads as -2.
    return qint16(u16(t, at));
}
quint32 u32(const QByteArray &t, qsizetype at)
{
    // Built from two u16 reads, so a word cut off by the table's end has its missing half as 0.
    return (quint32(u16(t, at)) << 16) | u16(t, at + 2);
}
void put16(QByteArray &t, qsizetype at, quint16 v)
{
    // Writes in place, so the bytes at at and at + 1 must already exist, unlike append16, which
    // grows the array.
    t[at] = char(v >> 8);
    t[at + 1] = char(v & 0xff);
}
void put32(QByteArray &t, qsizetype at, quint32 v)
{
    put16(t, at, quint16(v >> 16));
    put16(t, at + 2, quint16(v & 0xffff));
}
void append16(QByteArray &t, quint16 v)
{
    t.append(char(v >> 8));
    t.append(char(v & 0xff));
}
void append32(QByteArray &t, quint32 v)
{
    append16(t, quint16(v >> 16));
    append16(t, quint16(v & 0xffff));
}

quint32 tableChecksum(const QByteArray &data)
{
    // The bytes are summed as big-endian 32-bit words, wrapping modulo 2^32, with a short last
    // word padded by zero bytes; the bytes 01 02 03 count as 0x01020300.
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? quint8(data[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

void appendHex4(std::string &out, unsigned v)
{
    // Only the low 16 bits are written, always as four uppercase digits, so 0x41 becomes "0041".
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(v >> 12) & 0xf];
    out += digits[(v >> 8) & 0xf];
    out += digits[(v >> 4) & 0xf];
    out += digits[v & 0xf];
}

void appendInt(std::string &out, long long v)
{
    // 24 bytes hold any long long in decimal (at most 20 characters with the sign), so to_chars
    // cannot run out of room here.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(r.ptr - buf));
}

// A PDF name may hold only regular characters; font names come from the font itself.
std::string pdfName(const QString &name)
{
    // Whitespace, the PDF delimiters, '#' and anything outside printable ASCII are dropped rather
    // than escaped, so "Noto Sans" becomes "NotoSans"; a name that loses every character becomes
    // "Font".
    std::string out;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && !QStringView(u"()<>[]{}/%#").contains(c))
            out += char(u);
    }
    return out.empty() ? std::string("Font") : out;
}

// A PDF text string: plain when printable ASCII, UTF-16 otherwise.
std::string pdfText(const QString &text)
{
    // A single control or non-ASCII character sends the whole string to the hex form.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    std::string out;
    if (ascii) {
        out += '(';
        for (QChar c : text) {
            // Inside a literal string only the parentheses and the backslash need a backslash
            // before them.
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        out += ')';
        return out;
    }
    // FEFF is the byte-order mark that marks the hex string as UTF-16BE; each QChar gives four
    // digits, so a character outside the BMP goes out as its surrogate pair.
    out += "<FEFF";
    for (QChar c : text)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

// The PostScript name in a font's 'name' table, or an empty string.
QString postScriptName(const QByteArray &name)
{
    // The table header holds the record count at 2 and the offset of the string storage at 4; the
    // 12-byte records from offset 6 hold platform, encoding, language, name id, length and offset.
    const quint16 count = u16(name, 2);
    const quint16 strings = u16(name, 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype rec = 6 + qsizetype(i) * 12;
        const quint16 platform = u16(name, rec);
        const quint16 id = u16(name, rec + 6);
        const quint16 length = u16(name, rec + 8);
        const qsizetype at = strings + u16(name, rec + 10);
        // Name id 6 is the PostScript name; a record whose string would run past the table is
        // skipped.
        if (id != 6 || at + length > name.size())
            continue;
        QString out;
        // Unicode and Windows platform strings are UTF-16BE; strings of other platforms are taken
        // byte by byte as Latin-1.
        if (platform == 3 || platform == 0) {
            for (qsizetype k = 0; k + 1 < length; k += 2)
                out += QChar(u16(name, at + k));
        } else {
            out = QString::fromLatin1(name.constData() + at, length);
        }
        // An empty string moves the search on to the next record with id 6.
        if (!out.isEmpty())
            return out;
    }
    return {};
}

} // namespace

// One font as it will be embedded: its raw tables, the glyphs text has used and the subset built
// from them when the file is finished.
struct TQRPdfWriter::EmbeddedFont {
    QRawFont raw;
    QByteArray head, hhea, hmtx, loca, glyf, maxp;
    int unitsPerEm = 2048;
    int glyphCount = 0;
    int horizontalMetrics = 0;
    bool longLoca = false;
    int object = 0; // the Type0 font; its parts follow when the font is written
    std::string resource; // "/F1"
    std::string baseFont; // subset tag + PostScript name
    std::array<qint32, 256> latin; // glyph per character below 256, -1 not looked up yet
    QHash<char32_t, quint32> other;
    std::vector<char32_t> unicodeOf; // per glyph, what it was used for; 0 unused

    quint32 glyphFor(char32_t c)
    {
        // text() stores the same blank as the character, so the ToUnicode map shows a space for it
        // too.
        if (c < 0x20)
            c = U' '; // a control character shows as the blank Qt lays it out as
        if (c < latin.size() && latin[c] >= 0)
            return quint32(latin[c]);
        if (c >= latin.size()) {
            const auto it = other.constFind(c);
            if (it != other.constEnd())
                return *it;
        }
        QChar chars[2];
        int n = 0;
        // A character past the BMP needs both surrogates for QRawFont to find its glyph.
        if (QChar::requiresSurrogates(c)) {
            chars[0] = QChar(QChar::highSurrogate(c));
            chars[1] = QChar(QChar::lowSurrogate(c));
            n = 2;
        } else {
            chars[0] = QChar(char16_t(c));
            n = 1;
        }
        quint32 glyphs[2] = {0, 0};
        int count = 2;
        // A failed lookup counts as glyph 0, the missing glyph, which text() sends out as
        // outlines.
        if (!raw.glyphIndexesForChars(chars, n, glyphs, &count) || count < 1)
            glyphs[0] = 0;
        // A glyph number past the trimmed glyph count is also taken as missing, which keeps later
        // indexing of unicodeOf and 'loca' in range.
        const quint32 g = glyphs[0] < quint32(glyphCount) ? glyphs[0] : 0;
        // Misses are cached as well, so each character is looked up in the font at most once.
        if (c < latin.size())
            latin[c] = qint32(g);
        else
            other.insert(c, g);
        return g;
    }

    int advance(quint32 glyph) const
    {
        if (horizontalMetrics <= 0)
            return 0;
        // Glyphs past the last long metric share its advance; each hmtx entry is four bytes, the
        // advance first.
        const int i = std::min(int(glyph), horizontalMetrics - 1);
        return u16(hmtx, qsizetype(i) * 4);
    }

    std::pair<quint32, quint32> glyphRange(quint32 glyph) const
    {
        // Glyph g spans from entry g to entry g + 1; long entries are byte offsets, short entries
        // are offsets halved, hence the doubling.
        if (longLoca)
            return {u32(loca, qsizetype(glyph) * 4), u32(loca, qsizetype(glyph) * 4 + 4)};
        return {quint32(u16(loca, qsizetype(glyph) * 2)) * 2, quint32(u16(loca, qsizetype(glyph) * 2 + 2)) * 2};
    }

    // Where each component record of a composite glyph starts, and where the last one ends.
    static std::pair<std::vector<qsizetype>, qsizetype> componentRecords(const QByteArray &glyph)
    {
        std::vector<qsizetype> records;
        // Component records start after the 10-byte glyph header of contour count and bounding
        // box.
        qsizetype at = 10;
        for (;;) {
            if (at + 4 > glyph.size())
                return {records, glyph.size()};
            records.push_back(at);
            const quint16 flags = u16(glyph, at);
            // Flags and component glyph take 4 bytes, then two arguments: words (4 bytes) when
            // 0x0001 is set, bytes (2) otherwise.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            // Then the transform: one scale (0x0008, 2 bytes), separate x and y scales (0x0040, 4
            // bytes) or a 2x2 matrix (0x0080, 8 bytes).
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            // Without 0x0020 (more components) this is the last record; any bytes after it are the
            // composite's instructions.
            if (!(flags & 0x0020))
                return {records, std::min(at, glyph.size())};
        }
    }

    QByteArray glyphData(quint32 glyph) const
    {
        const auto [from, to] = glyphRange(glyph);
        // An empty glyph, whose two entries are equal, or a range past 'glyf' gives an empty
        // array.
        if (to <= from || qsizetype(to) > glyf.size())
            return {};
        return glyf.mid(from, qsizetype(to - from));
    }

    // The glyphs a composite glyph is built from.
    void addComponents(quint32 glyph, std::vector<bool> &keep) const
    {
        const QByteArray data = glyphData(glyph);
        // Only a composite, with a negative contour count, has components; a simple or empty glyph
        // adds nothing.
        if (data.size() < 10 || s16(data, 0) >= 0)
            return;
        for (qsizetype at : componentRecords(data).first) {
            const quint16 component = u16(data, at + 2);
            // Marking before recursing means a kept glyph is never visited again, so a component
            // cycle cannot recurse without end; component numbers past the glyph count are
            // ignored.
            if (component < keep.size() && !keep[component]) {
                keep[component] = true;
                addComponents(component, keep);
            }
        }
    }

    // The glyph without its hinting instructions. The hinting programs stay out of the
    // embedded font, as they do in Qt's own PDF output: some readers run them at small sizes
    // and lose thin glyphs such as "." and "I".
    static QByteArray withoutInstructions(QByteArray glyph)
    {
        if (glyph.size() < 10)
            return glyph;
        const qint16 contours = s16(glyph, 0);
        if (contours >= 0) {
            // In a simple glyph the instruction length follows the end-point array of two bytes
            // per contour; 3 contours put it at 16.
            const qsizetype lengthAt = 10 + 2 * qsizetype(contours);
            if (lengthAt + 2 > glyph.size())
                return glyph;
            const quint16 length = u16(glyph, lengthAt);
            // The removal is capped at the bytes that remain, so an overstated length cannot cut
            // past the end.
            glyph.remove(lengthAt + 2, std::min<qsizetype>(length, glyph.size() - lengthAt - 2));
            put16(glyph, lengthAt, 0);
            return glyph;
        }
        const auto [records, end] = componentRecords(glyph);
        // Clearing 0x0100 (instructions follow) on the last record and cutting the glyph at the
        // records' end drops the composite's instructions.
        if (!records.empty())
            put16(glyph, records.back(), u16(glyph, records.back()) & ~quint16(0x0100));
        glyph.truncate(end);
        return glyph;
    }

    // A TrueType file with the tables a PDF reader needs and only the used glyphs' outlines;
    // glyph numbers stay as they are, so text can address glyphs directly.
    QByteArray subsetFile() const
    {
        // Glyphs drawn by text() (nonzero unicodeOf), their components and glyph 0 are kept.
        std::vector<bool> keep(size_t(glyphCount), false);
        if (glyphCount > 0)
            keep[0] = true; // the missing-glyph box
        for (int g = 0; g < glyphCount; ++g) {
            if (unicodeOf[size_t(g)] != 0 && !keep[size_t(g)]) {
                keep[size_t(g)] = true;
                addComponents(quint32(g), keep);
            }
        }
        QByteArray newGlyf, newLoca;
        for (int g = 0; g < glyphCount; ++g) {
            // Every glyph still gets an entry; a dropped glyph's entry equals the next one, so it
            // has no outline but keeps its number.
            append32(newLoca, quint32(newGlyf.size()));
            if (!keep[size_t(g)])
                continue;
            newGlyf.append(withoutInstructions(glyphData(quint32(g))));
            // Each kept glyph is padded to four bytes, so every offset in the new 'loca' is a
            // multiple of four.
            while (newGlyf.size() % 4)
                newGlyf.append('\0');
        }
        // The closing entry marks the end of the last glyph, giving glyphCount + 1 entries.
        append32(newLoca, quint32(newGlyf.size()));
        QByteArray newHead = head;
        put32(newHead, 8, 0);  // checksum adjustment, set below
        put16(newHead, 50, 1); // long offsets in 'loca'
        // No hinting programs, so no room for them: a reader that sees function definitions
        // announced without them does not draw the glyphs asked for.
        QByteArray newMaxp = maxp;
        // A version 1.0 'maxp' is 32 bytes; a shorter table has none of these fields and is copied
        // as it is. Offsets 16 to 26 are twilight points, storage, function and instruction
        // definitions, stack depth and instruction size.
        if (newMaxp.size() >= 32) {
            put16(newMaxp, 14, 1); // zones: the glyph zone only
            for (qsizetype at = 16; at <= 26; at += 2)
                put16(newMaxp, at, 0);
        }
        std::vector<std::pair<QByteArray, QByteArray>> tables = {
            {"glyf", newGlyf}, {"head", newHead}, {"hhea", hhea},
            {"hmtx", hmtx}, {"loca", newLoca}, {"maxp", newMaxp},
        };
        for (const char *tag : {"OS/2", "name"}) {
            const QByteArray t = raw.fontTable(tag);
            if (!t.isEmpty())
                tables.emplace_back(QByteArray(tag), t);
        }
        // The table directory must be in tag order; pairs sort by tag first, byte by byte, so
        // "OS/2" comes before the lowercase tags.
        std::sort(tables.begin(), tables.end());
        const auto count = quint16(tables.size());
        // The directory's search fields come from the largest power of two not above the table
        // count: 8 tables give 8, 3, 128 and 0; 6 tables give 4, 2, 64 and 32.
        quint16 power = 1, log = 0;
        while (power * 2 <= count) {
            power *= 2;
            ++log;
        }
        QByteArray file;
        append32(file, 0x00010000);
        append16(file, count);
        append16(file, quint16(power * 16));
        append16(file, log);
        append16(file, quint16(count * 16 - power * 16));
        // Table data starts after the 12-byte header and 16 bytes per directory entry; each offset
        // then grows by the table's length rounded up to four, matching the padding written below.
        quint32 offset = 12 + 16u * count;
        qsizetype headAt = 0;
        for (const auto &[tag, data] : tables) {
            file.append(tag);
            append32(file, tableChecksum(data));
            if (tag == "head")
                headAt = offset;
            append32(file, offset);
            append32(file, quint32(data.size()));
            offset += quint32((data.size() + 3) & ~qsizetype(3));
        }
        for (const auto &[tag, data] : tables) {
            file.append(data);
            while (file.size() % 4)
                file.append('\0');
        }
        // The adjustment makes the whole file sum to the fixed TrueType constant; it is taken
        // while the field is still 0.
        put32(file, headAt + 8, 0xB1B0AFBAu - tableChecksum(file));
        return file;
    }
};

TQRPdfWriter::TQRPdfWriter(const QString &fileName, const QString &title, const QString &creator)
    : m_file(fileName)
    , m_title(title)
    , m_creator(creator)
{
}

TQRPdfWriter::~TQRPdfWriter()
{
    // A writer dropped while still open finishes its file; the result is not reported.
    if (m_file.isOpen())
        finish();
}

bool TQRPdfWriter::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file.errorString();
        return false;
    }
    // Entry 0 is the free head of the cross-reference table, so object numbers start at 1.
    m_objectOffsets.assign(1, 0);
    // 1: catalogue, 2: page tree, 3: resources, 4: document information; written at the end but
    // for the catalogue, which only points at the page tree.
    for (int i = 0; i < 4; ++i)
        newObject();
    // The comment line of high bytes marks the file as binary to programs that carry it.
    write(std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
    beginObject(1);
    write(std::string("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    return m_error.isEmpty();
}

int TQRPdfWriter::newObject()
{
    // The offset stays 0 until beginObject records where the object starts, so a number can be
    // handed out and referred to before its object is written.
    m_objectOffsets.push_back(0);
    return int(m_objectOffsets.size() - 1);
}

void TQRPdfWriter::beginObject(int number)
{
    // finish builds the cross-reference table from these offsets.
    m_objectOffsets[size_t(number)] = m_offset;
    std::string s;
    appendInt(s, number);
    s += " 0 obj\n";
    write(s);
}

void TQRPdfWriter::write(const char *data, size_t size)
{
    // After the first failure every write is skipped and m_error keeps that first reason; m_offset
    // counts only bytes written, on which every object offset depends.
    if (!m_error.isEmpty())
        return;
    if (m_file.write(data, qint64(size)) != qint64(size)) {
        m_error = m_file.errorString();
        return;
    }
    m_offset += qint64(size);
}

void TQRPdfWriter::writeStream(int number, const std::string &dictionary, const std::string &data)
{
    // One buffer for every stream of the file: a fresh one per page costs more in page faults
    // and clearing than the compression itself.
    uLongf size = compressBound(uLong(data.size()));
    // The buffer only grows, to the largest bound needed so far.
    if (m_packed.size() < size)
        m_packed.resize(size);
    // On report pages level 3 deflates about three times as fast as the default level 6 for a
    // file an eighth larger; level 1 is faster still but a quarter larger than level 6.
    const bool packed = compress2(m_packed.data(), &size, reinterpret_cast<const Bytef *>(data.data()),
                                  uLong(data.size()), 3)
        == Z_OK;
    beginObject(number);
    std::string head = "<< ";
    head += dictionary;
    head += " /Length ";
    // /Length counts the bytes actually written between "stream" and "endstream".
    appendInt(head, packed ? qint64(size) : qint64(data.size()));
    if (packed)
        head += " /Filter /FlateDecode";
    head += " >>\nstream\n";
    write(head);
    if (packed)
        write(reinterpret_cast<const char *>(m_packed.data()), size);
    else
        write(data);
    write(std::string("\nendstream\nendobj\n"));
}

void TQRPdfWriter::num(double value)
{
    // Thousandths of a point: finer than any printer's dot.
    long long n = std::llround(value * 1000.0);
    if (n < 0) {
        m_content += '-';
        n = -n;
    }
    appendInt(m_content, n / 1000);
    if (const long long frac = n % 1000) {
        char buf[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int len = 3;
        while (buf[len - 1] == '0')
            --len;
        m_content += '.';
        m_content.append(buf, size_t(len));
    }
    m_content += ' ';
}

void TQRPdfWriter::point(const QPointF &p)
{
    // Twips are twentieths of a point, and PDF's y grows upward from the bottom: on an 842-point
    // page, y = 2000 twips (100 pt) becomes 742.
    num(p.x() / 20.0);
    num(m_pageHeight - p.y() / 20.0);
}

void TQRPdfWriter::beginPage(double widthTwips, double heightTwips)
{
    m_pageOpen = true;
    // Whole points, as printers and readers name paper sizes (A4 is 595 x 842); positions
    // still count from the paper's top-left corner.
    m_pageHeight = std::round(heightTwips / 20.0);
    // The page's number is taken now, before its content object, so m_pageObjects lists pages in
    // order.
    m_pageObjects.push_back(newObject());
    m_pageWidth = std::round(widthTwips / 20.0);
    m_content.clear();
    // Each content stream starts from the default graphics state, so every page sets the thinnest
    // line width, projecting caps, bevel joins and black fill and stroke.
    m_content += "0 w 2 J 2 j 0 g 0 G\n";
    m_fontSelected = false;
}

void TQRPdfWriter::setFont(const QFont &pixelSizedFont)
{
    m_qfont = pixelSizedFont;
    // The pixel size is in twips, so 200 gives a 10-point font.
    m_fontSize = pixelSizedFont.pixelSize() / 20.0;
    m_fontSelected = false;
    const QRawFont raw = QRawFont::fromFont(pixelSizedFont);
    // A font matching in family, style name, weight and style reuses its embedded subset and
    // resource name.
    for (const auto &f : m_fonts) {
        if (f->raw.familyName() == raw.familyName() && f->raw.styleName() == raw.styleName()
            && f->raw.weight() == raw.weight() && f->raw.style() == raw.style()) {
            m_font = f.get();
            return;
        }
    }
    auto font = std::make_unique<EmbeddedFont>();
    font->raw = raw;
    font->head = raw.fontTable("head");
    font->hhea = raw.fontTable("hhea");
    font->hmtx = raw.fontTable("hmtx");
    font->loca = raw.fontTable("loca");
    font->glyf = raw.fontTable("glyf");
    font->maxp = raw.fontTable("maxp");
    // A floor of 16 units per em keeps the later divisions by unitsPerEm defined even for a
    // missing 'head'.
    font->unitsPerEm = std::max<int>(16, u16(font->head, 18));
    font->longLoca = s16(font->head, 50) == 1;
    font->glyphCount = u16(font->maxp, 4);
    font->horizontalMetrics = std::min<int>(u16(font->hhea, 34), int(font->hmtx.size() / 4));
    // Glyph numbers past what 'loca' describes cannot be cut out of 'glyf'.
    const qsizetype locaEntries = font->loca.size() / (font->longLoca ? 4 : 2);
    // 'loca' has one entry more than there are glyphs, so 101 short entries allow at most 100
    // glyphs; a missing 'loca' allows none.
    font->glyphCount = int(std::min<qsizetype>(font->glyphCount, std::max<qsizetype>(0, locaEntries - 1)));
    font->latin.fill(-1);
    font->unicodeOf.assign(size_t(font->glyphCount), 0);
    // Only the Type0 font's number is reserved here; its objects are written in finish.
    font->object = newObject();
    font->resource = "/F";
    appendInt(font->resource, qint64(m_fonts.size() + 1));
    // The subset tag only has to differ between the subsets of one file.
    std::string tag = "TQR";
    const size_t n = m_fonts.size();
    // Three letters from the font's index: index 0 gives TQRAAA, index 27 gives TQRABB.
    tag += char('A' + n / 676 % 26);
    tag += char('A' + n / 26 % 26);
    tag += char('A' + n % 26);
    QString name = postScriptName(raw.fontTable("name"));
    if (name.isEmpty())
        name = raw.familyName() + u'-' + raw.styleName();
    font->baseFont = tag + '+' + pdfName(name);
    // A font without outlines in TrueType form (or none at all) cannot be embedded this way;
    // its text goes out as outlines.
    if (font->glyf.isEmpty() || font->head.size() < 54 || font->hhea.size() < 36 || font->maxp.size() < 6
        || font->hmtx.isEmpty() || font->glyphCount == 0)
        font->glyphCount = 0;
    m_fonts.push_back(std::move(font));
    m_font = m_fonts.back().get();
}

void TQRPdfWriter::text(const QPointF &baseline, const QString &line)
{
    // Nothing is drawn before the first setFont.
    if (line.isEmpty() || !m_font)
        return;
    struct Glyph {
        quint32 glyph;
        char32_t character;
        qsizetype at; // in `line`
    };
    // thread_local, so calls on different threads never share the reused buffer.
    thread_local std::vector<Glyph> glyphs;
    glyphs.clear();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype at = i;
        char32_t c = line[i].unicode();
        // A surrogate pair is one character; at keeps the index of its first unit so each run maps
        // back to a substring of line.
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
            ++i;
        }
        const quint32 g = m_font->glyphCount > 0 ? m_font->glyphFor(c) : 0;
        glyphs.push_back({g, c < 0x20 ? U' ' : c, at});
    }
    // Runs of characters the font has go out as text; a run it lacks goes out as outlines, where
    // Qt finds the glyphs in another font, as it does on screen.
    double x = baseline.x();
    for (size_t from = 0; from < glyphs.size();) {
        const bool missing = glyphs[from].glyph == 0;
        size_t to = from + 1;
        // Runs are maximal: "ab", then a character the font lacks, then "c" give a text run, an
        // outline run and a text run.
        while (to < glyphs.size() && (glyphs[to].glyph == 0) == missing)
            ++to;
        const qsizetype at = glyphs[from].at;
        const qsizetype end = to < glyphs.size() ? glyphs[to].at : line.size();
        if (missing) {
            // The outline run's width moves x, so the next run starts after it.
            x += textAsOutlines(QPointF(x, baseline.y()), line.mid(at, end - at));
        } else {
            // Tf is written once per page and font choice, because beginPage and setFont clear
            // m_fontSelected.
            if (!m_fontSelected) {
                m_content += m_font->resource;
                m_content += ' ';
                num(m_fontSize);
                m_content += "Tf\n";
                m_fontSelected = true;
            }
            // Each run is its own text object, and Td in a fresh BT moves from the origin, so the
            // run starts exactly at x.
            m_content += "BT ";
            point(QPointF(x, baseline.y()));
            m_content += "Td <";
            long long advance = 0;
            for (size_t i = from; i < to; ++i) {
                const quint32 g = glyphs[i].glyph;
                // With Identity-H and the Identity CIDToGIDMap these four-digit codes are glyph
                // numbers of the embedded font itself.
                appendHex4(m_content, g);
                // The first character that used a glyph is the one the ToUnicode map gives for it.
                if (m_font->unicodeOf[g] == 0)
                    m_font->unicodeOf[g] = glyphs[i].character;
                advance += m_font->advance(g);
            }
            m_content += "> Tj ET\n";
            // The font's pixels are twips here.
            x += double(advance) * m_qfont.pixelSize() / m_font->unitsPerEm;
        }
        from = to;
    }
    // The underline is a filled bar from the line's start to x after its last run, outline runs
    // included.
    if (m_qfont.underline() && m_font->raw.isValid()) {
        // QRawFont measures in pixels of the font's pixel size: twips.
        const double thickness = std::max(1.0, m_font->raw.lineThickness()) / 20.0;
        // The bar is centred on the underline position, measured down from the baseline.
        const double y = m_pageHeight - (baseline.y() + m_font->raw.underlinePosition()) / 20.0;
        num(baseline.x() / 20.0);
        num(y - thickness / 2);
        num((x - baseline.x()) / 20.0);
        num(thickness);
        m_content += "re f\n";
    }
}

double TQRPdfWriter::textAsOutlines(const QPointF &baseline, const QString &line)
{
    QPainterPath path;
    // The path is in twips, like the font's pixel size, and point() converts it.
    path.addText(baseline, m_qfont, line);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            point(e);
            m_content += "m\n";
            break;
        case QPainterPath::LineToElement:
            point(e);
            m_content += "l\n";
            break;
        case QPainterPath::CurveToElement:
            // A cubic curve is a CurveTo element followed by two data elements holding the second
            // control point and the end; all three go out as one c.
            if (i + 2 < path.elementCount()) {
                point(e);
                point(path.elementAt(i + 1));
                point(path.elementAt(i + 2));
                m_content += "c\n";
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // Filled rather than stroked, with f* for Qt's odd-even rule.
    if (path.elementCount() > 0)
        m_content += path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n";
    // The width comes from Qt's metrics in twips, so it matches Qt's layout rather than the
    // embedded widths.
    return QFontMetricsF(m_qfont).horizontalAdvance(line);
}

void TQRPdfWriter::whiteBox(const QRectF &area, const char *paint)
{
    // A PDF rectangle starts at its lower-left corner, so the bottom edge, flipped, gives y.
    m_content += "1 g ";
    num(area.left() / 20.0);
    num(m_pageHeight - area.bottom() / 20.0);
    num(area.width() / 20.0);
    num(area.height() / 20.0);
    m_content += "re ";
    m_content += paint;
    // The fill colour goes back to black for the text and fills that follow.
    m_content += " 0 g\n";
}

void TQRPdfWriter::fillWhite(const QRectF &area)
{
    whiteBox(area, "f");
}

void TQRPdfWriter::line(const QPointF &from, const QPointF &to)
{
    point(from);
    m_content += "m ";
    point(to);
    m_content += "l S\n";
}

void TQRPdfWriter::rectangle(const QRectF &area)
{
    whiteBox(area, "B"); // filled white, outlined in the stroke colour
}

void TQRPdfWriter::endPage()
{
    if (!m_pageOpen)
        return;
    m_pageOpen = false;
    const int page = m_pageObjects.back();
    const int contents = newObject();
    // The content stream goes out at once, so only one page's content is held in memory.
    writeStream(contents, std::string(), m_content);
    m_content.clear();
    // m_content serves as scratch for the width and height; beginPage clears it again.
    num(m_pageWidth);
    num(m_pageHeight);
    beginObject(page);
    // Every page shares resources object 3, which lists every font used in the file.
    std::string s = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    s += m_content;
    s += "] /Resources 3 0 R /Contents ";
    appendInt(s, contents);
    s += " 0 R >>\nendobj\n";
    write(s);
}

void TQRPdfWriter::writeFont(EmbeddedFont &font)
{
    // These numbers come after all pages', as newObject only counts up.
    const int descendant = newObject();
    const int descriptor = newObject();
    const int fontFile = newObject();
    const int toUnicode = newObject();
    // PDF widths count thousandths of an em: 1139 units at 2048 per em give 556.
    const double scale = 1000.0 / font.unitsPerEm;
    auto scaled = [&](int v) { return (long long)std::llround(v * scale); };

    std::string s = "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.baseFont
        + " /Encoding /Identity-H /DescendantFonts [";
    appendInt(s, descendant);
    s += " 0 R] /ToUnicode ";
    appendInt(s, toUnicode);
    s += " 0 R >>\nendobj\n";
    beginObject(font.object);
    write(s);

    s = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.baseFont
        + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
    appendInt(s, descriptor);
    // With /DW 0 a glyph not listed has no width; only glyphs text drew are listed, each as "g
    // [w]".
    s += " 0 R /CIDToGIDMap /Identity /DW 0 /W [";
    for (int g = 0; g < font.glyphCount; ++g) {
        if (font.unicodeOf[size_t(g)] == 0)
            continue;
        appendInt(s, g);
        s += " [";
        appendInt(s, scaled(font.advance(quint32(g))));
        s += "] ";
    }
    s += "] >>\nendobj\n";
    beginObject(descendant);
    write(s);

    const QByteArray os2 = font.raw.fontTable("OS/2");
    const QByteArray post = font.raw.fontTable("post");
    const int ascent = s16(font.hhea, 4);
    const int descent = s16(font.hhea, 6);
    // OS/2 version 2 and later holds the cap height at 88; otherwise the ascent stands in.
    const int capHeight = u16(os2, 0) >= 2 && os2.size() >= 90 ? s16(os2, 88) : ascent;
    const double italicAngle = post.size() >= 8 ? double(qint32(u32(post, 4))) / 65536.0 : 0.0;
    s = "<< /Type /FontDescriptor /FontName /" + font.baseFont + " /Flags ";
    // 4 marks the font symbolic; 64 is added when the italic angle is not 0.
    appendInt(s, 4 + (italicAngle != 0.0 ? 64 : 0));
    s += " /FontBBox [";
    for (int i = 0; i < 4; ++i) {
        appendInt(s, scaled(s16(font.head, 36 + 2 * i)));
        s += i < 3 ? " " : "";
    }
    s += "] /ItalicAngle ";
    appendInt(s, std::lround(italicAngle));
    s += " /Ascent ";
    appendInt(s, scaled(ascent));
    s += " /Descent ";
    appendInt(s, scaled(descent));
    s += " /CapHeight ";
    appendInt(s, scaled(capHeight));
    s += " /StemV 80 /FontFile2 ";
    appendInt(s, fontFile);
    s += " 0 R >>\nendobj\n";
    beginObject(descriptor);
    write(s);

    const QByteArray file = font.subsetFile();
    // /Length1 is the font file's uncompressed length, while the /Length writeStream adds counts
    // stream bytes.
    std::string lengths = "/Length1 ";
    appendInt(lengths, file.size());
    writeStream(fontFile, lengths, std::string(file.constData(), size_t(file.size())));

    // What each glyph stands for, so the text can be searched and copied.
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> used;
    for (int g = 0; g < font.glyphCount; ++g) {
        if (font.unicodeOf[size_t(g)] != 0)
            used.push_back(g);
    }
    // Mappings go out at most 100 per block, as the CMap format allows; 250 used glyphs give
    // blocks of 100, 100 and 50.
    for (size_t from = 0; from < used.size(); from += 100) {
        const size_t to = std::min(used.size(), from + 100);
        appendInt(cmap, qint64(to - from));
        cmap += " beginbfchar\n";
        for (size_t i = from; i < to; ++i) {
            cmap += '<';
            appendHex4(cmap, unsigned(used[i]));
            cmap += "> <";
            const char32_t c = font.unicodeOf[size_t(used[i])];
            if (QChar::requiresSurrogates(c)) {
                appendHex4(cmap, QChar::highSurrogate(c));
                appendHex4(cmap, QChar::lowSurrogate(c));
            } else {
                appendHex4(cmap, unsigned(c));
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    writeStream(toUnicode, std::string(), cmap);
}

bool TQRPdfWriter::finish()
{
    // When the file is not open (open failed or finish already ran) nothing is written and the
    // recorded error decides the result.
    if (!m_file.isOpen())
        return m_error.isEmpty();
    // A page left open is written now, before the page tree counts it.
    endPage();

    std::string resources = "<< /ProcSet [/PDF /Text] /Font <<";
    auto used = [](const EmbeddedFont &font) {
        return std::any_of(font.unicodeOf.begin(), font.unicodeOf.end(), [](char32_t c) { return c != 0; });
    };
    for (const auto &font : m_fonts) {
        if (!used(*font))
            continue;
        resources += ' ';
        resources += font->resource;
        resources += ' ';
        appendInt(resources, font->object);
        resources += " 0 R";
    }
    resources += " >> >>\nendobj\n";
    beginObject(3);
    write(resources);
    for (const auto &font : m_fonts) {
        if (used(*font)) {
            writeFont(*font);
        } else {
            // Chosen but every line in it went out as outlines: nothing refers to it.
            beginObject(font->object);
            // The reserved number still gets an object, so every cross-reference entry has an
            // offset.
            write(std::string("null\nendobj\n"));
        }
    }

    std::string pages = "<< /Type /Pages /Count ";
    appendInt(pages, qint64(m_pageObjects.size()));
    pages += " /Kids [";
    for (int page : m_pageObjects) {
        appendInt(pages, page);
        pages += " 0 R ";
    }
    pages += "] >>\nendobj\n";
    // The page tree comes last among pages because only now is every page number known.
    beginObject(2);
    write(pages);

    std::string info = "<< /Producer (tovmar) /CreationDate (D:";
    info += QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
    info += "Z)";
    if (!m_title.isEmpty())
        info += " /Title " + pdfText(m_title);
    if (!m_creator.isEmpty())
        info += " /Creator " + pdfText(m_creator);
    info += " >>\nendobj\n";
    beginObject(4);
    write(info);

    const qint64 xref = m_offset;
    std::string table = "xref\n0 ";
    appendInt(table, qint64(m_objectOffsets.size()));
    table += "\n0000000000 65535 f \n";
    for (size_t i = 1; i < m_objectOffsets.size(); ++i) {
        char entry[21];
        // Each entry must be exactly 20 bytes; the buffer has room for snprintf's terminator,
        // which append leaves out.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(m_objectOffsets[i]));
        table.append(entry, 20);
    }
    table += "trailer\n<< /Size ";
    appendInt(table, qint64(m_objectOffsets.size()));
    // /Size is one more than the highest object number, counting the free entry 0.
    table += " /Root 1 0 R /Info 4 0 R >>\nstartxref\n";
    appendInt(table, xref);
    table += "\n%%EOF\n";
    write(table);
    // A flush failure is recorded only when no earlier error was, so the first reason is kept.
    if (!m_file.flush() && m_error.isEmpty())
        m_error = m_file.errorString();
    m_file.close();
    return m_error.isEmpty();
}
