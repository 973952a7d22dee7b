/*
 * Tests the amount helpers: FormatAmount for display text, ParseAmount for reading text back,
 * PlainNumber for editable text, and IsAmountChar and IsAmountInput for which typed characters are
 * accepted. Most slots are data driven: Qt Test calls each X_data slot first to build rows, then
 * runs X once per row. The round-trip slots draw values from randomAmount with a fixed-seed or
 * name-seeded mt19937_64. Each value is passed through format and parse and compared with the
 * original. SanitizedShare divides their loop counts and the step over the locales.
 */
#include "platform/db/amount.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The locales the round trips run under: Brazil's, the plain C one, the usual western ones, the
// ones whose minus is U+2212 and whose thousands separator is a no-break space, the ones with
// digits of their own and direction marks around the sign, and India's, whose own grouping is
// not by threes.
const char *const roundTripLocales[] = {"pt_BR", "C",     "en_US", "de_DE", "sv_SE", "nb_NO", "fi_FI",
                                        "fr_FR", "de_CH", "ar_EG", "fa_IR", "hi_IN", "bn_BD", "my_MM"};

// The sanitizers slow every call about tenfold and find their faults in the first thousands of
// cases as well as in the rest: under them the round trips try a tenth of their values, and the
// check of every locale a tenth of the locales.
#ifdef TOVMAR_SANITIZED
constexpr int SanitizedShare = 10;
#else
// Outside sanitized builds, dividing by 1 keeps every loop count and the locale step whole.
constexpr int SanitizedShare = 1;
#endif

// A value of 16 or 17 significant digits (as many as a double holds), of either sign, from
// hundredths up to about 1E16.
double randomAmount(std::mt19937_64 &rng)
{
    // Picks a random mantissa and a random decade for its leading digit. For example, 16 digits,
    // mantissa 1234567890123456 and exponent -2 scale by 10^(-2-16+1) = 10^-17, giving
    // 0.01234567890123456.
    const int digits = 16 + int(rng() % 2);
    const std::uint64_t low = digits == 16 ? 1000000000000000ULL : 10000000000000000ULL;
    // low + rng() % (9 * low) stays in [low, 10 * low), so the mantissa has exactly `digits`
    // digits and never a leading zero.
    const std::uint64_t mantissa = low + rng() % (9 * low);
    // Gives an exponent from -2 to 16, so the leading digit sits anywhere from the hundredths up
    // to 10^16.
    const int exponent = int(rng() % 19) - 2; // of the leading digit
    const double v = double(mantissa) * std::pow(10.0, exponent - digits + 1);
    return rng() % 2 ? -v : v;
}

} // namespace

// Declares the test slots. Qt Test finds them through moc, which is why the file ends by including
// tst_amount.moc.
class tst_Amount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void format_data();
    void format();
    void parse_data();
    void parse();
    void parseEditorText_data();
    void parseEditorText();
    void typedChars_data();
    void typedChars();
    void plainNumberReadsBack_data();
    void plainNumberReadsBack();
    void editorTextReadsBack_data();
    void editorTextReadsBack();
    void everyLocaleReadsWhatItWrites();
};

