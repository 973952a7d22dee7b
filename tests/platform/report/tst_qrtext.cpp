/*
 * Checks the text measuring and line breaking that the report code relies on. It checks that the
 * design fonts resolve to installed metric-compatible fonts, and that the Arial Narrow 6 bold
 * column titles measure in whole pixels close to the widths stored in the layout. It checks that
 * breakLines splits at blanks, hyphens and carriage returns, cuts words wider than the box, and
 * honours a line limit. The spread tests check that the stretch TQRTextMetrics::spread returns,
 * once applied as Qt letter spacing, ends a line on its measured width, and that a lone glyph is
 * shifted by its alignment instead. Each _data function feeds its test one row at a time through
 * QFETCH.
 */
#include "platform/report/qrtext.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_QRText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standInsAreInstalled_data();
    void standInsAreInstalled();
    void widthsMatchTheDesign_data();
    void widthsMatchTheDesign();
    void breakLines_data();
    void breakLines();
    void tooWideWordIsCut();
    void drawnLineSpansItsMeasuredWidth_data();
    void drawnLineSpansItsMeasuredWidth();
    void singleGlyphSitsAtItsAlignedEnd_data();
    void singleGlyphSitsAtItsAlignedEnd();
};

// Shared fonts for several tests; they differ only in the flag the name marks as bold.
static const TQRFont Narrow6{QStringLiteral("Arial Narrow"), 6, false};
static const TQRFont Narrow6Bold{QStringLiteral("Arial Narrow"), 6, true};

// Lets TQRFont serve as a QTest column type in drawnLineSpansItsMeasuredWidth_data.
Q_DECLARE_METATYPE(TQRFont)

void tst_QRText::standInsAreInstalled_data()
{
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("installed");
    QTest::newRow("Arial") << u"Arial"_s << u"Liberation Sans"_s;
    QTest::newRow("Arial Narrow") << u"Arial Narrow"_s << u"Liberation Sans Narrow"_s;
}

void tst_QRText::standInsAreInstalled()
{
    // Without the metric-compatible fonts every line break of the statement would move.
    QFETCH(QString, design);
    QFETCH(QString, installed);
    QCOMPARE(standInFamily(design), installed);
    TQRTextMetrics metrics(TQRFont{design, 8, false});
    QCOMPARE(QFontInfo(metrics.drawingFont(20)).family(), installed);
}

void tst_QRText::widthsMatchTheDesign_data()
{
    // The column titles are auto-sized: the layout stored the widths the design's screen measured.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("designWidth");
    QTest::newRow("LOCADOR") << u"LOCADOR"_s << 35;
    QTest::newRow("IMÓVEL") << u"IMÓVEL"_s << 25;
    QTest::newRow("OBSERVAÇÕES") << u"OBSERVAÇÕES"_s << 51;
    QTest::newRow("ALUGUEL") << u"ALUGUEL"_s << 33;
    QTest::newRow("LOCATÁRIO") << u"LOCATÁRIO"_s << 41;
    QTest::newRow("TAXA ADM") << u"TAXA ADM"_s << 37;
    QTest::newRow("OUTROS") << u"OUTROS"_s << 29;
    QTest::newRow("CÓDIGO") << u"CÓDIGO"_s << 28;
}

void tst_QRText::widthsMatchTheDesign()
{
    QFETCH(QString, text);
    QFETCH(int, designWidth);
    TQRTextMetrics metrics(Narrow6Bold);
    const double width = metrics.width(text);
    // The width must be integral, then within 2 pixels of the stored width: LOCADOR, stored as 35,
    // passes from 33 to 37.
    QCOMPARE(width, std::round(width)); // whole pixels per character, as the design measured
    QVERIFY2(std::abs(width - designWidth) <= 2, qPrintable(QString::number(width)));
}

void tst_QRText::breakLines_data()
{
    QTest::addColumn<QString>("text");
    // The box is as wide as this text, plus a fraction of a pixel.
    QTest::addColumn<QString>("boxFits");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("fits whole") << u"JOSE DA SILVA"_s << u"JOSE DA SILVA"_s << -1 << QStringList{u"JOSE DA SILVA"_s};
    QTest::newRow("breaks at the last blank that fits")
        << u"JOSE DA SILVA PEREIRA"_s << u"JOSE DA SILVA PER"_s << -1 << QStringList{u"JOSE DA SILVA"_s, u"PEREIRA"_s};
    // The box fits exactly "JOSE DA", so the blank after it must not be counted when deciding
    // whether the line fits.
    QTest::newRow("the ending blank takes no room")
        << u"JOSE DA SILVA"_s << u"JOSE DA"_s << -1 << QStringList{u"JOSE DA"_s, u"SILVA"_s};
    QTest::newRow("hyphen stays on the line")
        << u"VILA SANTA-CATARINA"_s << u"VILA SANTA-CAT"_s << -1 << QStringList{u"VILA SANTA-"_s, u"CATARINA"_s};
    QTest::newRow("only the first line of a one-line box")
        << u"JOSE DA SILVA PEREIRA"_s << u"JOSE DA"_s << 1 << QStringList{u"JOSE DA"_s};
    QTest::newRow("carriage return ends the line")
        << u"PAGO\rEM ATRASO"_s << u"PAGO EM ATRASO"_s << -1 << QStringList{u"PAGO"_s, u"EM ATRASO"_s};
    // A lone line feed is removed, joining its neighbours, while a carriage return before it still
    // breaks the line.
    QTest::newRow("line feed is dropped") << u"PAGO\nEM DIA"_s << u"PAGOEM DIA"_s << -1 << QStringList{u"PAGOEM DIA"_s};
    QTest::newRow("carriage return and line feed")
        << u"PAGO\r\nEM DIA"_s << u"PAGOEM DIA"_s << -1 << QStringList{u"PAGO"_s, u"EM DIA"_s};
    // Empty text yields one empty line, not an empty list.
    QTest::newRow("empty") << QString() << u"X"_s << -1 << QStringList{QString()};
}

