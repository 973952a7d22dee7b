/*
 * Encodes a page's drawing records as they are made, checks encoded pages against the
 * TQRPageLimits bounds, and plays them onto a QPainter. TQRPageBuilder appends each record as
 * little-endian bytes, and encode() puts the font table in front of them. Cursor reads those bytes
 * back with every read bounded, and readFonts then readRecords drive either Work, which sums what
 * drawing would cost, or TQRRecordPainter, which draws. playPage finishes the checking pass before
 * the drawing pass begins, so a page that fails anywhere draws nothing. The builder's writes and
 * the cursor's reads must keep the same order and widths.
 */
#include "platform/report/qrpage.h"

#include <QPainter>
#include <QPaintDevice>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;
namespace L = TQRPageLimits;

namespace {

// Style byte of a font in an encoded page; readFonts refuses a font with any other bit set.
enum StyleBits : quint8 { Bold = 1, Italic = 2, Underline = 4 };

// Little-endian, lowest byte first, to match Cursor::u32.
void appendU32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

// Reads an encoded page with every read bounded by what is left. A failed read leaves the
// reason in error() and makes every later read fail too.
class Cursor
{
public:
    explicit Cursor(QByteArrayView bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    bool atEnd() const { return m_at == m_end; }
    const QString &error() const { return m_error; }
    // Only the first reason is kept, so the message names where reading went wrong. Moving to the
    // end makes every later read fail, even a one-byte read.
    bool fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        m_at = m_end;
        return false;
    }

    bool u8(quint8 &v) { return raw(&v, 1); }
    bool u16(quint16 &v)
    {
        uchar b[2];
        if (!raw(b, 2))
            return false;
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        v = quint16(b[0] | b[1] << 8);
        return true;
    }
    bool u32(quint32 &v)
    {
        uchar b[4];
        if (!raw(b, 4))
            return false;
        v = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        return true;
    }
    bool u64(quint64 &v)
    {
        quint32 low = 0, high = 0;
        if (!u32(low) || !u32(high))
            return false;
        v = quint64(low) | quint64(high) << 32;
        return true;
    }
    bool f32(float &v)
    {
        quint32 bits = 0;
        if (!u32(bits))
            return false;
        // The bit pattern is taken as it stands; callers range-check the value with comparisons
        // written so that NaN fails.
        v = std::bit_cast<float>(bits);
        return true;
    }
    // A position: finite and on or near the paper.
    bool coordinate(double &v)
    {
        quint64 bits = 0;
        if (!u64(bits))
            return false;
        const double d = std::bit_cast<double>(bits);
        // NaN and the infinities fail here, as does anything beyond MaxCoordinate, such as 150000
        // twips.
        if (!std::isfinite(d) || std::fabs(d) > L::MaxCoordinate)
            return fail(u"a position is off the paper"_s);
        v = d;
        return true;
    }
    bool point(QPointF &p)
    {
        double x = 0, y = 0;
        if (!coordinate(x) || !coordinate(y))
            return false;
        p = QPointF(x, y);
        return true;
    }
    bool box(QRectF &r)
    {
        double x = 0, y = 0, w = 0, h = 0;
        if (!coordinate(x) || !coordinate(y) || !coordinate(w) || !coordinate(h))
            return false;
        // Negative sizes are refused so that Work's outline and area sums can only grow.
        if (w < 0 || h < 0)
            return fail(u"a box has a negative size"_s);
        r = QRectF(x, y, w, h);
        return true;
    }
    // `length` bytes of well-formed UTF-8.
    bool utf8(qsizetype length, QString &out)
    {
        // The length is checked before decoding, so the decoder never reads past the page.
        if (length > m_end - m_at)
            return fail(u"a text runs past the end of the page"_s);
        // Stateless: each text is decoded alone, and nothing from one text carries into the next.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = decode(QByteArrayView(m_at, length));
        // The cursor advances even on a decoding error; fail then moves it to the end anyway.
        m_at += length;
        if (decode.hasError())
            return fail(u"a text is not valid UTF-8"_s);
        return true;
    }

private:
    bool raw(void *to, qsizetype n)
    {
        if (n > m_end - m_at)
            return fail(u"the page ends in the middle of a record"_s);
        std::memcpy(to, m_at, size_t(n));
        m_at += n;
        return true;
    }

