/*
 * Provides small helpers shared by the database layer: exceptions carrying a message, a thrower
 * that prefixes a component's name, "%s" message formatting, strict integer and date conversion,
 * and single-quote quoting.
 */
#include "platform/db/sysutils.h"

#include "platform/db/component.h"

#include <QDate>
#include <QStringList>

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_utf8.constData();
}

EAbort::EAbort()
    : Exception(QStringLiteral("Operation aborted"))
{
}

void DatabaseError(const QString &message, const TComponent *component)
{
    // A component with a non-empty name gives "Name: message"; otherwise the message is thrown as
    // is.
    if (component && !component->Name().isEmpty())
        throw EDatabaseError(component->Name() + QStringLiteral(": ") + message);
    throw EDatabaseError(message);
}

QString Format(const QString &pattern, const QStringList &args)
{
    // "%s" placeholders are filled in order; the arguments are never scanned for placeholders
    // themselves, so a value holding "%s" cannot disturb the message.
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            // Placeholders beyond the supplied arguments become empty: "%s of %s" with one
            // argument "a" gives "a of ". Any extra arguments are ignored.
            if (next < args.size())
                out += args[next];
            ++next;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

int StrToInt(const QString &text)
{
    bool ok = false;
    // Surrounding whitespace is allowed, and only decimal digits are accepted: " 42 " gives 42,
    // while "0x10" throws.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid integer value"), {text}));
    return value;
}

QDate EncodeDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    // The range check rules out years QDate would accept but which fall outside 1 to 9999, such as
    // negative years.
    if (year < 1 || year > 9999 || !date.isValid())
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return date;
}

QString QuotedStr(const QString &text)
{
    QString out = text;
    // Embedded quotes are doubled, so it's becomes 'it''s'.
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}
