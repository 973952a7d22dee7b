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
// Overflow is a value beyond a double but within the extended range; beyond that it is Invalid.
AmountParse ParseAmount(const QString &text, double &value, const QLocale &locale = QLocale());

// True when `c` may be typed into an amount cell under `locale`.
bool IsAmountChar(QChar c, const QLocale &locale = QLocale());

// An amount as text that ParseAmount reads back to the same double: up to 15 significant
// digits, the locale's decimal separator, no thousands separator.
QString PlainNumber(double value, const QLocale &locale = QLocale());
