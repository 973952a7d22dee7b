#include "amount.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Pattern {
    int minInt = 1;
    bool grouping = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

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

QString firstChar(const QString &s, QChar fallback)
{
    return s.isEmpty() ? QString(fallback) : s;
}

} // namespace

QString FormatFloat(const QString &pattern, long double value, const QLocale &locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const Pattern p = parsePattern(pattern);

    // 18 significant digits, rounded to nearest: that is all an extended value holds reliably,
    // and it keeps 0.125 at .125 instead of the binary neighbour's digits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", value);
    const bool negative = buf[0] == '-';
    const char *s = buf + (negative ? 1 : 0);
    std::string digits;
    digits.reserve(18);
    digits.push_back(s[0]);
    const char *q = s + 2; // past "d."
    while (*q >= '0' && *q <= '9')
        digits.push_back(*q++);
    int exponent = 0;
    if (*q == 'e' || *q == 'E')
        exponent = std::atoi(q + 1);

    std::string intPart;
    std::string fracPart;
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
    bool roundUp = fracPart.size() > dec && fracPart[dec] >= '5';
    if (fracPart.size() > dec)
        fracPart.resize(dec);
    fracPart.append(dec - fracPart.size(), '0');
    if (roundUp) {
        int i = int(fracPart.size()) - 1;
        for (; i >= 0; --i) {
            if (fracPart[size_t(i)] == '9') {
                fracPart[size_t(i)] = '0';
            } else {
                ++fracPart[size_t(i)];
                break;
            }
        }
        if (i < 0) {
            int j = int(intPart.size()) - 1;
            for (; j >= 0; --j) {
                if (intPart[size_t(j)] == '9') {
                    intPart[size_t(j)] = '0';
                } else {
                    ++intPart[size_t(j)];
                    break;
                }
            }
            if (j < 0)
                intPart.insert(intPart.begin(), '1');
        }
    }
    while (fracPart.size() > size_t(p.minDecimals) && fracPart.back() == '0')
        fracPart.pop_back();

    size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string() : intPart.substr(firstNonZero);
    if (int(intPart.size()) < p.minInt)
        intPart.insert(0, size_t(p.minInt) - intPart.size(), '0');

    const bool isZero = intPart.find_first_not_of('0') == std::string::npos
        && fracPart.find_first_not_of('0') == std::string::npos;

    const QString group = firstChar(locale.groupSeparator(), u',');
    const QString point = firstChar(locale.decimalPoint(), u'.');

    QString out;
    out.reserve(int(intPart.size() + intPart.size() / 3 + fracPart.size() + 3));
    if (negative && !isZero)
        out += u'-';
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

AmountParse ParseAmount(const QString &text, double &value, const QLocale &locale)
{
    const QString point = firstChar(locale.decimalPoint(), u'.');
    std::string ascii;
    ascii.reserve(size_t(text.size()));

    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isBlank = [](QChar c) { return c == u' '; };
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };

    while (i < n && isBlank(text[i]))
        ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ascii.push_back(char(text[i++].unicode()));
    qsizetype start = i;
    while (i < n && isDigit(text[i]))
        ascii.push_back(char(text[i++].unicode()));
    if (i == start)
        return AmountParse::Invalid;
    if (i < n && text.mid(i, point.size()) == point) {
        i += point.size();
        ascii.push_back('.');
        start = i;
        while (i < n && isDigit(text[i]))
            ascii.push_back(char(text[i++].unicode()));
        if (i == start)
            return AmountParse::Invalid;
    }
    bool negativeExponent = false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ascii.push_back(char(text[i++].unicode()));
        }
        start = i;
        while (i < n && isDigit(text[i]))
            ascii.push_back(char(text[i++].unicode()));
        if (i == start)
            return AmountParse::Invalid;
    }
    while (i < n && isBlank(text[i]))
        ++i;
    if (i != n)
        return AmountParse::Invalid;

    // from_chars reads a leading '+' as garbage; the sign is applied by hand.
    bool negative = false;
    const char *first = ascii.data();
    const char *last = ascii.data() + ascii.size();
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    long double v = 0;
    const auto result = std::from_chars(first, last, v);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for the extended range is zero; too large is no number at all.
        if (!negativeExponent)
            return AmountParse::Invalid;
        v = 0;
    } else if (result.ec != std::errc() || result.ptr != last) {
        return AmountParse::Invalid;
    }
    if (std::fabs(v) > static_cast<long double>(DBL_MAX))
        return AmountParse::Overflow;
    value = double(negative ? -v : v);
    return AmountParse::Ok;
}

bool IsAmountChar(QChar c, const QLocale &locale)
{
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'E' || c == u'e')
        return true;
    const QString point = locale.decimalPoint();
    return !point.isEmpty() && c == point[0];
}

QString PlainNumber(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}