    const char *m_at;
    const char *m_end;
    QString m_error;
};

bool readFonts(Cursor &in, std::vector<TQRFont> &fonts)
{
    quint8 count = 0;
    if (!in.u8(count))
        return false;
    // MaxFonts is 64, so a count byte from 65 to 255 is refused before any entry is read.
    if (count > L::MaxFonts)
        return in.fail(u"a page names %1 fonts, more than %2"_s.arg(count).arg(L::MaxFonts));
    fonts.reserve(count);
    for (int i = 0; i < count; ++i) {
        quint8 length = 0;
        QString family;
        quint32 sizeBits = 0;
        quint8 style = 0;
        if (!in.u8(length))
            return false;
        if (length == 0 || length > L::MaxFamilyBytes)
            return in.fail(u"a font's name is empty or longer than %1 bytes"_s.arg(L::MaxFamilyBytes));
        if (!in.utf8(length, family) || !in.u32(sizeBits) || !in.u8(style))
            return false;
        // Control and format characters are refused anywhere in a family name.
        for (QChar c : std::as_const(family)) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                return in.fail(u"a font's name holds a control character"_s);
        }
        const float size = std::bit_cast<float>(sizeBits);
        // Written as a negation so that NaN, which fails every comparison, is refused too; 0.5 and
        // 200 points fail as well.
        if (!(size >= L::MinPointSize && size <= L::MaxPointSize))
            return in.fail(u"a font size is not between %1 and %2 points"_s.arg(L::MinPointSize).arg(L::MaxPointSize));
        // Any bit outside 1, 2 and 4, such as 8, is refused.
        if (style & ~(Bold | Italic | Underline))
            return in.fail(u"a font has an unknown style"_s);
        fonts.push_back(
            TQRFont{family, double(size), bool(style & Bold), bool(style & Italic), bool(style & Underline)});
    }
    return true;
}

// Reads the records after the font table and hands each to `play` (any object with the
// record painter's drawing members); stops at the first fault.
template <class Play>
bool readRecords(Cursor &in, int fontCount, Play &play)
{
    quint32 count = 0;
    if (!in.u32(count))
        return false;
    // Refused from the count alone, before any record is read.
    if (count > L::MaxRecords)
        return in.fail(u"a page holds %1 records, more than %2"_s.arg(count).arg(L::MaxRecords));
    for (quint32 i = 0; i < count; ++i) {
        quint8 kind = 0;
        if (!in.u8(kind))
            return false;
        switch (TQRRecordKind(kind)) {
        case TQRRecordKind::Text: {
            quint8 font = 0;
            QPointF at;
            float stretch = 1;
            quint16 length = 0;
            QString text;
            if (!in.u8(font) || !in.point(at) || !in.f32(stretch) || !in.u16(length))
                return false;
            // The index is into the page's own font table, so a page with no fonts can hold no
            // text.
            if (font >= fontCount)
                return in.fail(u"a text names font %1 of %2"_s.arg(font).arg(fontCount));
            if (!(stretch >= L::MinStretch && stretch <= L::MaxStretch))
                return in.fail(u"a text is stretched by %1, not between %2 and %3"_s.arg(stretch)
                                   .arg(L::MinStretch)
                                   .arg(L::MaxStretch));
            // The u16 length can say up to 65535, but only MaxTextBytes (4096) are allowed.
            if (length > L::MaxTextBytes)
                return in.fail(u"a text is longer than %1 bytes"_s.arg(L::MaxTextBytes));
            if (!in.utf8(length, text))
                return false;
            // Handed on only after every field has passed. Work may still fail the cursor; the
            // next read then fails, and checkPage reports the cursor's error either way.
            play.text(font, at, stretch, text);
            break;
        }
        case TQRRecordKind::Line: {
            QPointF from, to;
            if (!in.point(from) || !in.point(to))
                return false;
            play.line(from, to);
            break;
        }
        case TQRRecordKind::Rectangle:
        case TQRRecordKind::WhiteBox: {
            QRectF box;
            if (!in.box(box))
                return false;
            // Both kinds share one layout and differ only in how they are played.
            if (TQRRecordKind(kind) == TQRRecordKind::Rectangle)
                play.rectangle(box);
            else
                play.whiteBox(box);
            break;
        }
        default:
            // Kind 0, or 5 and above.
            return in.fail(u"a record of unknown kind %1"_s.arg(kind));
        }
    }
    // The record count must account for every byte; any trailing bytes make the page fail.
    if (!in.atEnd())
        return in.fail(u"bytes follow the page's last record"_s);
    return true;
}

