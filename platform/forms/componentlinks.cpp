#include "platform/forms/componentlinks.h"

#include "platform/db/component.h"

#include <QPointer>

#include <vector>

namespace {

struct PendingLink {
    QPointer<QObject> holder;
    QString path;
    std::function<void(QObject *)> assign;
};

// Only the GUI thread builds forms and data modules, so the list needs no lock.
std::vector<PendingLink> &pendingLinks()
{
    static std::vector<PendingLink> links;
    return links;
}

} // namespace

void LinkComponentPath(QObject *holder, const QString &path, std::function<void(QObject *)> assign)
{
    if (QObject *target = FindGlobalComponent(path)) {
        assign(target);
        return;
    }
    pendingLinks().push_back({holder, path, std::move(assign)});
}

void ResolvePendingLinks()
{
    auto &links = pendingLinks();
    // Assigning may create further links, so the resolved ones are taken out before any runs.
    std::vector<std::pair<std::function<void(QObject *)>, QObject *>> resolved;
    for (auto it = links.begin(); it != links.end();) {
        if (!it->holder) {
            it = links.erase(it);
        } else if (QObject *target = FindGlobalComponent(it->path)) {
            resolved.emplace_back(std::move(it->assign), target);
            it = links.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &[assign, target] : resolved)
        assign(target);
}

int PendingLinkCount()
{
    auto &links = pendingLinks();
    int count = 0;
    for (const PendingLink &link : links) {
        if (link.holder)
            ++count;
    }
    return count;
}