// Each row below becomes two test rows, one under pt_BR and one under C. Every case is therefore
// checked with both comma and point decimals and with both group separators.
void tst_Amount::format_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // The names record the rounding rules: two decimals, halves rounded away from zero, and the
    // decision made on the stored double. For example, 1.005 is stored just below 1.005 and shows
    // 1,00. A negative amount that rounds to zero shows no minus sign.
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
        // The row name is the locale followed by the case, such as "pt_BR half", so a failure
        // names both.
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

    // AmountParse results are kept as plain ints so the column type is int, and parse() casts the
    // call's result the same way before comparing.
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
    // Together with the overflow rows, these rows fix the boundaries. Exponents just beyond a
    // double give Overflow, 1e5000 is Invalid outright, and tiny exponents such as 1e-400 or
    // 1e-6000 quietly read as zero.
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
    // The long spelling of DBL_MAX must read back exactly. The next row, a half step above it,
    // must be Overflow rather than rounding down.
    QTest::newRow("largest double spelled long") << c << u"1.7976931348623158e308"_s << ok << DBL_MAX;
    QTest::newRow("half a step above the largest double") << c << u"1.797693134862315808e308"_s << over << 0.0;
    QTest::newRow("below the smallest double") << c << u"1e-400"_s << ok << 0.0;
    QTest::newRow("17 digits read to the nearest double")
        << br << u"0,30000000000000004"_s << ok << 0.30000000000000004;
    // The locales' own signs, digits and exponents; the direction marks they set are invisible.
    QTest::newRow("sv_SE minus sign") << u"sv_SE"_s << u"\u22121234,5"_s << ok << -1234.5;
    // Under sv_SE both the locale's U+2212 minus and the ASCII hyphen are read. Under pt_BR,
    // U+2212 is refused, so only a locale's own minus is added to the hyphen.
    QTest::newRow("sv_SE hyphen") << u"sv_SE"_s << u"-1234,5"_s << ok << -1234.5;
    QTest::newRow("sv_SE exponent") << u"sv_SE"_s << u"1,5\u00d710^\u22123"_s << ok << 0.0015;
    QTest::newRow("sv_SE no-break space is no blank") << u"sv_SE"_s << u"1\u00a0234"_s << bad << 0.0;
    QTest::newRow("fi_FI minus sign") << u"fi_FI"_s << u"\u22120,25"_s << ok << -0.25;
    QTest::newRow("ar_EG own digits") << u"ar_EG"_s << u"\u061c-\u0661\u0662\u066b\u0665"_s << ok << -12.5;
    QTest::newRow("ar_EG ASCII digits") << u"ar_EG"_s << u"12\u066b5"_s << ok << 12.5;
    QTest::newRow("ar_EG own exponent") << u"ar_EG"_s << u"\u0661\u066b\u0665\u0627\u0633\u061c+\u0663"_s << ok
                                        << 1500.0;
    QTest::newRow("fa_IR own digits") << u"fa_IR"_s << u"\u200e\u2212\u06f1\u06f2\u066b\u06f5"_s << ok << -12.5;
    QTest::newRow("fa_IR another script's digits") << u"fa_IR"_s << u"\u0661\u0662"_s << bad << 0.0;
    QTest::newRow("pt_BR minus sign is not Brazil's") << br << u"\u22121"_s << bad << 0.0;
    // A hyphen followed by U+2212 is two signs and is refused, even though each one alone is
    // accepted.
    QTest::newRow("sign twice") << u"sv_SE"_s << u"-\u22121"_s << bad << 0.0;
}

void tst_Amount::parse()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    // The output starts at -1, which no Ok row expects, so a call that reports Ok without writing
    // the value fails the comparison.
    double v = -1;
    QCOMPARE(int(ParseAmount(text, v, QLocale(locale))), result);
    if (result == int(AmountParse::Ok))
        QCOMPARE(v, value);
}

