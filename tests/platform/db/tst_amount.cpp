#include "amount.h"

#include <QTest>

#include <cfloat>

class tst_Amount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void format_data();
    void format();
    void parse_data();
    void parse();
    void typedChars();
};

void tst_Amount::format_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const struct {
        const char *name;
        double value;
        const char *br;
        const char *c;
    } rows[] = {
        {"millions", 1234567.891, "1.234.567,89", "1,234,567.89"},
        {"half", 0.5, "0,50", "0.50"},
        {"negative thousands", -1234.5, "-1.234,50", "-1,234.50"},
        {"binary half rounds away", 0.125, "0,13", "0.13"},
        {"tiny negative shows no sign", -0.004, "0,00", "0.00"},
        {"negative half rounds away", -0.005, "-0,01", "-0.01"},
        {"quadrillion", 1e15, "1.000.000.000.000.000,00", "1,000,000,000,000,000.00"},
        {"negative zero", -0.0, "0,00", "0.00"},
        {"zero", 0.0, "0,00", "0.00"},
        {"carry into integer", 999.995, "1.000,00", "1,000.00"},
        {"exact hundreds", 100.0, "100,00", "100.00"},
        {"1.005 is stored just below the half", 1.005, "1,00", "1.00"},
        {"2.675 likewise", 2.675, "2,67", "2.67"},
        {"0.015 is stored below the half", 0.015, "0,01", "0.01"},
    };
    for (const auto &r : rows) {
        QTest::addRow("pt_BR %s", r.name) << QStringLiteral("pt_BR") << r.value << QString::fromUtf8(r.br);
        QTest::addRow("C %s", r.name) << QStringLiteral("C") << r.value << QString::fromUtf8(r.c);
    }
}

void tst_Amount::format()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatAmount(value, QLocale(locale)), text);
}

void tst_Amount::parse_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("value");

    const int ok = int(AmountParse::Ok), bad = int(AmountParse::Invalid), over = int(AmountParse::Overflow);
    const QString br = QStringLiteral("pt_BR"), c = QStringLiteral("C");
    QTest::newRow("integer") << br << QStringLiteral("1500") << ok << 1500.0;
    QTest::newRow("decimal comma") << br << QStringLiteral("1500,75") << ok << 1500.75;
    QTest::newRow("signs and blanks") << br << QStringLiteral("  -12,5  ") << ok << -12.5;
    QTest::newRow("plus sign") << br << QStringLiteral("+3") << ok << 3.0;
    QTest::newRow("exponent") << br << QStringLiteral("1,5E3") << ok << 1500.0;
    QTest::newRow("negative exponent") << br << QStringLiteral("25e-2") << ok << 0.25;
    QTest::newRow("more than two decimals kept") << br << QStringLiteral("10,125") << ok << 10.125;
    QTest::newRow("zero") << br << QStringLiteral("0") << ok << 0.0;
    QTest::newRow("C locale point") << c << QStringLiteral("2.5") << ok << 2.5;
    QTest::newRow("below the extended range is zero") << br << QStringLiteral("1e-6000") << ok << 0.0;
    QTest::newRow("thousands separator") << br << QStringLiteral("1.234,50") << bad << 0.0;
    QTest::newRow("point under comma locale") << br << QStringLiteral("2.5") << bad << 0.0;
    QTest::newRow("comma under C locale") << c << QStringLiteral("2,5") << bad << 0.0;
    QTest::newRow("currency sign") << br << QStringLiteral("R$ 10") << bad << 0.0;
    QTest::newRow("letters") << br << QStringLiteral("abc") << bad << 0.0;
    QTest::newRow("lonely sign") << br << QStringLiteral("-") << bad << 0.0;
    QTest::newRow("exponent without digits") << br << QStringLiteral("1e") << bad << 0.0;
    QTest::newRow("blank inside") << br << QStringLiteral("1 000") << bad << 0.0;
    QTest::newRow("only blanks") << br << QStringLiteral("   ") << bad << 0.0;
    QTest::newRow("beyond a double") << br << QStringLiteral("1e309") << over << 0.0;
    QTest::newRow("beyond the extended range") << br << QStringLiteral("1e5000") << bad << 0.0;
}

void tst_Amount::parse()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    double v = -1;
    QCOMPARE(int(ParseAmount(text, v, QLocale(locale))), result);
    if (result == int(AmountParse::Ok))
        QCOMPARE(v, value);
}

void tst_Amount::typedChars()
{
    const QLocale br(QStringLiteral("pt_BR"));
    for (QChar c : QStringLiteral("0123456789+-Ee,"))
        QVERIFY2(IsAmountChar(c, br), qPrintable(QString(c)));
    for (QChar c : QStringLiteral(". a$"))
        QVERIFY2(!IsAmountChar(c, br), qPrintable(QString(c)));
    QVERIFY(IsAmountChar(u'.', QLocale::c()));
}

QTEST_GUILESS_MAIN(tst_Amount)
#include "tst_amount.moc"
