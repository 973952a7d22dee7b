/*
 * Converts amounts to text and text back to amounts. FormatFloat reads its pattern into a Pattern
 * and takes the value to 18 significant digits with snprintf. It then rounds, trims, pads and
 * groups those digit strings by hand and writes them with the locale's separators. ParseAmount
 * turns text into code points without direction marks, walks them with a Reader that knows the
 * locale's NumberSymbols, rebuilds an ASCII number and converts it with from_chars. Grouped text
 * passes only when FormatFloat would write exactly that text, and PlainNumber writes the shortest
 * digits that read back.
 */
#include "platform/db/amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The format as numbers: minInt counts the '0's before the point, grouping is any ',' before it,
// minDecimals counts the '0's after it, and maxDecimals counts both the '0's and the '#'s after
// it.
struct Pattern {
    int minInt = 1;
    bool grouping = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

// Adds one at the last of `digits`; true when the carry passes out of the first (all were nines,
// and are now zeros).
bool addOneAtLastDigit(std::string &digits)
{
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        if (*d != '9') {
            ++*d;
            return false;
        }
        *d = '0';
    }
    return true;
}

// minInt starts at 0 here, not at the member's default of 1. Other characters are ignored, as are
// a '#' before the point and a ',' after it. "###,##0.00" gives minInt 1, grouping on and 2 for
// both decimal counts; "#.##" gives minInt 0.
Pattern parsePattern(const QString &pattern)
{
    Pattern p;
    p.minInt = 0;
    bool fraction = false;
    for (QChar c : pattern) {
        if (c == u'.') {
            fraction = true;
        } else if (c == u',') {
            if (!fraction)
                p.grouping = true;
        } else if (c == u'0') {
            if (fraction) {
                ++p.minDecimals;
                ++p.maxDecimals;
            } else {
                ++p.minInt;
            }
        } else if (c == u'#') {
            if (fraction)
                ++p.maxDecimals;
        }
    }
    return p;
}

// Returns `s` unchanged whenever it is not empty, whatever its length; only an empty locale symbol
// is replaced by the one-character `fallback`.
QString firstChar(const QString &s, QChar fallback)
{
    return s.isEmpty() ? QString(fallback) : s;
}

} // namespace

