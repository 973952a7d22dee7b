#include "sysutils.h"

#include "component.h"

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
