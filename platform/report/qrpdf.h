#pragma once

#include <QFile>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// Writes a report's pages straight into a PDF file.
//
// A report page is only text on a baseline, thin lines and white or outlined boxes. Qt's general
// PDF engine places every glyph with its own operator and deflates each page through large
// scratch buffers, which makes a print of a long month cost several times the run that lays it
// out; this writer emits one text operator per line of text and embeds each font once, cut down
// to the glyphs the document used.
//
// Positions are in twips (1/1440 inch) from the paper's top-left corner, as the page painter
// draws. Characters a font has no glyph for are drawn as outlines through Qt's font fallback, so
// they still print as they show on screen.
class TQRPdfWriter
{
public:
    TQRPdfWriter(const QString &fileName, const QString &title, const QString &creator);
    ~TQRPdfWriter();
    TQRPdfWriter(const TQRPdfWriter &) = delete;
    TQRPdfWriter &operator=(const TQRPdfWriter &) = delete;

    // Creates the file; false (see errorString) when it cannot be written.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_error; }

    // Pages are `widthTwips` x `heightTwips`.
    void beginPage(double widthTwips, double heightTwips);
    bool pageOpen() const { return m_pageOpen; }
    void setFont(const QFont &pixelSizedFont);
    void text(const QPointF &baseline, const QString &line);
    void fillWhite(const QRectF &area);
    void line(const QPointF &from, const QPointF &to);
    // An outlined box filled white.
    void rectangle(const QRectF &area);
    void endPage();

    // Ends the document: fonts, page tree, cross-reference table. False (see errorString) when
    // something could not be written; the file is then incomplete.
    bool finish();

    struct EmbeddedFont;

private:
    int newObject();
    void beginObject(int number);
    void write(const char *data, size_t size);
    void write(const std::string &s) { write(s.data(), s.size()); }
    // A stream object, deflated.
    void writeStream(int number, const std::string &dictionary, const std::string &data);
    void writeFont(EmbeddedFont &font);
    // Returns the advance, in twips.
    double textAsOutlines(const QPointF &baseline, const QString &line);
    // A box filled white, painted with `paint` ("f" filled, "B" filled and outlined).
    void whiteBox(const QRectF &area, const char *paint);
    void num(double value);
    void point(const QPointF &p);

    QFile m_file;
    QString m_title;
    QString m_creator;
    QString m_error;
    qint64 m_offset = 0;
    std::vector<qint64> m_objectOffsets; // index 0 unused
    std::vector<int> m_pageObjects;

    bool m_pageOpen = false;
    double m_pageWidth = 0; // in points
    double m_pageHeight = 0;
    std::string m_content;
    std::vector<unsigned char> m_packed;

    std::vector<std::unique_ptr<EmbeddedFont>> m_fonts;
    EmbeddedFont *m_font = nullptr;
    QFont m_qfont;
    double m_fontSize = 0; // in points
    bool m_fontSelected = false; // Tf written on this page for the current font
};
