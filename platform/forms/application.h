#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

class Exception;
class QWidget;

// The application object: it creates the program's long-lived objects in a fixed order, owns
// them, runs the message loop and is the default handler of every error that escapes an event
// handler. There is one, reached through `Application`.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    // Makes the application object before the program body does anything else. It also takes
    // over the handling of an error that nothing catches (the "Application Error" box, exit 1).
    static void Create(int &argc, char **argv);

    TApplication(int &argc, char **argv);
    ~TApplication() override;

    void Initialize();

    // Creates one of the long-lived objects. The global refers to the object from the start of
    // its construction (so code that runs while it is built finds it) and goes back to null when
    // the construction fails; the error is passed on. The first top-level window created becomes
    // the main window. Pending component paths are tried again once the object is built.
    template <class T>
    void CreateForm(T *&reference);

    // Shows the main window and runs the message loop until it is told to end.
    void Run();
    // Asks the loop to end once the events already queued are handled.
    void Terminate();

    QWidget *MainForm() const { return m_mainForm; }
    // The program file's name without folder and extension, capitalised: "tovmar" -> "Tovmar".
    const QString &Title() const { return m_title; }
    static QString TitleFromFileName(const QString &filePath);

    // The objects the application owns, in creation order.
    std::vector<QObject *> Components() const;

    // Frees the owned objects, last created first, and sets their globals to null. Halt runs it.
    void FreeOwnedObjects();

    // The default error handler. Call from a catch block: it shows the current exception in the
    // error box (nothing for EAbort) and returns.
    void HandleException(QObject *sender = nullptr);
    void ShowException(const Exception &e);
    // The error box's text: the message with a full stop added when it ends in a character that
    // sorts after ".".
    static QString ErrorBoxText(const QString &message);
    // The start-up failure box's text ("Exception %s in module %s at %p." ...).
    static QString StartupFailureText(const QString &className, const QString &module, quintptr offset,
                                      const QString &message);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct Owned {
        QObject *object;
        std::function<void()> free;
        bool registeredRoot;
    };
    // What the terminate handler needs to know about a construction that did not finish.
    struct Creating {
        std::function<void()> resetGlobal;
        void *memory = nullptr;
    };
    class CreationGuard;

    void adopt(QObject *object, std::function<void()> free);
    static void onUncaughtException();
    [[noreturn]] void startupFailed();

    QString m_title;
    QPointer<QWidget> m_mainForm;
    std::vector<Owned> m_owned;
    Creating m_creating;
    // Memory of an object whose construction never finished; kept reachable until the end.
    std::vector<void *> m_abandoned;
};

extern TApplication *Application;

// The process's exit code; nothing in the program changes it, so both normal ways out end with 0.
extern int ExitCode;

// Runs the exit clean-up (the owned objects, last created first) and ends the process with the
// exit code. Never returns.
[[noreturn]] void Halt();
[[noreturn]] void Halt(int exitCode);

// Runs an event handler's body so that no error reaches Qt's own code: whatever it raises goes
// to the application's default handler, and the loop goes on.
template <class F>
void HandleExceptions(QObject *sender, F &&body)
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        if (!Application)
            throw;
        Application->HandleException(sender);
    }
}

// Binds a handler taking the sender to a signal, through the guard above.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection BindEvent(Sender *sender, Signal signal, Receiver *receiver,
                                  void (Receiver::*handler)(QObject *))
{
    return QObject::connect(sender, signal, receiver, [sender, receiver, handler] {
        HandleExceptions(sender, [&] { (receiver->*handler)(sender); });
    });
}

class TApplication::CreationGuard
{
public:
    CreationGuard(TApplication *app, std::function<void()> resetGlobal, void *memory)
        : m_app(app)
    {
        m_app->m_creating = {std::move(resetGlobal), memory};
    }
    ~CreationGuard()
    {
        if (m_app->m_creating.memory) {
            // Construction failed and the error is on its way out: the global goes back to null.
            m_app->m_creating.resetGlobal();
            ::operator delete(m_app->m_creating.memory);
        }
        m_app->m_creating = {};
    }
    void done() { m_app->m_creating = {}; }

private:
    TApplication *m_app;
};

template <class T>
void TApplication::CreateForm(T *&reference)
{
    static_assert(std::is_base_of_v<QObject, T>, "the long-lived objects are QObjects");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    void *memory = ::operator new(sizeof(T));
    reference = static_cast<T *>(memory);
    T *object;
    {
        CreationGuard guard(
            this, [&reference] { reference = nullptr; }, memory);
        if constexpr (std::is_constructible_v<T, std::nullptr_t>)
            object = ::new (memory) T(nullptr);
        else
            object = ::new (memory) T();
        guard.done();
    }
    reference = object;
    adopt(object, [&reference, object] {
        delete object;
        if (reference == object)
            reference = nullptr;
    });
}