// With an AmountFormat the parser also reads display text. Groups must be exactly three digits
// with no leading zero and exactly two decimals, and no plus sign is allowed. Text without group
// separators is still read with any number of decimals.
void tst_Amount::parseEditorText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("value");

    const int ok = int(AmountParse::Ok), bad = int(AmountParse::Invalid);
    const QString br = u"pt_BR"_s;
    QTest::newRow("as shown") << br << u"1.234,50"_s << ok << 1234.5;
    QTest::newRow("millions") << br << u"-1.234.567,89"_s << ok << -1234567.89;
    QTest::newRow("blanks around") << br << u" 1.000,00 "_s << ok << 1000.0;
    QTest::newRow("plain still read") << br << u"1234,567"_s << ok << 1234.567;
    QTest::newRow("a decimal more") << br << u"1.000,005"_s << bad << 0.0;
    QTest::newRow("a decimal less") << br << u"1.234,5"_s << bad << 0.0;
    QTest::newRow("no decimals") << br << u"1.500"_s << bad << 0.0;
    QTest::newRow("group of two") << br << u"1.23,50"_s << bad << 0.0;
    QTest::newRow("leading zero") << br << u"01.234,50"_s << bad << 0.0;
    QTest::newRow("group in the decimals") << br << u"1234,5.0"_s << bad << 0.0;
    QTest::newRow("plus sign") << br << u"+1.234,50"_s << bad << 0.0;
    QTest::newRow("en_US") << u"en_US"_s << u"1,234.50"_s << ok << 1234.5;
    QTest::newRow("sv_SE") << u"sv_SE"_s << u"-1\u00a0234,50"_s << ok << -1234.5;
    // Under sv_SE only the no-break space that FormatAmount writes counts as a separator; a typed
    // ASCII blank is refused.
    QTest::newRow("sv_SE typed blank") << u"sv_SE"_s << u"-1 234,50"_s << bad << 0.0;
    QTest::newRow("de_CH") << u"de_CH"_s << u"1\u2019234.50"_s << ok << 1234.5;
    QTest::newRow("ar_EG") << u"ar_EG"_s << u"1\u066c234\u066b50"_s << ok << 1234.5;
    // hi_IN text is accepted only when grouped by threes. The lakh grouping the locale itself uses
    // is refused.
    QTest::newRow("hi_IN by threes") << u"hi_IN"_s << u"1,234,567.00"_s << ok << 1234567.0;
    QTest::newRow("hi_IN lakh grouping") << u"hi_IN"_s << u"12,34,567.00"_s << bad << 0.0;
}

void tst_Amount::parseEditorText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    double v = -1;
    // A default-constructed AmountFormat is passed as the fourth argument, which turns on
    // display-text reading.
    QCOMPARE(int(ParseAmount(text, v, QLocale(locale), AmountFormat())), result);
    if (result == int(AmountParse::Ok))
        QCOMPARE(v, value);
    // Without the format, a thousands separator is never read.
    if (text.contains(QLocale(locale).groupSeparator()))
        QCOMPARE(ParseAmount(text, v, QLocale(locale)), AmountParse::Invalid);
}

void tst_Amount::typedChars_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    // Each row lists characters the locale must let the user type and characters it must refuse.
    // For example, pt_BR accepts the comma but refuses the point, U+2212 and a foreign digit.
    QTest::newRow("pt_BR") << u"pt_BR"_s << u"0123456789+-Ee,"_s << u". a$\u2212\u0661"_s;
    QTest::newRow("C") << u"C"_s << u"0123456789+-Ee."_s << u", "_s;
    QTest::newRow("sv_SE") << u"sv_SE"_s << u"0123456789+-Ee,\u2212"_s << u".\u00a0 "_s;
    QTest::newRow("ar_EG") << u"ar_EG"_s << u"0123456789+-Ee\u066b\u0660\u0669"_s << u".,\u066c\u06f1"_s;
    QTest::newRow("fa_IR") << u"fa_IR"_s << u"0123456789\u066b\u06f0\u06f9\u2212"_s << u"\u0661\u200e"_s;
    QTest::newRow("hi_IN") << u"hi_IN"_s << u"0123456789."_s << u",\u0966"_s;
    QTest::newRow("ne_NP") << u"ne_NP"_s << u"0123456789.\u0966\u096f"_s << u","_s;
}

void tst_Amount::typedChars()
{
    QFETCH(QString, locale);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    const QLocale l(locale);
    // Going through toUcs4 checks each code point once, and a failure prints it in hex.
    for (const char32_t c : accepted.toUcs4())
        QVERIFY2(IsAmountChar(c, l), qPrintable(QString::number(uint(c), 16)));
    for (const char32_t c : refused.toUcs4())
        QVERIFY2(!IsAmountChar(c, l), qPrintable(QString::number(uint(c), 16)));
    QVERIFY(IsAmountInput(accepted, l));
    // Appending just the first refused character must make the whole input fail, even though the
    // rest was accepted above.
    QVERIFY(!IsAmountInput(accepted + refused.front(), l));
}

