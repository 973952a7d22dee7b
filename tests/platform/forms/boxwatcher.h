#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <vector>

// Answers every modal message box that comes up while it lives, with the box's first button,
// and remembers what each box showed.
class BoxWatcher : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        Qt::TextFormat format;
        Qt::WindowModality modality;
    };

    BoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
        m_timer.start(5);
    }

    std::vector<Seen> seen;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(u'&');
        seen.push_back(
            {box->windowTitle(), box->text(), box->icon(), buttons, box->textFormat(), box->windowModality()});
        box->buttons().constFirst()->click();
    }

    QTimer m_timer;
};
