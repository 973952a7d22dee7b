#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace testsupport {

// Calls back for every paint event of the widgets it is installed on.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(std::function<void()> painted)
        : m_painted(std::move(painted))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

} // namespace testsupport
