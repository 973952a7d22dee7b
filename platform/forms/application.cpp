#include "platform/forms/application.h"

#include "platform/db/component.h"
#include "platform/forms/componentlinks.h"
#include "platform/forms/form.h"
#include "platform/db/sysutils.h"

#include <QFile>
#include <QThreadPool>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QThread>
#include <QWidget>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

TApplication *Application = nullptr;
int ExitCode = 0;

namespace {

struct ThrowSite {
    QString module;
    quintptr offset = 0;
};

// Where the error that nobody caught was raised. Nothing has been unwound when the terminate
// handler runs, so the frame right below the C++ runtime's throw routine is the raising code.
ThrowSite findThrowSite()
{
    void *frames[128];
    const int count = backtrace(frames, 128);
    int site = -1;
    // Looked up one byte back: a call that never returns may be the last instruction of its
    // function, and its return address then lies just past the function's symbol.
    auto symbolAt = [](void *frame, Dl_info &info) { return dladdr(static_cast<char *>(frame) - 1, &info); };
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (symbolAt(frames[i], info) && info.dli_sname
            && (std::strstr(info.dli_sname, "__cxa_throw") || std::strstr(info.dli_sname, "__cxa_rethrow")))
            site = i + 1;
    }
    ThrowSite result;
    if (site > 0 && site < count) {
        Dl_info info;
        if (symbolAt(frames[site], info)) {
            // The program file itself may come without a name; it is then the one running.
            if (info.dli_fname && *info.dli_fname)
                result.module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
            result.offset = quintptr(frames[site]) - quintptr(info.dli_fbase);
        }
    }
    if (result.module.isEmpty())
        result.module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return result;
}

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && text ? text.get() : name);
}

std::terminate_handler previousTerminateHandler = nullptr;

} // namespace

void TApplication::Create(int &argc, char **argv)
{
    new TApplication(argc, argv);
    previousTerminateHandler = std::set_terminate(&TApplication::onUncaughtException);
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_title(TitleFromFileName(QCoreApplication::applicationFilePath()))
{
    Application = this;
    InstallDesignFontSubstitutes();
    // The main window's closing ends the run, not the last window's: the settings dialog and the
    // report form are hidden windows that live on.
    setQuitOnLastWindowClosed(false);
    setDesktopFileName(QFileInfo(QCoreApplication::applicationFilePath()).baseName());
#ifndef QT_NO_SESSIONMANAGER
    // Log-off or shutdown: the program keeps nothing between runs, so it agrees without asking.
    // When the session really ends, Qt sends the quit event and Run returns as after a close.
    connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager &) {});
    connect(this, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); });
#endif
}

TApplication::~TApplication()
{
    FreeOwnedObjects();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    const QString iconPath = u":/MAINICON"_s;
    if (QFile::exists(iconPath))
        setWindowIcon(QIcon(iconPath));
}

void TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    exec();
}

void TApplication::Terminate()
{
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

QString TApplication::TitleFromFileName(const QString &filePath)
{
    QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // On Windows the program file was "Tovmar.exe"; here program files are lower case by
    // custom, so the first letter is raised as well to keep the title the program is known by.
    return name.left(1).toUpper() + name.mid(1).toLower();
}

std::vector<QObject *> TApplication::Components() const
{
    std::vector<QObject *> objects;
    objects.reserve(m_owned.size());
    for (const Owned &owned : m_owned)
        objects.push_back(owned.object);
    return objects;
}

void TApplication::adopt(QObject *object, std::function<void()> free)
{
    bool registered = false;
    const QString name = object->objectName();
    if (!name.isEmpty() && FindGlobalRoot(name) != object) {
        RegisterGlobalRoot(object);
        registered = true;
    }
    m_owned.push_back({object, std::move(free), registered});
    if (!m_mainForm) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->isWindow()) {
            m_mainForm = widget;
            // The main window's window exists from its creation on, hidden until Run shows it.
            (void)widget->winId();
        }
    }
    ResolvePendingLinks();
}

