#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>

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

// A font ready to measure at 96 pixels per inch, the resolution the layout was designed at.
// Widths are the sum of each character's hinted advance, as the design's screen measured them:
// integer pixels per character, no kerning, no ligatures. Drawing uses the same settings so the
// printed text is the text that was measured.
class TQRTextMetrics
{
public:
    explicit TQRTextMetrics(const TQRFont &font);

    const TQRFont &font() const { return m_font; }
    // Width in design pixels.
    double width(QStringView text) const;
    double ascent() const { return m_ascent; }
    double lineHeight() const { return m_lineHeight; }

    QFont drawingFont(double unitsPerPoint) const;

private:
    double advance(char16_t c) const;

    TQRFont m_font;
    QFont m_measuring;
    QFontMetricsF m_metrics;
    double m_ascent;
    double m_lineHeight;
    mutable std::array<double, 256> m_latin;
    mutable QHash<char16_t, double> m_other;
};

// The font to draw `font` with in a unit of `unitsPerPoint` to the point, with the settings the
// text was measured with. Pixel sized, so a page plays back at the right size on any device.
QFont drawingFont(const TQRFont &font, double unitsPerPoint);

// The lines a box `boxWidth` pixels wide shows of `text`, at most `maxLines` of them (all when
// negative). Line feeds are dropped and a carriage return ends a line. Otherwise a line ends
// after the last blank or hyphen up to which it still fits; the blank that ends a line takes no
// room and is not part of it. A word too wide for the box on its own is cut after its last
// character that fits. With `wrap` off only the carriage return ends a line.
QStringList breakLines(const QString &text, double boxWidth, const TQRTextMetrics &metrics,
                       int maxLines = -1, bool wrap = true);
