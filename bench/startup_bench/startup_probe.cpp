// Preloaded into both programs of the start-up bench: ends the process the moment a top-level
// window is first exposed, so that the run time is the time to the first window on screen.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdlib>

namespace {

class FirstExpose : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            if (auto *window = qobject_cast<QWindow *>(watched); window && window->isExposed())
                std::_Exit(0);
        }
        return false;
    }
};

void install()
{
    qApp->installEventFilter(new FirstExpose(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
