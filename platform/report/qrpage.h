#pragma once

#include "platform/report/qrtext.h"
#include "platform/db/sysutils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

TOVMAR_EXCEPTION_CLASS(EQRPageError, Exception)

// A finished page is a short list of drawing records: the few things a report draws, with
// everything that depends on measuring (line breaks, alignment, baselines) already resolved, so
// that playing a page back needs no layout and reads nothing but the records. Positions are in
// twips from the paper's top-left corner.
//
// Encoded page, little-endian:
//   font count   u8, then per font: u8 family length, the family in UTF-8, f32 point size,
//                u8 style bits (1 bold, 2 italic, 4 underline)
//   record count u32, then per record a u8 kind and:
//     Text       u8 font index, f64 x, f64 baseline y, f32 stretch, u16 length, the text in UTF-8:
//                drawn from x with the advances of its glyphs but the last times the stretch, so
//                that it spans the width it was measured at on every device (qrtext.h)
//     Line       f64 x1, y1, x2, y2
//     Rectangle  f64 left, top, width, height: outlined, filled white
//     WhiteBox   f64 left, top, width, height: filled white, no outline
//
// A page read back from anywhere is checked whole against the bounds below before any of it is
// drawn; nothing in it reaches a Qt parser.
namespace TQRPageLimits {
constexpr int MaxFonts = 64;
constexpr int MaxFamilyBytes = 64;
constexpr double MinPointSize = 1.0;
constexpr double MaxPointSize = 144.0;
constexpr quint32 MaxRecords = 200000;
constexpr int MaxTextBytes = 4096;
// What a line's glyphs may be spread or squeezed by; a run never records more than this.
constexpr double MinStretch = 0.25;
constexpr double MaxStretch = 4.0;
// About 1.7 m either way: far beyond any paper, well inside what a painter handles exactly.
constexpr double MaxCoordinate = 100000.0;
constexpr qsizetype MaxPageBytes = 8 * 1024 * 1024;

// What drawing a page may cost. Size and count alone let a page of 8 MB take a minute to draw;
// these hold it to a small part of a second at the preview's zoom to width on a full-HD screen,
// and stand far above what the densest page of a statement draws (see the report's tests).
// Characters of all the texts.
constexpr qint64 MaxCharacters = 100000;
// A letter of up to LargeLetter points comes from the painter's cache of drawn glyphs at that
// zoom; a larger one is filled from its outline each time, at a cost that grows with its size.
// The statement prints none. The sizes of a page's large letters, added up.
constexpr double LargeLetter = 16.0;
constexpr double MaxLargeLetters = 10000.0;
// Accents stacked on one letter.
constexpr int MaxMarks = 8;
// Lines, rectangles and white boxes; the length of lines and outlines; the area boxes fill.
constexpr qint64 MaxStrokes = 10000;
constexpr double MaxStrokeLength = 1000 * 16838.0;
constexpr double A4SquareTwips = 11906.0 * 16838.0;
constexpr double MaxBoxArea = 50 * A4SquareTwips;
} // namespace TQRPageLimits

enum class TQRRecordKind : quint8 { Text = 1, Line = 2, Rectangle = 3, WhiteBox = 4 };

// Plays records through a QPainter onto any device: the preview's image, a printer, a PDF
// printer, an image in a test. The one place where a report's page meets a paint device.
class TQRRecordPainter
{
public:
    static constexpr double TwipsPerInch = 1440.0;
    // Text is laid out and drawn in twips: fonts sized in them lay out alike on every device.
    static constexpr double UnitsPerPoint = TwipsPerInch / 72.0;

    // Starts a page on `painter`, active on its device, with the page's top-left corner at the
    // painter's current origin.
    explicit TQRRecordPainter(QPainter &painter);
    ~TQRRecordPainter();
    TQRRecordPainter(const TQRRecordPainter &) = delete;
    TQRRecordPainter &operator=(const TQRRecordPainter &) = delete;

    void setFonts(const std::vector<TQRFont> *fonts);
    void text(int font, QPointF baseline, double stretch, const QString &text);
    void line(QPointF from, QPointF to);
    void rectangle(const QRectF &box);
    void whiteBox(const QRectF &box);

private:
    QPainter &m_painter;
    const std::vector<TQRFont> *m_fonts = nullptr;
    std::vector<std::optional<QFont>> m_drawingFonts;
    int m_currentFont = -1;
    double m_currentStretch = 1;
};

// The records of one page as they are made, encoded for the page store or the printer.
class TQRPageBuilder
{
public:
    // Starts a page. A page that is not kept (a print run's page outside the range) records
    // nothing.
    void clear(bool keep = true);

    int fontIndex(const TQRFont &font);
    // `stretch` is held to the bounds a page may hold, and to what a float keeps of it.
    void text(int font, QPointF baseline, double stretch, const QString &text);
    void line(QPointF from, QPointF to);
    void rectangle(const QRectF &box);
    void whiteBox(const QRectF &box);

    const std::vector<TQRFont> &fonts() const { return m_fonts; }
    QByteArray encode() const;

private:
    void kind(TQRRecordKind k);
    void f64(double v);
    void box(const QRectF &box);
    // A record of kind `k` over `box`, kept when the page is kept.
    void boxRecord(TQRRecordKind k, const QRectF &box);

    std::vector<TQRFont> m_fonts;
    QByteArray m_records;
    quint32 m_count = 0;
    bool m_keep = true;
};

// Checks an encoded page against every bound; empty when it can be drawn, else what is wrong.
QString checkPage(QByteArrayView page);
// Plays an encoded page; EQRPageError, with nothing drawn, when it does not pass checkPage.
// `beforeDrawing`, when given, is called once the page has passed, before anything is drawn.
void playPage(QPainter &painter, QByteArrayView page, const std::function<void()> &beforeDrawing = {});
