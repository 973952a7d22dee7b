#pragma once

#include <QString>

#include <functional>

class QObject;

// Links between objects by component path ("dmdCadastro.cdsTovmar"): the name of a form or
// data module, a full stop and the name of one of its components. A path whose object does not
// exist yet stays pending and is tried again each time a long-lived object has been built, so
// the creation order decides when each link is made.

// Hands `assign` the component at `path` at once when it exists, else once it does. The link
// is dropped when `holder` is destroyed first.
void LinkComponentPath(QObject *holder, const QString &path, std::function<void(QObject *)> assign);

// Tries every pending link again.
void ResolvePendingLinks();

// Links still waiting for their object.
int PendingLinkCount();
