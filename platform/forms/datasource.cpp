#include "platform/forms/datasource.h"

#include "platform/forms/componentlinks.h"
#include "platform/db/handover.h"

#include <QScopedValueRollback>
#include <QThread>

#include <algorithm>

TDataSource::TDataSource(QObject *parent, const QString &name)
    : TComponent(nullptr, name)
{
    setParent(parent);
}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->removeDataLink(this);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet) {
        disconnect(m_destroyedConnection);
        m_dataSet->removeDataLink(this);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->addDataLink(this);
        m_destroyedConnection = connect(m_dataSet, &QObject::destroyed, this, &TDataSource::dataSetDestroyed);
    }
    dataEvent({TDataChange::ActiveChanged, -1});
}

void TDataSource::setDataSetPath(const QString &path)
{
    LinkComponentPath(this, path, [this](QObject *target) { setDataSet(qobject_cast<TDataSet *>(target)); });
}

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

bool TDataSource::Edit()
{
    if (!m_dataSet || !m_dataSet->Active())
        return false;
    if (m_autoEdit && m_dataSet->State() == TDataSetState::dsBrowse)
        m_dataSet->Edit();
    return m_dataSet->State() == TDataSetState::dsEdit || m_dataSet->State() == TDataSetState::dsInsert;
}

void TDataSource::addClient(TDataLink *client)
{
    const std::lock_guard lock(m_clientsLock);
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void TDataSource::removeClient(TDataLink *client)
{
    const std::lock_guard lock(m_clientsLock);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void TDataSource::dataEvent(const TDataChange &change)
{
    // Every change of the dataset reaches the controls through here. A report previewed on its
    // worker thread moves the current row from there; the controls are widgets, so they learn
    // of each move on their own thread, in order, once the worker has made it.
    if (QThread::currentThread() != thread()) {
        handover::post(this, [this, change] {
            const QScopedValueRollback relaying(m_relaying, true);
            dispatch(change);
        });
        return;
    }
    dispatch(change);
}

bool TDataSource::event(QEvent *event)
{
    return handover::deliver(event) || TComponent::event(event);
}

std::vector<TDataLink *> TDataSource::clients() const
{
    const std::lock_guard lock(m_clientsLock);
    return m_clients;
}

void TDataSource::dispatch(const TDataChange &change)
{
    for (TDataLink *client : clients())
        client->dataEvent(change);
}

void TDataSource::updateData()
{
    for (TDataLink *client : clients())
        client->updateData();
}

void TDataSource::dataSetDestroyed()
{
    // The dataset is gone (its data module was freed first); nothing may reach it any more.
    m_dataSet = nullptr;
    dataEvent({TDataChange::ActiveChanged, -1});
}
