#pragma once

#include "tests/support/deadlines.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ChildOptions {
    QByteArray input; // the child's standard input, which ends after it
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    int deadline = LongWait; // milliseconds, after which the child is killed
};

struct ChildResult {
    QString failure;   // why the child did not start or did not end by itself; empty if it did
    int exitCode = -1; // -1 when it ended on a signal
    QByteArray output; // standard output
    QByteArray errors; // standard error
    bool succeeded() const { return failure.isEmpty() && exitCode == 0; }
    // What to show when it did not.
    QString report() const;
};

// Runs `program` (found on PATH when it has no slash) to its end. Every test starts its child
// processes here, with posix_spawn: QProcess starts them in the test's own address space, after
// which ThreadSanitizer takes the test for a forked child and stops watching it.
ChildResult runChild(const QString &program, const QStringList &arguments, const ChildOptions &options = {});

} // namespace testsupport