// Whether the code point at `i` of `text` is a combining mark, and how many code units it takes.
bool markAt(const QString &text, qsizetype i, qsizetype &units)
{
    const QChar c = text.at(i);
    // A surrogate pair is one code point. A lone high surrogate is taken as one unit and checked
    // alone.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::isMark(QChar::surrogateToUcs4(c, text.at(i + 1)));
    }
    units = 1;
    return c.isMark();
}

// What drawing the records would cost, summed as they are read, and held to the bounds: a page
// that passes draws in a small part of a second at every zoom of the preview, whoever wrote it.
// A fault is left in the cursor, which ends the reading.
class Work
{
public:
    Work(Cursor &in, const std::vector<TQRFont> &fonts)
        : m_in(in)
        , m_fonts(fonts)
    {
    }

    void text(int font, QPointF, double, const QString &text)
    {
        // Counts UTF-16 code units, summed over every text on the page.
        m_characters += text.size();
        const double size = m_fonts[size_t(font)].pointSize;
        // Only letters above 16 points count: ten characters at 20 points add 200 toward the limit
        // of 10000.
        if (size > L::LargeLetter)
            m_largeLetters += size * double(text.size());
        if (m_characters > L::MaxCharacters)
            m_in.fail(u"a page holds more than %1 characters of text"_s.arg(L::MaxCharacters));
        else if (m_largeLetters > L::MaxLargeLetters)
            m_in.fail(u"a page holds too many large letters: those over %1 points add up to more than %2 points"_s
                          .arg(L::LargeLetter)
                          .arg(L::MaxLargeLetters));
        // A letter under a pile of accents is shaped as one cluster, at a cost that grows with
        // the pile; no language stacks more than a few.
        int marks = 0;
        // markAt sets units on each step, so a surrogate pair is stepped over whole.
        for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
            // Counts consecutive marks and goes back to zero at each non-mark, so the ninth mark
            // in a row fails.
            marks = markAt(text, i, units) ? marks + 1 : 0;
            if (marks > L::MaxMarks)
                return void(m_in.fail(u"a letter carries more than %1 accents"_s.arg(L::MaxMarks)));
        }
    }
    // A line costs its length, a rectangle its outline and area, and a white box only its area.
    void line(QPointF from, QPointF to) { stroke(std::hypot(to.x() - from.x(), to.y() - from.y()), 0); }
    void rectangle(const QRectF &box) { stroke(2 * (box.width() + box.height()), box.width() * box.height()); }
    void whiteBox(const QRectF &box) { stroke(0, box.width() * box.height()); }

private:
    void stroke(double length, double area)
    {
        // All three sums grow before any test. Each call leaves at most one message, for the first
        // bound passed.
        ++m_strokes;
        m_strokeLength += length;
        m_boxArea += area;
        if (m_strokes > L::MaxStrokes)
            m_in.fail(u"a page draws more than %1 lines and boxes"_s.arg(L::MaxStrokes));
        else if (m_strokeLength > L::MaxStrokeLength)
            m_in.fail(u"the lines of a page are longer than %1 m in all"_s.arg(
                L::MaxStrokeLength / TQRRecordPainter::TwipsPerInch * 0.0254));
        else if (m_boxArea > L::MaxBoxArea)
            m_in.fail(
                u"the boxes of a page would cover more than %1 sheets of A4"_s.arg(L::MaxBoxArea / L::A4SquareTwips));
    }

private:
    Cursor &m_in;
    const std::vector<TQRFont> &m_fonts;
    qint64 m_characters = 0;
    double m_largeLetters = 0;
    qint64 m_strokes = 0;
    double m_strokeLength = 0;
    double m_boxArea = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TQRRecordPainter::TQRRecordPainter(QPainter &painter)
    : m_painter(painter)
{
    // Saved so that the destructor's restore undoes the scale, pen and brush set here, leaving the
    // caller's painter as it was.
    m_painter.save();
    const QPaintDevice *device = m_painter.device();
    // Makes one unit one twip: at 96 logical dpi the factor is 96/1440, so 1440 twips span 96
    // pixels.
    m_painter.scale(device->logicalDpiX() / TwipsPerInch, device->logicalDpiY() / TwipsPerInch);
    // Width 0 is Qt's cosmetic pen, one device pixel wide at any scale.
    m_painter.setPen(QPen(Qt::black, 0));
    m_painter.setBrush(Qt::NoBrush);
}

