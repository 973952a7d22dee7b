#include "platform/report/qrtext.h"

#include "platform/report/qrunits.h"

#include <QImage>

#include <cmath>
#include <vector>

QString standInFamily(const QString &designFamily)
{
    if (designFamily.compare(u"Arial", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (designFamily.compare(u"Arial Narrow", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans Narrow");
    return designFamily;
}

namespace {

// Shared by measuring and drawing: what makes the drawn text the measured text.
void applyTextSettings(QFont &font, const TQRFont &spec)
{
    font.setFamily(standInFamily(spec.family));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | QFont::PreferMatch));
}

QFont measuringFont(const TQRFont &spec)
{
    QFont font;
    applyTextSettings(font, spec);
    font.setPointSizeF(spec.pointSize);
    // The design's screen snapped every advance to whole pixels; full hinting does the same.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFontMetricsF metricsAtDesignResolution(const QFont &font)
{
    // A device of exactly 96 dots per inch, whatever screen (if any) this runs on.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMetre = int(std::lround(Tenths::PixelsPerInch / 0.0254));
    device.setDotsPerMeterX(dotsPerMetre);
    device.setDotsPerMeterY(dotsPerMetre);
    return QFontMetricsF(font, &device);
}

} // namespace

TQRAdvances::TQRAdvances(const QFontMetricsF &metrics)
    : m_metrics(metrics)
{
    m_latin.fill(-1.0);
}

double TQRAdvances::advance(char16_t c) const
{
    if (c < m_latin.size()) {
        double &w = m_latin[c];
        if (w < 0)
            w = m_metrics.horizontalAdvance(QChar(c));
        return w;
    }
    auto it = m_other.constFind(c);
    if (it != m_other.constEnd())
        return *it;
    const double w = m_metrics.horizontalAdvance(QChar(c));
    m_other.insert(c, w);
    return w;
}

double TQRAdvances::width(QStringView text) const
{
    double w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            w += m_metrics.horizontalAdvance(text.mid(i, 2).toString());
            ++i;
        } else {
            w += advance(c.unicode());
        }
    }
    return w;
}

TQRTextMetrics::TQRTextMetrics(const TQRFont &font)
    : m_font(font)
    , m_measured(metricsAtDesignResolution(measuringFont(font)))
    , m_ascent(m_measured.metrics().ascent())
    , m_lineHeight(m_measured.metrics().height())
{
}

QFont TQRTextMetrics::drawingFont(double unitsPerPoint) const
{
    return ::drawingFont(m_font, unitsPerPoint);
}

const TQRTextMetrics::Drawing &TQRTextMetrics::drawing(double unitsPerPoint) const
{
    if (!m_drawing || m_drawing->unitsPerPoint != unitsPerPoint) {
        // A pixel-sized font lays out the same on every device, so these are the advances the
        // painter's own layout gives the glyphs, whatever it draws on.
        m_drawing = std::make_unique<Drawing>(
            Drawing{unitsPerPoint, TQRAdvances(QFontMetricsF(drawingFont(unitsPerPoint)))});
    }
    return *m_drawing;
}

namespace {

// Where the last glyph of `line` starts: a surrogate pair is one character, and accents that
// follow their letter are drawn with it.
qsizetype lastGlyph(QStringView line)
{
    qsizetype at = line.size() - 1;
    while (at > 0) {
        if (line[at].isLowSurrogate() && line[at - 1].isHighSurrogate()) {
            if (!QChar::isMark(QChar::surrogateToUcs4(line[at - 1], line[at])))
                return at - 1;
            at -= 2;
        } else if (line[at].isMark()) {
            --at;
        } else {
            return at;
        }
    }
    return at;
}

} // namespace

TQRTextMetrics::Spread TQRTextMetrics::spread(QStringView line, double measured, Qt::Alignment alignment,
                                              double unitsPerPoint) const
{
    const TQRAdvances &drawn = drawing(unitsPerPoint).advances;
    Spread s;
    const qsizetype lastAt = lastGlyph(line);
    if (lastAt > 0) {
        // Stretched with the others, the last glyph's ink would end short of the edge by its own
        // share. The glyphs before it take all of the room, so that it starts where its own
        // advance ends on the measured end.
        const double last = drawn.width(line.mid(lastAt));
        const double before = drawn.width(line.first(lastAt));
        if (before > 0 && measured > last)
            s.stretch = (measured - last) / before;
    } else {
        const double slack = measured - drawn.width(line);
        if (alignment & Qt::AlignRight)
            s.offset = slack;
        else if (alignment & Qt::AlignHCenter)
            s.offset = slack / 2;
    }
    return s;
}

void setStretch(QFont &font, double stretch)
{
    font.setLetterSpacing(QFont::PercentageSpacing, stretch * 100.0);
}

QFont drawingFont(const TQRFont &spec, double unitsPerPoint)
{
    QFont font;
    applyTextSettings(font, spec);
    font.setPixelSize(std::max(1, int(std::lround(spec.pointSize * unitsPerPoint))));
    return font;
}

namespace {

bool isBlank(QChar c)
{
    return c == u' ';
}

// The longest start of `text` that fits `boxWidth`, as a count of characters, given the
// cumulative widths; `cumulative[i]` is the width of the first i characters.
qsizetype fittingLength(const std::vector<double> &cumulative, double boxWidth)
{
    qsizetype n = 0;
    while (n + 1 < qsizetype(cumulative.size()) && cumulative[size_t(n + 1)] <= boxWidth)
        ++n;
    return n;
}

// Breaks one paragraph (no carriage return in it) into lines, appending to `lines`.
void breakParagraph(QStringView text, double boxWidth, const TQRTextMetrics &metrics, int maxLines, QStringList &lines)
{
    if (text.isEmpty()) {
        lines.append(QString());
        return;
    }
    while (!text.isEmpty() && (maxLines < 0 || lines.size() < maxLines)) {
        if (metrics.width(text) <= boxWidth) {
            lines.append(text.toString());
            return;
        }
        std::vector<double> cumulative(size_t(text.size()) + 1, 0.0);
        for (qsizetype i = 0; i < text.size(); ++i)
            cumulative[size_t(i + 1)] = cumulative[size_t(i)] + metrics.width(text.mid(i, 1));
        const qsizetype fits = fittingLength(cumulative, boxWidth);

        // The last blank or hyphen up to which the line still fits. The blank (and any blank
        // before it) takes no room; a hyphen stays on the line and is measured with it.
        qsizetype cut = -1;
        qsizetype shown = 0;
        for (qsizetype b = text.size(); b >= 1; --b) {
            const QChar c = text[b - 1];
            if (c == u'-') {
                if (cumulative[size_t(b)] <= boxWidth) {
                    cut = b;
                    shown = b;
                    break;
                }
            } else if (isBlank(c)) {
                qsizetype end = b - 1;
                while (end > 0 && isBlank(text[end - 1]))
                    --end;
                if (end > 0 && cumulative[size_t(end)] <= boxWidth) {
                    cut = b;
                    shown = end;
                    break;
                }
            }
        }
        if (cut < 0) {
            // A word wider than the box on its own: cut after its last character that fits,
            // keeping at least one so that the text always moves on.
            cut = std::max<qsizetype>(fits, 1);
            shown = cut;
        }
        lines.append(text.left(shown).toString());
        text = text.mid(cut);
        while (!text.isEmpty() && isBlank(text.front()))
            text = text.mid(1);
    }
}

} // namespace

QStringList breakLines(const QString &text, double boxWidth, const TQRTextMetrics &metrics, int maxLines, bool wrap)
{
    QString flat = text;
    flat.remove(u'\n');
    QStringList lines;
    const QList<QStringView> paragraphs = QStringView(flat).split(u'\r');
    for (QStringView paragraph : paragraphs) {
        if (maxLines >= 0 && lines.size() >= maxLines)
            break;
        if (wrap)
            breakParagraph(paragraph, boxWidth, metrics, maxLines, lines);
        else
            lines.append(paragraph.toString());
    }
    return lines;
}
