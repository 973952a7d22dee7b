#pragma once

#include <QObject>
#include <QString>

#include <vector>

// A named, owned part of a form or data module. Owners free their components last created
// first, which is the order the data module's tear-down depends on (the client dataset before
// the provider before the query before the connection).
class TComponent : public QObject
{
    Q_OBJECT
public:
    explicit TComponent(TComponent *owner = nullptr, const QString &name = QString());
    ~TComponent() override;

    QString Name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }
    TComponent *Owner() const { return m_owner; }

    // Components owned by this one, in creation order.
    const std::vector<TComponent *> &Components() const { return m_components; }
    // The owned component of that name, letter case ignored; nullptr when there is none.
    TComponent *FindComponent(const QString &name) const;

private:
    TComponent *m_owner = nullptr;
    std::vector<TComponent *> m_components;
};
