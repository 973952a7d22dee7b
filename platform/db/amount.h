#pragma once

#include <QLocale>
#include <QString>

// The one place that turns amounts into text and text into amounts. The grid, the report and
// every printed total go through FormatFloat, so they always agree to the cent.

// Formats with a numeric pattern made of '#', '0', ',' and '.': '0's before the point give the
// minimum integer digits, ',' turns on thousands grouping, the digits after '.' fix the decimals.
// The value is first taken to 18 significant digits, then rounded half away from zero at the
// last decimal shown; a value that rounds to zero shows no sign. Separators come from `locale`.
QString FormatFloat(const QString &pattern, long double value, const QLocale &locale = QLocale());

// The amount display format of the report rows.
inline const QString &AmountFormat()
{
    static const QString format = QStringLiteral("###,##0.00");
    return format;
}
inline QString FormatAmount(long double value, const QLocale &locale = QLocale())
{
    return FormatFloat(AmountFormat(), value, locale);
}

enum class AmountParse { Ok, Invalid, Overflow };

// Reads a plain number: blanks, optional sign, digits, optionally the locale's decimal separator
// and digits, optionally an exponent, blanks. No thousands separator, no currency sign.
// Besides "+", "-", "E", "e" and the digits 0-9, the locale's own signs, exponent and digits are
// read, so text written by the locale's conventions (a minus of U+2212, Arabic-Indic digits) goes
// in as typed; the invisible direction marks such locales put around a sign are passed over.
// With a `format`, a text exactly as FormatFloat writes it with that format is read too: the
// grid's editor opens on that text, thousands separators and all, so it must go back unchanged
// (to the decimals the format shows). A thousands separator anywhere else is refused.
// Overflow is a value that rounds beyond a double but lies within the extended range; beyond
// that it is Invalid; below the extended range it is 0.
AmountParse ParseAmount(const QString &text, double &value, const QLocale &locale = QLocale(),
                        const QString &format = QString());

// True when the code point `c` may be typed into an amount cell under `locale`: the digits (0-9
// and the locale's own), "+", "-", "E", "e", the locale's own signs and the decimal separator.
bool IsAmountChar(char32_t c, const QLocale &locale = QLocale());
// True when every character of `typed` may be typed into an amount cell under `locale`.
bool IsAmountInput(const QString &typed, const QLocale &locale = QLocale());

// An amount as text that ParseAmount reads back to the very same double under the same locale:
// the fewest significant digits that do so (at most 17), ASCII digits and "-" as FormatFloat
// writes them, the locale's decimal separator, no thousands separator; an exponent "E" only below
// 1E-5 and from 1E17 up. Not-a-number and the infinities come out as "NAN", "INF" and "-INF",
// which are no amounts.
QString PlainNumber(double value, const QLocale &locale = QLocale());