TQRRecordPainter::~TQRRecordPainter()
{
    m_painter.restore();
}

void TQRRecordPainter::setFonts(const std::vector<TQRFont> *fonts)
{
    // Must be called before text(), which reads this table. The cached QFonts belong to the old
    // table's indexes, so they are dropped and the current font is forgotten.
    m_fonts = fonts;
    m_drawingFonts.clear();
    m_currentFont = -1;
    m_currentStretch = 1;
}

void TQRRecordPainter::text(int font, QPointF baseline, double stretch, const QString &text)
{
    // setFont is called only when the font or the stretch changes, so a run of texts in one font
    // reuses it.
    if (font != m_currentFont || stretch != m_currentStretch) {
        if (size_t(font) >= m_drawingFonts.size())
            m_drawingFonts.resize(size_t(font) + 1);
        std::optional<QFont> &drawing = m_drawingFonts[size_t(font)];
        // Built once per index at UnitsPerPoint, which is 20 twips per point, because the painter
        // draws in twips.
        if (!drawing)
            drawing = drawingFont(m_fonts->at(size_t(font)), UnitsPerPoint);
        // An unstretched text uses the cached font. A stretched one gets a copy, so the cache
        // stays unstretched.
        if (stretch == 1) {
            m_painter.setFont(*drawing);
        } else {
            QFont stretched = *drawing;
            setStretch(stretched, stretch);
            m_painter.setFont(stretched);
        }
        m_currentFont = font;
        m_currentStretch = stretch;
    }
    m_painter.drawText(baseline, text);
}

void TQRRecordPainter::line(QPointF from, QPointF to)
{
    m_painter.drawLine(from, to);
}

void TQRRecordPainter::rectangle(const QRectF &box)
{
    // The white fill hides whatever lies beneath. The brush is reset so that later drawing is
    // unfilled again.
    m_painter.setBrush(Qt::white);
    m_painter.drawRect(box);
    m_painter.setBrush(Qt::NoBrush);
}

void TQRRecordPainter::whiteBox(const QRectF &box)
{
    m_painter.fillRect(box, Qt::white);
}

// ---------------------------------------------------------------------------------------------

void TQRPageBuilder::clear(bool keep)
{
    m_fonts.clear();
    m_records.clear();
    m_count = 0;
    // Each page starts here. When keep is false, the record methods write nothing.
    m_keep = keep;
}

int TQRPageBuilder::fontIndex(const TQRFont &font)
{
    // A linear search over at most 64 fonts; equal fonts share one index.
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts[i] == font)
            return int(i);
    }
    // Runs only for a new font. These are the count, name-length and size bounds that readFonts
    // applies.
    if (m_fonts.size() >= size_t(L::MaxFonts))
        throw EQRPageError(u"A page uses more than %1 fonts"_s.arg(L::MaxFonts));
    if (font.family.toUtf8().size() > L::MaxFamilyBytes || font.family.isEmpty())
        throw EQRPageError(u"The font name \"%1\" is empty or too long"_s.arg(font.family));
    if (!(font.pointSize >= L::MinPointSize && font.pointSize <= L::MaxPointSize))
        throw EQRPageError(u"The font size %1 is not between %2 and %3 points"_s.arg(font.pointSize)
                               .arg(L::MinPointSize)
                               .arg(L::MaxPointSize));
    m_fonts.push_back(font);
    return int(m_fonts.size() - 1);
}

void TQRPageBuilder::kind(TQRRecordKind k)
{
    // Throws before anything is appended, so m_records and m_count stay in step.
    if (m_count >= L::MaxRecords)
        throw EQRPageError(u"A page holds more than %1 drawing records"_s.arg(L::MaxRecords));
    m_records.append(char(k));
    ++m_count;
}

void TQRPageBuilder::f64(double v)
{
    // Kept exact: a position rounded to a float can land a glyph on the next device pixel.
    const quint64 bits = std::bit_cast<quint64>(v);
    char b[8];
    // Little-endian, matching Cursor::u64.
    for (int i = 0; i < 8; ++i)
        b[i] = char(bits >> (8 * i));
    m_records.append(b, 8);
}

void TQRPageBuilder::box(const QRectF &r)
{
    f64(r.x());
    f64(r.y());
    f64(r.width());
    f64(r.height());
}

