#include "qrtext.h"

#include <QFontInfo>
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
};

static const TQRFont Narrow6{QStringLiteral("Arial Narrow"), 6, false};
static const TQRFont Narrow6Bold{QStringLiteral("Arial Narrow"), 6, true};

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
        << u"JOSE DA SILVA PEREIRA"_s << u"JOSE DA SILVA PER"_s << -1
        << QStringList{u"JOSE DA SILVA"_s, u"PEREIRA"_s};
    QTest::newRow("the ending blank takes no room")
        << u"JOSE DA SILVA"_s << u"JOSE DA"_s << -1 << QStringList{u"JOSE DA"_s, u"SILVA"_s};
    QTest::newRow("hyphen stays on the line")
        << u"VILA SANTA-CATARINA"_s << u"VILA SANTA-CAT"_s << -1
        << QStringList{u"VILA SANTA-"_s, u"CATARINA"_s};
    QTest::newRow("only the first line of a one-line box")
        << u"JOSE DA SILVA PEREIRA"_s << u"JOSE DA"_s << 1 << QStringList{u"JOSE DA"_s};
    QTest::newRow("carriage return ends the line")
        << u"PAGO\rEM ATRASO"_s << u"PAGO EM ATRASO"_s << -1 << QStringList{u"PAGO"_s, u"EM ATRASO"_s};
    QTest::newRow("line feed is dropped") << u"PAGO\nEM DIA"_s << u"PAGOEM DIA"_s << -1 << QStringList{u"PAGOEM DIA"_s};
    QTest::newRow("carriage return and line feed")
        << u"PAGO\r\nEM DIA"_s << u"PAGOEM DIA"_s << -1 << QStringList{u"PAGO"_s, u"EM DIA"_s};
    QTest::newRow("empty") << QString() << u"X"_s << -1 << QStringList{QString()};
}

void tst_QRText::breakLines()
{
    QFETCH(QString, text);
    QFETCH(QString, boxFits);
    QFETCH(int, maxLines);
    QFETCH(QStringList, lines);
    TQRTextMetrics metrics(Narrow6);
    QCOMPARE(::breakLines(text, metrics.width(boxFits) + 0.5, metrics, maxLines), lines);
}

void tst_QRText::tooWideWordIsCut()
{
    TQRTextMetrics metrics(Narrow6);
    const QString word = u"PARALELEPIPEDO"_s;
    const double box = metrics.width(u"PARALE") + 0.5;
    const QStringList lines = ::breakLines(word, box, metrics);
    QCOMPARE(lines.join(QString()), word);
    QCOMPARE(lines.first(), u"PARALE"_s);
    for (const QString &line : lines)
        QVERIFY(metrics.width(line) <= box);
}

QTEST_MAIN(tst_QRText)
#include "tst_qrtext.moc"