void tst_Amount::plainNumberReadsBack_data()
{
    QTest::addColumn<QString>("locale");
    for (const char *name : roundTripLocales)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_Amount::plainNumberReadsBack()
{
    QFETCH(QString, locale);
    const QLocale l(locale);
    // The check is a lambda returning bool and uses QTest::qFail directly, because QVERIFY and
    // QFAIL expand to a bare return that a bool lambda cannot use. It compares bytes with memcmp,
    // so -0.0 must come back as -0.0 and each bit must match. Starting back at NaN ensures an
    // unwritten result never matches.
    auto check = [&](double v) {
        const QString text = PlainNumber(v, l);
        double back = std::nan("");
        if (ParseAmount(text, back, l) != AmountParse::Ok || std::memcmp(&back, &v, sizeof v) != 0) {
            QTest::qFail(qPrintable(u"%1 came back from %2 as %3"_s.arg(v, 0, 'g', 17).arg(text).arg(back, 0, 'g', 17)),
                         __FILE__, __LINE__);
            return false;
        }
        return true;
    };
    // The fixed values cover zero of both signs, both sides of the switch to exponent form, the
    // largest and smallest normal doubles, and subnormals.
    for (double v : {0.0, -0.0, 1.0, -1234.5, 0.1, 1e-5, 9.99e-6, 1e16, 1e17, 12345678901234567.0, DBL_MAX, -DBL_MAX,
                     DBL_MIN, DBL_TRUE_MIN, 5e-324, 123456789012345.67})
        QVERIFY(check(v));
    // The fixed seed makes a failing random value the same on every run.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 20000 / SanitizedShare; ++i)
        QVERIFY(check(randomAmount(rng)));
    // Any bit pattern that is a number at all.
    for (int i = 0; i < 20000 / SanitizedShare; ++i) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Random bits that form NaN or infinity are skipped. Every other pattern, subnormals
        // included, must survive the round trip.
        if (std::isfinite(v))
            QVERIFY(check(v));
    }
    // PlainNumber writes no group separators and uses the locale's decimal mark. It switches to an
    // uppercase E exponent above 1e16 and below 1e-5: 1e16 and 1e-5 stay positional, while 1e17
    // and -2.5e-6 use exponents.
    QCOMPARE(PlainNumber(1234567.891, QLocale(u"pt_BR"_s)), u"1234567,891"_s);
    QCOMPARE(PlainNumber(-0.25, QLocale(u"sv_SE"_s)), u"-0,25"_s);
    QCOMPARE(PlainNumber(12.5, QLocale(u"ar_EG"_s)), u"12\u066b5"_s);
    QCOMPARE(PlainNumber(1e17, QLocale::c()), u"1E17"_s);
    QCOMPARE(PlainNumber(-2.5e-6, QLocale(u"pt_BR"_s)), u"-2,5E-6"_s);
    QCOMPARE(PlainNumber(1e-5, QLocale::c()), u"0.00001"_s);
    QCOMPARE(PlainNumber(1e16, QLocale::c()), u"10000000000000000"_s);
}

void tst_Amount::editorTextReadsBack_data()
{
    plainNumberReadsBack_data();
}

