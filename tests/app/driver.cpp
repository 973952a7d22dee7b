// Loaded into the real tovmar binary with LD_PRELOAD by the start-up and exit tests. Nothing
// outside the process can click on the offscreen platform, so this plays the user from inside:
// it reports every message box and the main window's first show on standard output, answers the
// boxes with their first button and a file dialog with the name after "save=" in its action, and
// does what TOVMAR_TEST_ACTION asks once the main window is up.
#include "platform/db/handover.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    return text.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s);
}

bool fbclientLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("libfbclient");
}

// How many arenas glibc's malloc has made in this process, from the heaps its report lists.
int mallocArenas()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    if (!report)
        return -1;
    malloc_info(0, report);
    std::fclose(report);
    const int heaps = QByteArray(text, qsizetype(size)).count("<heap nr=");
    std::free(text);
    return heaps;
}

QString yesNo(bool yes)
{
    return yes ? u"yes"_s : u"no"_s;
}

// "Imprimir"; once the preview's run has ended ("Printer setup" becomes available) and no box is
// up over it, says what the preview offers, does `then` with it, closes it and clicks "Sair".
void preview(QWidget *window, const std::function<void(QWidget *)> &then)
{
    auto *waitForEnd = new QTimer(window);
    QObject::connect(waitForEnd, &QTimer::timeout, window, [waitForEnd, then] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != u"QRStandardPreview")
            return;
        auto offer = [modal](const QString &name) { return modal->findChild<QAction *>(name)->isEnabled(); };
        if (!offer(u"btnPrinterSetup"_s))
            return;
        waitForEnd->stop();
        say(u"preview|%1|print=%2|save=%3"_s.arg(modal->findChild<QLabel *>(u"lblProgress"_s)->text(),
                                                 yesNo(offer(u"btnPrint"_s)), yesNo(offer(u"btnSaveReport"_s))));
        then(modal);
        modal->close();
    });
    waitForEnd->start(10);
    window->findChild<QPushButton *>(u"btnImprimir"_s)->click();
    waitForEnd->stop();
    window->findChild<QPushButton *>(u"btnSair"_s)->click();
}

void act(QWidget *window)
{
    const QString action = qEnvironmentVariable("TOVMAR_TEST_ACTION");
    if (action == u"sair") {
        window->findChild<QPushButton *>(u"btnSair"_s)->click();
    } else if (action == u"close") {
        // As the window manager's close box does it.
        window->windowHandle()->close();
    } else if (action == u"session-end") {
        // What Qt does when the session manager announces the end of the session.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    } else if (action == u"gerar") {
        // "Gerar" for the preselected month, then the first column of every row the grid shows.
        window->findChild<QPushButton *>(u"btnGerar"_s)->click();
        const QAbstractItemModel *rows = window->findChild<QAbstractItemView *>(u"dbgDados"_s)->model();
        QStringList first;
        for (int r = 0; r < rows->rowCount(); ++r)
            first << rows->index(r, 0).data().toString();
        say(u"rows|"_s + first.join(u','));
        window->findChild<QPushButton *>(u"btnSair"_s)->click();
    } else if (action == u"imprimir") {
        // "Imprimir" opens the preview modally: once it is up, say which window it is and close
        // it; then "Sair".
        auto *waitForModal = new QTimer(window);
        QObject::connect(waitForModal, &QTimer::timeout, window, [waitForModal] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            waitForModal->stop();
            say(u"modal|%1"_s.arg(QString::fromUtf8(modal->metaObject()->className())));
            modal->close();
        });
        waitForModal->start(10);
        window->findChild<QPushButton *>(u"btnImprimir"_s)->click();
        waitForModal->stop();
        // The report ran on a thread of its own and the preview drew on others by now.
        say(u"malloc arenas|%1"_s.arg(mallocArenas()));
        window->findChild<QPushButton *>(u"btnSair"_s)->click();
    } else if (action == u"gerar-preview") {
        window->findChild<QPushButton *>(u"btnGerar"_s)->click();
        say(u"rows|%1"_s.arg(window->findChild<QAbstractItemView *>(u"dbgDados"_s)->model()->rowCount()));
        preview(window, [](QWidget *) {});
    } else if (action.startsWith(u"save=")) {
        // "Save Report" of the statement before any "Gerar"; the file dialog takes the name.
        preview(window, [](QWidget *shown) { shown->findChild<QAction *>(u"btnSaveReport"_s)->trigger(); });
    } else if (action.startsWith(u"screenshot=")) {
        const QRect frame = window->frameGeometry();
        const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        say(u"screenshot|%1|%2x%3"_s.arg(shot.save(action.mid(11)) ? u"saved"_s : u"failed"_s)
                .arg(shot.width())
                .arg(shot.height()));
        window->close();
    }
}

class Driver : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A call another thread handed over reaches this filter before its receiver takes it in;
        // what Qt's queue orders for the receiver holds here too.
        handover::receive(QThread::currentThread());
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                QTimer::singleShot(0, box, [box] { answer(box); });
            } else if (auto *dialog = qobject_cast<QFileDialog *>(watched)) {
                QTimer::singleShot(0, dialog, [dialog] {
                    say(u"file dialog|%1"_s.arg(dialog->windowTitle()));
                    dialog->selectFile(qEnvironmentVariable("TOVMAR_TEST_ACTION").section(u'=', 1));
                    // As its "Save" button does: QFileDialog's own accept, which keeps it protected.
                    static_cast<QDialog *>(dialog)->accept();
                });
            } else if (watched->objectName() == u"frmTovmar" && !m_shown) {
                m_shown = true;
                auto *window = static_cast<QWidget *>(watched);
                // After the show has finished and the window has been drawn.
                QTimer::singleShot(qEnvironmentVariableIsSet("TOVMAR_TEST_SETTLE") ? 500 : 0, window, [window] {
                    say(u"shown|%1|fbclient=%2|size=%3x%4"_s
                            .arg(window->windowTitle(), fbclientLoaded() ? u"yes"_s : u"no"_s)
                            .arg(window->width())
                            .arg(window->height()));
                    act(window);
                });
            }
        }
        return false;
    }

private:
    static void answer(QMessageBox *box)
    {
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(u'&');
        say(u"box|%1|%2|%3|%4"_s.arg(box->windowTitle())
                .arg(int(box->icon()))
                .arg(buttons.join(u','), oneLine(box->text())));
        box->buttons().constFirst()->click();
    }

    bool m_shown = false;
};

void install()
{
    qApp->installEventFilter(new Driver(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
