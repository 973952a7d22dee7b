#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// A font as a report layout names it. The layout keeps the designed family names ("Arial",
// "Arial Narrow"); the stand-in that is installed here is chosen when the text is measured and
// drawn, so a layout reads the same as it was designed.
struct TQRFont {
    QString family = QStringLiteral("Arial");
    double pointSize = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const TQRFont &) const = default;
};

// The installed family that stands in for a designed one. Liberation Sans and Liberation Sans
// Narrow have the advance widths of Arial and Arial Narrow, so lines break where they did in the
// design; any other name is used as it is.
QString standInFamily(const QString &designFamily);

// Advances of single characters through one QFontMetricsF, kept once asked for: a report
// measures the same few hundred characters many thousand times.
class TQRAdvances
{
public:
    explicit TQRAdvances(const QFontMetricsF &metrics);

    const QFontMetricsF &metrics() const { return m_metrics; }
    // The sum of the advances, character by character (no kerning, no shaping).
    double width(QStringView text) const;

private:
    double advance(char16_t c) const;

    QFontMetricsF m_metrics;
    mutable std::array<double, 256> m_latin;
    mutable QHash<char16_t, double> m_other;
};

// A font ready to measure at 96 pixels per inch, the resolution the layout was designed at.
// Widths are the sum of each character's hinted advance, as the design's screen measured them:
// integer pixels per character, no kerning, no ligatures.
//
// The glyphs themselves are drawn unhinted at any resolution, which makes a line a little
// narrower (or wider) than it was measured. Text is placed by its measured width, so drawn with
// its own advances a right-aligned line would stop short of its edge and a centred one sit off
// centre. spread() evens that out: the advances of all glyphs but the last are stretched by one
// factor, so that a drawn line starts where it was measured to start and its last glyph's own
// advance ends where the measured width ends, on paper and on screen at every zoom. Line breaking
// and placing keep the measured widths; only the room between glyphs changes, never a glyph.
class TQRTextMetrics
{
public:
    explicit TQRTextMetrics(const TQRFont &font);

    const TQRFont &font() const { return m_font; }
    // Width in design pixels.
    double width(QStringView text) const { return m_measured.width(text); }
    double ascent() const { return m_ascent; }
    double lineHeight() const { return m_lineHeight; }

    QFont drawingFont(double unitsPerPoint) const;

    // How `line` is drawn so that it covers exactly its measured width, `measured` in a unit of
    // `unitsPerPoint` to the point: the factor the advances of its glyphs but the last are
    // stretched by, and where the first glyph starts from the line's left end, in that unit (the
    // caller has the width already: measuring is most of a report's run). The offset is 0 unless the line
    // has a single glyph, which has nothing before it to stretch: it then sits at the end
    // `alignment` names. A pixel-sized font lays out alike on every device, so the spread worked
    // out once holds wherever the line is drawn at that unit.
    struct Spread {
        double stretch = 1;
        double offset = 0;
    };
    Spread spread(QStringView line, double measured, Qt::Alignment alignment, double unitsPerPoint) const;

private:
    // The font the glyphs are drawn with and its advances, in a unit of `unitsPerPoint` to the
    // point; made for the last size asked for.
    struct Drawing {
        double unitsPerPoint;
        TQRAdvances advances;
    };
    const Drawing &drawing(double unitsPerPoint) const;

    TQRFont m_font;
    TQRAdvances m_measured;
    double m_ascent;
    double m_lineHeight;
    mutable std::unique_ptr<Drawing> m_drawing;
};

// Drawn with letter spacing as a percentage of each glyph's advance, `stretch` 1 being none: a
// percentage, not a length, as Qt's PDF engine scales an absolute spacing by its resolution.
void setStretch(QFont &font, double stretch);

// The font to draw `font` with in a unit of `unitsPerPoint` to the point, with the settings the
// text was measured with. Pixel sized, so a page plays back at the right size on any device.
QFont drawingFont(const TQRFont &font, double unitsPerPoint);

// The lines a box `boxWidth` pixels wide shows of `text`, at most `maxLines` of them (all when
// negative). Line feeds are dropped and a carriage return ends a line. Otherwise a line ends
// after the last blank or hyphen up to which it still fits; the blank that ends a line takes no
// room and is not part of it. A word too wide for the box on its own is cut after its last
// character that fits. With `wrap` off only the carriage return ends a line.
QStringList breakLines(const QString &text, double boxWidth, const TQRTextMetrics &metrics, int maxLines = -1,
                       bool wrap = true);