void tst_QRText::breakLines()
{
    QFETCH(QString, text);
    QFETCH(QString, boxFits);
    QFETCH(int, maxLines);
    QFETCH(QStringList, lines);
    TQRTextMetrics metrics(Narrow6);
    // The box is boxFits' width plus half a pixel, so boxFits itself fits with that margin to
    // spare; -1 means no line limit.
    QCOMPARE(::breakLines(text, metrics.width(boxFits) + 0.5, metrics, maxLines), lines);
}

void tst_QRText::tooWideWordIsCut()
{
    TQRTextMetrics metrics(Narrow6);
    const QString word = u"PARALELEPIPEDO"_s;
    // The box fits "PARALE"; the later checks require that the pieces rejoin to the whole word, so
    // nothing is lost or added, and that no piece exceeds the box.
    const double box = metrics.width(u"PARALE") + 0.5;
    const QStringList lines = ::breakLines(word, box, metrics);
    QCOMPARE(lines.join(QString()), word);
    QCOMPARE(lines.first(), u"PARALE"_s);
    for (const QString &line : lines)
        QVERIFY(metrics.width(line) <= box);
}

void tst_QRText::drawnLineSpansItsMeasuredWidth_data()
{
    // The line split before its last glyph: what gets stretched, and the glyph that ends it.
    QTest::addColumn<TQRFont>("font");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    const TQRFont narrow8Bold{u"Arial Narrow"_s, 8, true};
    QTest::newRow("caption") << narrow8Bold << u"Valor Total da Administração"_s << u":"_s;
    QTest::newRow("amount") << Narrow6Bold << u"1.234.567,8"_s << u"0"_s;
    QTest::newRow("two glyphs") << Narrow6 << u"O"_s << u"K"_s;
    QTest::newRow("page number") << TQRFont{u"Arial"_s, 8, false} << u"Pagina 1"_s << u"0"_s;
    QTest::newRow("firm's name") << TQRFont{u"Arial"_s, 11, true} << u"VELDORA IMOVEIS LTD"_s << u"A"_s;
    QTest::newRow("ends in a blank") << Narrow6 << u"PAGO"_s << u" "_s;
    QTest::newRow("accent after its letter") << Narrow6 << u"JOS"_s << u"E\u0301"_s;
    QTest::newRow("glyph from another font") << Narrow6 << u"ESTRELA \u2605 LTD"_s << u"A"_s;
    QTest::newRow("character past the basic plane") << Narrow6 << u"NOTA "_s << u"\U0001D400"_s;
}

void tst_QRText::drawnLineSpansItsMeasuredWidth()
{
    // Qt's own layout of the stretched font is what a painter draws: the last glyph must start
    // where its natural advance ends on the measured end.
    QFETCH(TQRFont, font);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    // Drawing fonts are sized in twips, 20 per point.
    constexpr double twipsPerPoint = 20;
    const TQRTextMetrics metrics(font);
    const QString line = head + tail;
    const double measured = metrics.width(line) * 15; // twips per pixel at 96 per inch
    // Right alignment with stretching must leave no offset, since the stretch alone covers the gap
    // to the measured width.
    const TQRTextMetrics::Spread spread = metrics.spread(line, measured, Qt::AlignRight, twipsPerPoint);
    QCOMPARE(spread.offset, 0.0);
    QFont stretched = metrics.drawingFont(twipsPerPoint);
    // The stretch is a factor, so 1.02 becomes 102 percent spacing.
    stretched.setLetterSpacing(QFont::PercentageSpacing, spread.stretch * 100);
    // Only the head is drawn stretched; the tail is added at its natural advance, and the sum must
    // land within 1 twip of the measured end.
    const double end = QFontMetricsF(stretched).horizontalAdvance(head)
        + QFontMetricsF(metrics.drawingFont(twipsPerPoint)).horizontalAdvance(tail);
    QVERIFY2(std::abs(end - measured) < 1, qPrintable(u"%1 twips, measured %2"_s.arg(end).arg(measured)));
}

void tst_QRText::singleGlyphSitsAtItsAlignedEnd_data()
{
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<double>("share"); // of the difference between measured and drawn widths
    QTest::newRow("left") << Qt::Alignment(Qt::AlignLeft) << 0.0;
    QTest::newRow("right") << Qt::Alignment(Qt::AlignRight) << 1.0;
    QTest::newRow("centred") << Qt::Alignment(Qt::AlignHCenter) << 0.5;
}

void tst_QRText::singleGlyphSitsAtItsAlignedEnd()
{
    QFETCH(Qt::Alignment, alignment);
    QFETCH(double, share);
    const TQRTextMetrics metrics(Narrow6Bold);
    const QString glyph = u"X"_s;
    // A single glyph has no gaps to widen, so the stretch must stay 1 and the whole difference
    // goes into the offset, scaled by the row's share: 0 for left, all of it for right, half for
    // centred.
    const TQRTextMetrics::Spread spread = metrics.spread(glyph, metrics.width(glyph) * 15, alignment, 20);
    const double drawn = QFontMetricsF(metrics.drawingFont(20)).horizontalAdvance(glyph);
    QCOMPARE(spread.stretch, 1.0);
    // The tolerance only absorbs floating-point rounding.
    QVERIFY(std::abs(spread.offset - share * (metrics.width(glyph) * 15 - drawn)) < 1e-9);
}

QTEST_MAIN(tst_QRText)
#include "tst_qrtext.moc"