QString FormatFloat(const QString &pattern, long double value, const QLocale &locale)
{
    // Not-a-number and the infinities skip the pattern and come out as fixed ASCII words.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const Pattern p = parsePattern(pattern);

    // 18 significant digits, rounded to nearest: that is all an extended value holds reliably,
    // and it keeps 0.125 at .125 instead of the binary neighbour's digits.
    char buf[64];
    // %.17Le writes one digit, a point, 17 digits and a signed exponent, so 1234.5 becomes
    // "1.23450000000000000e+03". A leading '-' is read off as the sign, and every later step works
    // on the magnitude only.
    std::snprintf(buf, sizeof buf, "%.17Le", value);
    const bool negative = buf[0] == '-';
    const char *s = buf + (negative ? 1 : 0);
    std::string digits;
    digits.reserve(18);
    digits.push_back(s[0]);
    const char *q = s + 2; // past "d."
    // Collects the 18 digits into one string without the point; the exponent that follows says
    // where the point belongs.
    while (*q >= '0' && *q <= '9')
        digits.push_back(*q++);
    int exponent = 0;
    if (*q == 'e' || *q == 'E')
        exponent = std::atoi(q + 1);

    std::string intPart;
    std::string fracPart;
    // Placing the point: with exponent 3 the first four digits are the integer part ("1234",
    // fraction "50000000000000"). With exponent 20 the integer part is the 18 digits plus three
    // zeros. With exponent -2 (0.05) the integer part is "0" and the fraction is one zero followed
    // by the digits.
    if (exponent >= 0) {
        const size_t intLen = size_t(exponent) + 1;
        if (intLen >= digits.size()) {
            intPart = digits + std::string(intLen - digits.size(), '0');
        } else {
            intPart = digits.substr(0, intLen);
            fracPart = digits.substr(intLen);
        }
    } else {
        intPart = "0";
        fracPart = std::string(size_t(-exponent - 1), '0') + digits;
    }

    // Half away from zero at the last decimal shown: the magnitude's digits decide alone.
    const size_t dec = size_t(p.maxDecimals);
    // For 0.125 with two decimals, the fraction is "125000..." and its third digit is '5', so it
    // is cut to "12" and bumped to "13". For 9.999, "99" becomes "00" with a carry into "9", which
    // also carries, so a '1' is prepended and the result is 10.00.
    bool roundUp = fracPart.size() > dec && fracPart[dec] >= '5';
    if (fracPart.size() > dec)
        fracPart.resize(dec);
    // A short fraction is padded with zeros to exactly maxDecimals digits, so the trimming below
    // always starts from that length.
    fracPart.append(dec - fracPart.size(), '0');
    if (roundUp && addOneAtLastDigit(fracPart) && addOneAtLastDigit(intPart))
        intPart.insert(intPart.begin(), '1');
    // Trailing zeros beyond minDecimals are dropped: under "0.0#", 2.50 shows as "2.5" and 2.00
    // shows as "2.0".
    while (fracPart.size() > size_t(p.minDecimals) && fracPart.back() == '0')
        fracPart.pop_back();

    // Leading zeros are removed and then restored only up to minInt. A zero integer part therefore
    // becomes "0" under "#,##0" and nothing under "#.0", where 0.5 shows as ".5".
    size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string() : intPart.substr(firstNonZero);
    if (int(intPart.size()) < p.minInt)
        intPart.insert(0, size_t(p.minInt) - intPart.size(), '0');

    // Decided on the rounded digits, so neither a negative zero nor -0.004 shown with two decimals
    // gets a minus sign.
    const bool isZero = intPart.find_first_not_of('0') == std::string::npos
        && fracPart.find_first_not_of('0') == std::string::npos;

    // Each locale separator is used as a whole string; an empty one falls back to the ASCII
    // character.
    const QString group = firstChar(locale.groupSeparator(), u',');
    const QString point = firstChar(locale.decimalPoint(), u'.');

    QString out;
    out.reserve(int(intPart.size() + intPart.size() / 3 + fracPart.size() + 3));
    if (negative && !isZero)
        out += u'-';
    // A separator goes before each digit that has a multiple of three digits to its right, so
    // "1234567" becomes "1,234,567". Digits are always written in ASCII, whatever the locale's
    // zero digit.
    for (size_t i = 0; i < intPart.size(); ++i) {
        if (p.grouping && i > 0 && (intPart.size() - i) % 3 == 0)
            out += group;
        out += QChar(u'0' + (intPart[i] - '0'));
    }
    if (!fracPart.empty()) {
        out += point;
        for (char c : fracPart)
            out += QChar(u'0' + (c - '0'));
    }
    return out;
}

namespace {

// Invisible marks that right-to-left locales set around a sign (LRM, RLM, ALM); nobody can see
// them in a cell, so they carry no meaning there.
bool isDirectionMark(char32_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C;
}

// Decodes to UTF-32, so a surrogate pair becomes one code point, and drops direction marks. The
// text and every locale symbol are then compared as mark-free code point strings.
std::u32string codePoints(const QString &text)
{
    std::u32string out;
    out.reserve(size_t(text.size()));
    for (const char32_t c : text.toUcs4()) {
        if (!isDirectionMark(c))
            out.push_back(c);
    }
    return out;
}

// What a locale writes in numbers, direction marks left out.
struct NumberSymbols {
    std::u32string point;
    std::u32string minus;
    std::u32string plus;
    std::u32string exponent;
    char32_t zero = U'0';

    // The decimal point falls back to '.', but minus, plus and exponent may stay empty; an empty
    // symbol never matches, because Reader::take refuses empty strings. The locale's zero is kept
    // only when it is a single code point; otherwise digit() recognises the ASCII digits alone.
    explicit NumberSymbols(const QLocale &locale)
        : point(codePoints(firstChar(locale.decimalPoint(), u'.')))
        , minus(codePoints(locale.negativeSign()))
        , plus(codePoints(locale.positiveSign()))
        , exponent(codePoints(locale.exponential()))
    {
        const std::u32string z = codePoints(locale.zeroDigit());
        if (z.size() == 1)
            zero = z.front();
    }

    // ASCII digits are tested first; any other code point counts as a digit only when it lies
    // within the ten code points starting at the locale's zero.
    int digit(char32_t c) const
    {
        if (c >= U'0' && c <= U'9')
            return int(c - U'0');
        if (c >= zero && c <= zero + 9)
            return int(c - zero);
        return -1;
    }
};

// A cursor over mark-free code points. It keeps references to the text and to the symbols, so both
// must outlive it. Each take either consumes a whole match and returns true, or leaves the
// position unchanged.
class Reader
{
public:
    Reader(const std::u32string &text, const NumberSymbols &symbols)
        : m_text(text)
        , m_symbols(symbols)
    {
    }

