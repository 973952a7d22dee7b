#pragma once

#include "platform/db/db.h"

#include <QPointer>

#include <mutex>
#include <vector>

// The link between data-aware controls and a dataset. Controls register as clients and hear of
// every change of the dataset through this one door; the dataset itself may be named by a
// component path ("dmdCadastro.cdsTovmar") before the object holding it exists.
class TDataSource : public TComponent, private TDataLink
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr, const QString &name = QString());
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    // Binds to the dataset at `path` now or as soon as its object has been built.
    void setDataSetPath(const QString &path);

    // Typing into a control puts the row into editing (or starts a new row in an empty table).
    bool AutoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    TDataSetState State() const;

    // Whether the change being told now was made on another thread (a report walking the rows
    // on its worker) and reaches the controls only after the fact: the dataset may have moved
    // on since, so a control takes the row from the change and leaves the dataset alone.
    bool relaying() const { return m_relaying; }

    // The first change a control makes to the current row: with AutoEdit, a row being browsed
    // goes into editing (in a table without rows a new row starts). Whether the row can now be
    // changed.
    bool Edit();

    // Controls showing the dataset. They are told of every change, and of a change of dataset
    // as ActiveChanged.
    void addClient(TDataLink *client);
    void removeClient(TDataLink *client);

protected:
    bool event(QEvent *event) override;

private:
    void dataEvent(const TDataChange &change) override;
    void dispatch(const TDataChange &change);
    void updateData() override;
    void dataSetDestroyed();
    // A copy: a client may remove itself while it is told.
    std::vector<TDataLink *> clients() const;

    QPointer<TDataSet> m_dataSet;
    bool m_autoEdit = true;
    bool m_relaying = false;
    // Guarded: the dataset asks the clients for what they still hold on whichever thread ends
    // an edit, while the GUI thread adds and removes them.
    mutable std::mutex m_clientsLock;
    std::vector<TDataLink *> m_clients;
    QMetaObject::Connection m_destroyedConnection;
};
