#pragma once

#include <QString>
#include <QByteArray>

#include <exception>

class TComponent;

// Every failure of the program is one of these. The message is what the error box shows;
// className() is what the start-up failure box names.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const { return m_message; }
    virtual const char *className() const { return "Exception"; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

#define TOVMAR_EXCEPTION_CLASS(Name, Base)                                                                             \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        const char *className() const override { return #Name; }                                                       \
    };

// A silent failure: it ends what is running and the error box shows nothing.
class EAbort : public Exception
{
public:
    EAbort();
    const char *className() const override { return "EAbort"; }
};

TOVMAR_EXCEPTION_CLASS(EConvertError, Exception)
TOVMAR_EXCEPTION_CLASS(EDatabaseError, Exception)
TOVMAR_EXCEPTION_CLASS(EInvalidOperation, Exception)
TOVMAR_EXCEPTION_CLASS(EOverflow, Exception)

// Raises EDatabaseError; when a named component is given, its name and ": " lead the message,
// as every message the dataset framework raises about one of its components does.
[[noreturn]] void DatabaseError(const QString &message, const TComponent *component = nullptr);

// QString::arg in the order of the placeholders, for the framework's "%s" message texts.
QString Format(const QString &pattern, const QStringList &args);

class QDate;

// The run-time routines the handlers use, with the framework's messages.
// A decimal integer, blanks around it allowed; EConvertError "'%s' is not a valid integer value".
int StrToInt(const QString &text);
// The Gregorian date; EConvertError "Invalid argument to date encode" outside 1..9999, 1..12, 1..31.
QDate EncodeDate(int year, int month, int day);
// `text` as an SQL string literal: in single quotes, every quote inside doubled.
QString QuotedStr(const QString &text);