    bool atEnd() const { return m_pos == m_text.size(); }
    bool take(char32_t c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool take(const std::u32string &s)
    {
        if (s.empty() || m_text.compare(m_pos, s.size(), s) != 0)
            return false;
        m_pos += s.size();
        return true;
    }
    void skipBlanks()
    {
        while (take(U' ')) { }
    }
    // An optional sign; true when it was a minus.
    bool sign()
    {
        // An ASCII '-' or the locale's minus means negative. A plus of either kind is consumed
        // when present, and no sign at all counts as positive.
        if (take(U'-') || take(m_symbols.minus))
            return true;
        if (!take(U'+'))
            take(m_symbols.plus);
        return false;
    }
    // Appends each digit, ASCII or locale, as its ASCII equivalent so from_chars can read it;
    // returns true only when at least one digit was read.
    bool digits(std::string &out)
    {
        const size_t start = m_pos;
        while (!atEnd()) {
            const int d = m_symbols.digit(m_text[m_pos]);
            if (d < 0)
                break;
            out.push_back(char('0' + d));
            ++m_pos;
        }
        return m_pos != start;
    }

private:
    const std::u32string &m_text;
    const NumberSymbols &m_symbols;
    size_t m_pos = 0;
};

AmountParse parsePlain(const std::u32string &text, const NumberSymbols &symbols, double &value)
{
    Reader r(text, symbols);
    std::string ascii;
    ascii.reserve(text.size());

    r.skipBlanks();
    // from_chars takes no leading sign; it is applied at the end.
    const bool negative = r.sign();
    // Digits are required on both sides of the point, so ".5" and "5." are both Invalid.
    if (!r.digits(ascii))
        return AmountParse::Invalid;
    if (r.take(symbols.point)) {
        ascii.push_back('.');
        if (!r.digits(ascii))
            return AmountParse::Invalid;
    }
    bool negativeExponent = false;
    // The exponent marker may be 'E', 'e' or the locale's exponential string. Its minus is written
    // into the ASCII text, which from_chars accepts, and is also kept for the underflow case
    // below.
    if (r.take(U'E') || r.take(U'e') || r.take(symbols.exponent)) {
        ascii.push_back('e');
        negativeExponent = r.sign();
        if (negativeExponent)
            ascii.push_back('-');
        if (!r.digits(ascii))
            return AmountParse::Invalid;
    }
    // Only ASCII spaces count as blanks on either side; anything else left over makes the text
    // Invalid.
    r.skipBlanks();
    if (!r.atEnd())
        return AmountParse::Invalid;

    const char *first = ascii.data();
    const char *last = first + ascii.size();
    // Straight to the nearest double: going through the extended type would round twice and
    // could land one step off the double that the text was written from.
    double v = 0;
    const auto result = std::from_chars(first, last, v);
    // from_chars reports out of range for magnitudes that are too large and for those too small.
    // The extended type tells the two apart and holds the value for the checks below.
    if (result.ec == std::errc::result_out_of_range) {
        long double wide = 0;
        const auto widened = std::from_chars(first, last, wide);
        if (widened.ec == std::errc::result_out_of_range) {
            // Too small for the extended range is zero; too large is no number at all.
            if (!negativeExponent)
                return AmountParse::Invalid;
            wide = 0;
        } else if (widened.ec != std::errc() || widened.ptr != last) {
            return AmountParse::Invalid;
        }
        // Half a step above the largest double rounds to infinity.
        static const long double overflowAt = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
        // The largest double is 2^1024 - 2^971, and from 2^1024 - 2^970, half a step beyond it,
        // rounding would give infinity, so such values are Overflow. Smaller values, including
        // tiny ones, are cast to the nearest double, which may be subnormal or zero.
        if (std::fabs(wide) >= overflowAt)
            return AmountParse::Overflow;
        v = double(wide);
    } else if (result.ec != std::errc() || result.ptr != last) {
        return AmountParse::Invalid;
    }
    // The sign is applied only now, and `value` is written only on Ok, so Invalid and Overflow
    // leave the caller's value untouched.
    value = negative ? -v : v;
    return AmountParse::Ok;
}

} // namespace

AmountParse ParseAmount(const QString &text, double &value, const QLocale &locale, const QString &format)
{
    const NumberSymbols symbols(locale);
    const std::u32string points = codePoints(text);
    const AmountParse plain = parsePlain(points, symbols, value);
    // Ok and Overflow from the plain reading are final. Only plain text that fails is tried again
    // as grouped text, and only when a format is given.
    if (plain != AmountParse::Invalid || format.isEmpty())
        return plain;

    // The editor's own text: what FormatFloat wrote, read back without its thousands separators.
    const std::u32string group = codePoints(firstChar(locale.groupSeparator(), u','));
    // Text without the group separator cannot be the grouped form, so its plain failure stands.
    if (group.empty() || points.find(group) == std::u32string::npos)
        return AmountParse::Invalid;
    std::u32string stripped;
    stripped.reserve(points.size());
    // Removes every occurrence of the separator, wherever it sits; the formatting check below then
    // decides whether the separators were in the right places.
    for (size_t i = 0; i < points.size();) {
        if (points.compare(i, group.size(), group) == 0) {
            i += group.size();
        } else {
            stripped.push_back(points[i]);
            ++i;
        }
    }
    double v = 0;
    // Any result but Ok, Overflow included, makes the grouped reading Invalid.
    if (parsePlain(stripped, symbols, v) != AmountParse::Ok)
        return AmountParse::Invalid;
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == u' ')
        ++from;
    while (to > from && text[to - 1] == u' ')
        --to;
    // Compared with the original text, with only ASCII spaces trimmed. Under "###,##0.00",
    // "1,234.50" reads as 1234.5 and formats back identically, while "12,34.50" formats as
    // "1,234.50" and is refused. Locale digits, a locale minus or direction marks never match
    // here, since FormatFloat writes none of them.
    if (FormatFloat(format, v, locale) != QStringView(text).sliced(from, to - from))
        return AmountParse::Invalid;
    value = v;
    return AmountParse::Ok;
}