void TApplication::FreeOwnedObjects()
{
    while (!m_owned.empty()) {
        Owned owned = std::move(m_owned.back());
        m_owned.pop_back();
        if (owned.registeredRoot)
            UnregisterGlobalRoot(owned.object);
        owned.free();
    }
    // Work still running in the global pool (a page of a closed preview being drawn) uses fonts
    // and the paint engine: it ends here, while they are still there. Qt would wait for it only
    // after the GUI part of the application is gone, and not at all when the program ends from
    // inside a handler.
    QThreadPool::globalInstance()->waitForDone();
}

void TApplication::HandleException(QObject *)
{
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return;
    // Like a cancel-mode message: whoever holds the mouse or has a list dropped down lets go
    // before the box takes over.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // A silent abort ends what was running and shows nothing.
    } catch (const Exception &e) {
        ShowException(e);
    } catch (const std::bad_alloc &) {
        ShowException(Exception(u"Out of memory"_s));
    } catch (const std::exception &e) {
        ShowException(Exception(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        ShowException(Exception(demangled(abi::__cxa_current_exception_type()->name())));
    }
}

QString TApplication::ErrorBoxText(const QString &message)
{
    // The comparison is by character code: letters and digits get the full stop; ".", "!", ")"
    // or a blank at the end keep the text as it is.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void TApplication::ShowException(const Exception &e)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    QWidget *owner = QApplication::activeWindow();
    if (!owner)
        owner = m_mainForm;
    QMessageBox box(QMessageBox::Critical, m_title, ErrorBoxText(e.message()), QMessageBox::Ok, owner);
    box.setObjectName(u"ErrorBox"_s);
    // A database message may well contain "<"; it is never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (focus) {
        if (!focus->isActiveWindow())
            focus->activateWindow();
        focus->setFocus();
    }
}

QString TApplication::StartupFailureText(const QString &className, const QString &module, quintptr offset,
                                         const QString &message)
{
    QString text = u"Exception %1 in module %2 at %3.\n"_s.arg(
        className, module, QString::number(offset, 16).toUpper().rightJustified(8, u'0'));
    text += message;
    if (!message.isEmpty() && !message.endsWith(u'.'))
        text += u'.';
    text += u'\n';
    return text;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    // The last resort: handlers run their bodies through HandleExceptions, so an error should
    // not get this far; if one does, it is shown here and the loop goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(receiver);
        return false;
    }
}

void TApplication::onUncaughtException()
{
    static bool entered = false;
    if (!entered && Application && std::current_exception()) {
        entered = true;
        Application->startupFailed();
    }
    if (previousTerminateHandler)
        previousTerminateHandler();
    std::abort();
}

void TApplication::startupFailed()
{
    const ThrowSite site = findThrowSite();
    QString className;
    QString message;
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const Exception &e) {
        className = QString::fromLatin1(e.className());
        message = e.message();
    } catch (const std::exception &e) {
        className = demangled(typeid(e).name());
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        className = demangled(abi::__cxa_current_exception_type()->name());
    }

    // The object being built when the error came keeps no global; its memory stays ours.
    if (m_creating.memory) {
        m_creating.resetGlobal();
        m_abandoned.push_back(m_creating.memory);
        m_creating = {};
    }

    QMessageBox box(QMessageBox::Critical, u"Application Error"_s,
                    StartupFailureText(className, site.module, site.offset, message), QMessageBox::Ok);
    box.setObjectName(u"ApplicationErrorBox"_s);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    FreeOwnedObjects();
    std::exit(1);
}

[[noreturn]] void Halt(int exitCode)
{
    ExitCode = exitCode;
    Halt();
}

[[noreturn]] void Halt()
{
    if (Application) {
        Application->FreeOwnedObjects();
        // From inside a handler the loop's frames are still below us and are never returned
        // to; the application object is then left to the process's end instead of being
        // destroyed under them.
        if (QThread::currentThread()->loopLevel() == 0)
            delete Application;
    }
    std::exit(ExitCode);
}
