#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// The first of `items` (pointers, plain or owning) whose `name` (a member function or any
// callable) is `wanted` without regard to letter case; null when none is.
template <class Items, class Name>
auto findByName(const Items &items, const QString &wanted, Name name) -> decltype(&*items.front())
{
    for (const auto &item : items) {
        if (std::invoke(name, *item).compare(wanted, Qt::CaseInsensitive) == 0)
            return &*item;
    }
    return nullptr;
}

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
    TComponent *Owner() const { return m_owner; }

    // Components owned by this one, in creation order.
    const std::vector<TComponent *> &Components() const { return m_components; }
    // The owned component of that name, letter case ignored; nullptr when there is none.
    TComponent *FindComponent(const QString &name) const;

private:
    TComponent *m_owner = nullptr;
    std::vector<TComponent *> m_components;
};

// The forms and data modules that exist, for component paths such as "dmdCadastro.cdsTovmar".
// An object is registered from the start of its construction until it is freed.
void RegisterGlobalRoot(QObject *root);
void UnregisterGlobalRoot(QObject *root);
// The root of that name (letter case ignored), or nullptr.
QObject *FindGlobalRoot(const QString &name);
// Resolves "root.component": the root, then its descendant of that object name (case ignored).
// nullptr when either part does not exist yet.
QObject *FindGlobalComponent(const QString &path);
