/*
 * Keeps two ownership structures side by side: each TComponent is a Qt child of its owner and also
 * an entry in the owner's list, kept in creation order. The destructor empties that list from the
 * back. A global list guarded by a standard mutex records root objects so they can be found by
 * name. FindGlobalComponent resolves "root.name" by finding the root and then searching its Qt
 * object tree.
 */
#include "platform/db/component.h"

#include <algorithm>
#include <mutex>

TComponent::TComponent(TComponent *owner, const QString &name)
    : m_owner(owner)
{
    setObjectName(name);
    if (owner) {
        setParent(owner);
        owner->m_components.push_back(this);
    }
}

TComponent::~TComponent()
{
    // Last created first: a dataset goes before what it reads from.
    while (!m_components.empty()) {
        TComponent *child = m_components.back();
        m_components.pop_back();
        // The child's owner is cleared first, so the child's destructor does not search the list
        // being emptied. Deleting the child also removes it from this object's Qt children, so
        // QObject's own tear-down does not free it a second time.
        child->m_owner = nullptr;
        delete child;
    }
    // A component freed on its own removes itself from its owner's list here.
    if (m_owner) {
        auto &siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent *TComponent::FindComponent(const QString &name) const
{
    // Only direct components are searched, not their components.
    return findByName(m_components, name, &TComponent::Name);
}

namespace {
// A standard mutex: the race checker sees its hand-overs, not those of a Qt one.
std::mutex &rootsMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<QObject *> &roots()
{
    static std::vector<QObject *> list;
    return list;
}
} // namespace

void RegisterGlobalRoot(QObject *root)
{
    const std::lock_guard<std::mutex> lock(rootsMutex());
    roots().push_back(root);
}

void UnregisterGlobalRoot(QObject *root)
{
    const std::lock_guard<std::mutex> lock(rootsMutex());
    auto &list = roots();
    list.erase(std::remove(list.begin(), list.end(), root), list.end());
}

QObject *FindGlobalRoot(const QString &name)
{
    const std::lock_guard<std::mutex> lock(rootsMutex());
    for (QObject *o : roots()) {
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return o;
    }
    return nullptr;
}

static QObject *findDescendant(QObject *parent, const QString &name)
{
    // A match among the direct children wins over any deeper one; below that level the search goes
    // depth-first, child by child.
    for (QObject *child : parent->children()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    for (QObject *child : parent->children()) {
        if (QObject *found = findDescendant(child, name))
            return found;
    }
    return nullptr;
}

QObject *FindGlobalComponent(const QString &path)
{
    // Only the first dot splits the path: "a.b.c" looks in root "a" for a single object named
    // "b.c".
    const qsizetype dot = path.indexOf(u'.');
    if (dot < 0)
        return FindGlobalRoot(path);
    QObject *root = FindGlobalRoot(path.left(dot));
    if (!root)
        return nullptr;
    return findDescendant(root, path.mid(dot + 1));
}
