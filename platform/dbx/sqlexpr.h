#pragma once

#include "platform/db/db.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TSQLDataSet;

// A connection to a Firebird database through the Firebird client library, which is loaded
// with dlopen on the first connect and never before.
class TSQLConnection : public TComponent
{
    Q_OBJECT
public:
    explicit TSQLConnection(TComponent *owner = nullptr, const QString &name = QString());
    ~TSQLConnection() override;

    // Library and entry point of the client; their names appear in the load failure messages.
    QString DriverName;
    QString GetDriverFunc;
    QString LibraryName;
    QString VendorLib;
    bool LoginPrompt = true;
    bool KeepConnection = true;
    bool SQLHourGlass = true;
    // Runs before every attempt to connect; an exception from it ends the attempt.
    std::function<void()> BeforeConnect;

    // Lines "name=value"; names are matched without regard to letter case.
    QStringList Params;
    QString paramValue(const QString &name) const;
    void setParamValue(const QString &name, const QString &value);

    bool Connected() const;
    void setConnected(bool connected);

    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // How long attaching may wait for a server to answer before the client gives up with its
    // own message (seconds; 0: no limit). Not one of the designed parameters: a server that takes
    // the connection and then never answers would otherwise hold the program indefinitely.
    int connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }

    // How many times the client library has been loaded in this process (0 or 1).
    static int libraryLoads();

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    friend class TSQLDataSet;
    void connect();
    void disconnect() noexcept;
    void reattach();

    std::unique_ptr<Impl> m_impl;
    int m_connectTimeout = 15;
};

// A forward-only query. Its field objects are bound to the result's columns by name.
class TSQLDataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TSQLDataSet(TComponent *owner = nullptr, const QString &name = QString());
    ~TSQLDataSet() override;

    TSQLConnection *SQLConnection() const { return m_connection; }
    // The connection keeps a list of its datasets so that closing or freeing it closes them.
    void setSQLConnection(TSQLConnection *connection);

    const QString &CommandText() const { return m_commandText; }
    // A new text closes the query and rebuilds the parameter list from the text's ":" markers;
    // the same text keeps the parameters and their values.
    void setCommandText(const QString &text);

    TParams &Params() { return m_params; }
    const TParams &Params() const { return m_params; }
    TParam &ParamByName(const QString &name) { return m_params.ParamByName(name, this); }

    int RecordCount() const override;
    bool hasCurrentRecord() const override;
    bool fieldIsNull(const TField *field) const override;
    QString fieldText(const TField *field) const override;
    double fieldDouble(const TField *field) const override;
    void fieldTextUtf8(const TField *field, std::string &out) const override;

    struct Impl;

protected:
    std::vector<TFieldDef> InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;

private:
    friend class TSQLConnection;
    friend struct TSQLConnection::Impl;
    // Prepares, checks and runs the statement; nullopt when the attachment turned out to describe
    // a procedure otherwise than the database now defines it, or failed as such an outdated view
    // of a procedure can make it fail, which only an attachment that has been used before can do.
    std::optional<std::vector<TFieldDef>> openStatement(bool attachmentUsedBefore);

    TSQLConnection *m_connection = nullptr;
    QString m_commandText;
    TParams m_params;
    std::unique_ptr<Impl> m_impl;
};