void TQRPageBuilder::text(int font, QPointF baseline, double stretch, const QString &text)
{
    if (!m_keep)
        return;
    // Clamped to the range the reader accepts: 10 is stored as 4, and NaN or infinity as 1.
    const float kept = std::isfinite(stretch) ? float(std::clamp(stretch, L::MinStretch, L::MaxStretch)) : 1.0f;
    QByteArray utf8 = text.toUtf8();
    // A line longer than a page is wide is cut at a character's start; it would not show anyway.
    if (utf8.size() > L::MaxTextBytes) {
        qsizetype end = L::MaxTextBytes;
        // Backs over UTF-8 continuation bytes (10xxxxxx). If a 3-byte character starts at byte
        // 4095, byte 4096 continues it, so end stops at 4095 and the whole character is dropped.
        while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    // The kind byte is written only once the text is ready; kind() may throw at the record limit.
    kind(TQRRecordKind::Text);
    m_records.append(char(font));
    f64(baseline.x());
    f64(baseline.y());
    appendU32(m_records, std::bit_cast<quint32>(kept));
    // Fits in 16 bits, since at most 4096 bytes remain.
    const quint16 length = quint16(utf8.size());
    m_records.append(char(length & 0xff));
    m_records.append(char(length >> 8));
    m_records.append(utf8);
}

void TQRPageBuilder::line(QPointF from, QPointF to)
{
    if (m_keep) {
        kind(TQRRecordKind::Line);
        f64(from.x());
        f64(from.y());
        f64(to.x());
        f64(to.y());
    }
}

void TQRPageBuilder::rectangle(const QRectF &r)
{
    boxRecord(TQRRecordKind::Rectangle, r);
}

void TQRPageBuilder::whiteBox(const QRectF &r)
{
    boxRecord(TQRRecordKind::WhiteBox, r);
}

void TQRPageBuilder::boxRecord(TQRRecordKind k, const QRectF &r)
{
    if (m_keep) {
        kind(k);
        box(r);
    }
}

QByteArray TQRPageBuilder::encode() const
{
    QByteArray out;
    // Room for the records, the 5 bytes of font count and record count, and about 32 bytes per
    // font entry.
    out.reserve(m_records.size() + 5 + qsizetype(m_fonts.size()) * 32);
    // At most 64 fonts and 64-byte families, so each count fits in one byte.
    out.append(char(m_fonts.size()));
    for (const TQRFont &font : m_fonts) {
        const QByteArray family = font.family.toUtf8();
        out.append(char(family.size()));
        out.append(family);
        // The point size is narrowed to the float the reader expects.
        appendU32(out, std::bit_cast<quint32>(float(font.pointSize)));
        out.append(char((font.bold ? Bold : 0) | (font.italic ? Italic : 0) | (font.underline ? Underline : 0)));
    }
    appendU32(out, m_count);
    out.append(m_records);
    return out;
}

// ---------------------------------------------------------------------------------------------

QString checkPage(QByteArrayView page)
{
    // Checked before any reading, so an oversized page costs nothing more.
    if (page.size() > L::MaxPageBytes)
        return u"a page is larger than %1 bytes"_s.arg(L::MaxPageBytes);
    Cursor in(page);
    std::vector<TQRFont> fonts;
    // Records are read only when the font table has passed; Work's bounds are applied as each
    // record is read.
    if (readFonts(in, fonts)) {
        Work work(in, fonts);
        readRecords(in, int(fonts.size()), work);
    }
    // Empty only when every read and every sum has passed.
    return in.error();
}

void playPage(QPainter &painter, QByteArrayView page, const std::function<void()> &beforeDrawing)
{
    // The whole page is checked first, so a fault near its end stops drawing before anything
    // reaches the painter.
    const QString fault = checkPage(page);
    if (!fault.isEmpty())
        throw EQRPageError(u"A prepared page cannot be drawn: %1"_s.arg(fault));
    if (beforeDrawing)
        beforeDrawing();
    Cursor in(page);
    std::vector<TQRFont> fonts;
    // These are the same bytes that passed checkPage, so these reads meet no fault and their
    // results go unchecked.
    readFonts(in, fonts);
    // Constructed only after beforeDrawing has run; its destructor restores the painter when
    // playing ends.
    TQRRecordPainter play(painter);
    play.setFonts(&fonts);
    readRecords(in, int(fonts.size()), play);
}