// A locale symbol is accepted only when it is a single code point once direction marks are
// dropped; the group separator and the locale's exponential string are not accepted. The symbols
// are rebuilt from the locale on every call.
bool IsAmountChar(char32_t c, const QLocale &locale)
{
    if (c == U'+' || c == U'-' || c == U'E' || c == U'e')
        return true;
    const NumberSymbols symbols(locale);
    if (symbols.digit(c) >= 0)
        return true;
    for (const std::u32string *s : {&symbols.point, &symbols.minus, &symbols.plus}) {
        if (s->size() == 1 && s->front() == c)
            return true;
    }
    return false;
}

bool IsAmountInput(const QString &typed, const QLocale &locale)
{
    const auto points = typed.toUcs4();
    // An empty string passes, since all_of holds over no elements.
    return std::all_of(points.begin(), points.end(), [&](char32_t c) { return IsAmountChar(c, locale); });
}

QString PlainNumber(double value, const QLocale &locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    // The shortest digits that read back as this very double.
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that read back, such as
    // "-1.2345e+03". The mantissa goes into `digits` without its sign or point, and the exponent
    // is read after the 'e', skipping a '+' that from_chars would not accept.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(r.ptr - buf));
    const bool negative = sci.front() == '-';
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    const QString point = firstChar(locale.decimalPoint(), u'.');
    QString out;
    out.reserve(32);
    if (negative)
        out += u'-';
    auto ascii = [&out](std::string_view s) {
        for (char c : s)
            out += QLatin1Char(c);
    };
    // Exponent form below 1E-5 and from 1E17 up: 1e-6 gives "1E-6" and 1.5e20 gives "1.5E20", with
    // no '+' in the exponent.
    if (exponent < -5 || exponent >= 17) {
        ascii(std::string_view(digits).substr(0, 1));
        if (digits.size() > 1) {
            out += point;
            ascii(std::string_view(digits).substr(1));
        }
        out += u'E';
        ascii(std::to_string(exponent));
    } else if (exponent < 0) {
        out += u'0';
        out += point;
        ascii(std::string(size_t(-exponent - 1), '0'));
        ascii(digits);
    } else {
        // When the digits end before the point they are padded with zeros, so 1e16 gives "1" and
        // sixteen zeros; otherwise the remaining digits follow the point. Zero arrives as digit
        // "0" with exponent 0 and gives "0", or "-0" for negative zero.
        const size_t intLen = size_t(exponent) + 1;
        if (digits.size() <= intLen) {
            ascii(digits);
            ascii(std::string(intLen - digits.size(), '0'));
        } else {
            ascii(std::string_view(digits).substr(0, intLen));
            out += point;
            ascii(std::string_view(digits).substr(intLen));
        }
    }
    return out;
}