void tst_Amount::editorTextReadsBack()
{
    // The grid's editor opens on the display text; written back unchanged it must give the
    // value to the cent, and show the same text again. 240,000 values in all, as many digits as
    // a double holds (a tenth of them under the sanitizers).
    QFETCH(QString, locale);
    const QLocale l(locale);
    // Seeding from the locale name gives each locale its own sequence of values.
    std::mt19937_64 rng(qHash(locale));
    // 240000 / 1 / 14 gives 17142 values per locale, which is 239988 over the 14 locales once the
    // integer division truncates.
    for (int i = 0; i < 240000 / SanitizedShare / int(std::size(roundTripLocales)); ++i) {
        const double v = randomAmount(rng);
        const QString text = FormatAmount(v, l);
        double back = std::nan("");
        const AmountParse result = ParseAmount(text, back, l, AmountFormat());
        if (result != AmountParse::Ok)
            QFAIL(qPrintable(u"%1 shown as %2 is refused"_s.arg(v, 0, 'g', 17).arg(text)));
        // The value read back must format to the same text, so reopening the editor changes
        // nothing on screen.
        if (FormatAmount(back, l) != text)
            QFAIL(qPrintable(u"%1 shown as %2 comes back as %3"_s.arg(v, 0, 'g', 17).arg(text, FormatAmount(back, l))));
        // To the cent, as far as a double has cents at all.
        const double allowed = 0.005 + std::fabs(v) * DBL_EPSILON;
        if (std::fabs(back - v) > allowed)
            QFAIL(qPrintable(u"%1 shown as %2 comes back as %3"_s.arg(v, 0, 'g', 17).arg(text).arg(back, 0, 'g', 17)));
    }
}

void tst_Amount::everyLocaleReadsWhatItWrites()
{
    // Every locale the program can be started in, whatever its separators, signs and digits.
    std::mt19937_64 rng(42);
    const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                        QLocale::AnyTerritory);
    // The size check keeps the loop from passing vacuously if the locale list came back nearly
    // empty.
    QVERIFY(all.size() > 300);
    for (qsizetype n = 0; n < all.size(); n += SanitizedShare) {
        const QLocale &l = all[n];
        for (int i = 0; i < 50; ++i) {
            const double v = randomAmount(rng);
            double back = std::nan("");
            const QString plain = PlainNumber(v, l);
            // For plain text an exact == is required: randomAmount never gives zero, so the sign
            // of zero never matters here.
            QVERIFY2(ParseAmount(plain, back, l) == AmountParse::Ok && back == v, qPrintable(l.name() + u' ' + plain));
            const QString shown = FormatAmount(v, l);
            QVERIFY2(ParseAmount(shown, back, l, AmountFormat()) == AmountParse::Ok && FormatAmount(back, l) == shown,
                     qPrintable(l.name() + u' ' + shown));
            // What the locale itself writes for the value reads back too, its grouping aside.
            QLocale ungrouped = l;
            ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
            // QLocale's own two-decimal text is only required to come within half a cent, since it
            // rounds differently from FormatAmount.
            const QString own = ungrouped.toString(v, 'f', 2);
            QVERIFY2(ParseAmount(own, back, l) == AmountParse::Ok
                         && std::fabs(back - v) <= 0.005 + std::fabs(v) * DBL_EPSILON,
                     qPrintable(l.name() + u' ' + own));
        }
        // And every character it lets the user type is one the parser knows.
        for (char32_t c = 0x20; c < 0x3000; ++c) {
            if (IsAmountChar(c, l) && c != U'+' && c != U'-' && c != U'E' && c != U'e') {
                double back = 0;
                const QString one = QString::fromUcs4(&c, 1);
                const bool digit = ParseAmount(one, back, l) == AmountParse::Ok;
                const bool separatorOrSign = ParseAmount(u"1"_s + one + u"5"_s, back, l) == AmountParse::Ok
                    || ParseAmount(one + u"1"_s, back, l) == AmountParse::Ok;
                QVERIFY2(digit || separatorOrSign, qPrintable(l.name() + u' ' + QString::number(uint(c), 16)));
            }
        }
    }
}

// The generated main runs the tests without a GUI application, which is enough because only
// QLocale and string work are used.
QTEST_GUILESS_MAIN(tst_Amount)
#include "tst_amount.moc"
