/*
 * Tests the application object in three groups: its text helpers for the window title, error boxes
 * and startup failures; what becomes of exceptions thrown from event handlers and widget events;
 * and how CreateForm, FreeOwnedObjects and Run treat forms, data modules, their global pointers
 * and pending data source links. The probe classes push their names into `freed` as they are
 * destroyed, so a test can check the order of freeing. `cleanup` frees everything the application
 * owns after each test, which puts the globals back to null so the next test starts from nothing.
 * BoxWatcher answers the modal boxes that come up while a handler runs and records them.
 */
#include "platform/forms/application.h"
#include "platform/forms/componentlinks.h"
#include "platform/forms/datasource.h"
#include "platform/db/dbclient.h"
#include "platform/forms/form.h"

#include "tests/platform/forms/boxwatcher.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Filled by the probe destructors in the order they run; createFormOrderAndLinks expects the
// reverse of creation order, and cleanup empties it again.
std::vector<QString> freed;

// A data module stand-in: named, registered as a root from the start of its construction, with
// one client dataset.
class ProbeModule : public TComponent
{
public:
    explicit ProbeModule(TComponent *owner = nullptr)
        : TComponent(owner, u"dmdProbe"_s)
    {
        RegisterGlobalRoot(this);
        cdsProbe = new TClientDataSet(this, u"cdsProbe"_s);
    }
    // Unregistering here means no data source path can still resolve to this module once it is
    // gone.
    ~ProbeModule() override
    {
        UnregisterGlobalRoot(this);
        freed.push_back(u"dmdProbe"_s);
    }
    TClientDataSet *cdsProbe;
};
// Stays null until CreateForm(dmdProbe) fills it; the tests expect FreeOwnedObjects to set it back
// to null.
ProbeModule *dmdProbe = nullptr;

class ProbeForm : public TForm
{
public:
    explicit ProbeForm(QWidget *parent = nullptr);
    ~ProbeForm() override { freed.push_back(objectName()); }
    bool sawItselfInGlobal = false;
    TDataSource *dsProbe;
};
ProbeForm *frmFirst = nullptr;
ProbeForm *frmSecond = nullptr;

// A form's name depends on which global already points at it, so each ProbeForm must be made
// through CreateForm with frmFirst or frmSecond; made any other way it is named frmSecond and
// sawItselfInGlobal stays false.
ProbeForm::ProbeForm(QWidget *parent)
    : TForm(parent)
{
    // The global refers to the object while it is being built.
    sawItselfInGlobal = (frmFirst == this || frmSecond == this);
    setObjectName(frmFirst == this ? u"frmFirst"_s : u"frmSecond"_s);
    dsProbe = new TDataSource(this, u"dsProbe"_s);
    // The path is matched against registered roots, so it resolves only once dmdProbe exists;
    // until then createFormOrderAndLinks sees it counted as pending.
    dsProbe->setDataSetPath(u"DMDPROBE.CDSPROBE"_s);
}

class FailingModule : public TComponent
{
public:
    explicit FailingModule(TComponent *owner = nullptr)
        : TComponent(owner, u"dmdFailing"_s)
    {
        // Throwing from the constructor lets failedCreationResetsGlobal check that dmdFailing
        // stays null and that nothing is added to Components.
        throw EDatabaseError(u"Resource TdmdFailing not found"_s);
    }
};
FailingModule *dmdFailing = nullptr;

class ThrowingWidget : public QWidget
{
protected:
    // Thrown from a widget event rather than a bound handler, so nothing catches it before the
    // application's notify, which notifyIsTheLastResort expects to show the box and keep the loop
    // running.
    void mousePressEvent(QMouseEvent *) override { throw Exception(u"Clique recusado"_s); }
};

class Handlers : public QObject
{
public:
    void failing(QObject *) { throw Exception(u"Não foi possível gerar"_s); }
    // An EAbort must show no box and leave any later slot on the same signal running.
    void aborting(QObject *) { throw EAbort(); }
    void failingOddly(QObject *) { throw std::runtime_error("plain failure"); }
};

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();

    void title_data();
    void title();
    void errorBoxText_data();
    void errorBoxText();
    void startupFailureText_data();
    void startupFailureText();

    void handlerErrorShowsBox_data();
    void handlerErrorShowsBox();
    void abortShowsNothing();
    void notifyIsTheLastResort();

    void createFormOrderAndLinks();
    void failedCreationResetsGlobal();
    void closingMainWindowEndsRun();
    void sessionEndEndsRun();
};

void tst_Application::cleanup()
{
    // Runs before `freed` is cleared because freeing pushes names into it.
    Application->FreeOwnedObjects();
    freed.clear();
}

void tst_Application::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("bare name") << u"tovmar"_s << u"Tovmar"_s;
    QTest::newRow("with folder") << u"/usr/local/bin/tovmar"_s << u"Tovmar"_s;
    QTest::newRow("capitals") << u"/opt/TOVMAR"_s << u"Tovmar"_s;
    QTest::newRow("cut at first dot") << u"tovmar.bin.old"_s << u"Tovmar"_s;
    QTest::newRow("windows name") << u"Tovmar.exe"_s << u"Tovmar"_s;
    // Cutting at the first dot leaves nothing before ".hidden", so the title is empty;
    // "/opt/TOVMAR" gives "Tovmar" because the name is lowered and only its first letter is
    // raised.
    QTest::newRow("only an extension") << u"/tmp/.hidden"_s << QString();
}

void tst_Application::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TApplication::TitleFromFileName(path), title);
}

void tst_Application::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in a letter") << u"cdsTovmar: Cannot perform this operation on a closed dataset"_s
                                      << u"cdsTovmar: Cannot perform this operation on a closed dataset."_s;
    QTest::newRow("ends in an accented letter") << u"Não há período válido"_s << u"Não há período válido."_s;
    QTest::newRow("ends in a digit") << u"Erro 42"_s << u"Erro 42."_s;
    QTest::newRow("ends in a colon") << u"Falta:"_s << u"Falta:."_s;
    QTest::newRow("ends in a full stop") << u"Already done."_s << u"Already done."_s;
    QTest::newRow("ends in a bracket") << u"'1.000,00' is not valid (ALUGUEL)"_s
                                       << u"'1.000,00' is not valid (ALUGUEL)"_s;
    QTest::newRow("ends in an exclamation mark") << u"Stop!"_s << u"Stop!"_s;
    QTest::newRow("ends in a blank") << u"trailing "_s << u"trailing "_s;
    QTest::newRow("ends in a quote") << u"value for field 'ALUGUEL'"_s << u"value for field 'ALUGUEL'"_s;
    // By these rows a full stop is added after a letter, digit or colon, and not after a full
    // stop, bracket, exclamation mark, blank or quote; an empty message stays empty.
    QTest::newRow("empty") << QString() << QString();
}

void tst_Application::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TApplication::ErrorBoxText(message), shown);
}

void tst_Application::startupFailureText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("ends in a letter")
        << u"Cannot read the settings file /x/tovmar.conf"_s
        << u"Exception Exception in module tovmar at 0001A2B0.\nCannot read the settings file /x/tovmar.conf.\n"_s;
    QTest::newRow("ends in a full stop") << u"Done."_s
                                         << u"Exception Exception in module tovmar at 0001A2B0.\nDone.\n"_s;
    // Unlike the loop's box, only a full stop already there keeps another from being added.
    QTest::newRow("ends in a bracket") << u"(x)"_s << u"Exception Exception in module tovmar at 0001A2B0.\n(x).\n"_s;
    // The address 0x1a2b0 is printed as eight upper-case hex digits; an empty message gets no full
    // stop and leaves a blank line after the header.
    QTest::newRow("empty") << QString() << u"Exception Exception in module tovmar at 0001A2B0.\n\n"_s;
}

void tst_Application::startupFailureText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(TApplication::StartupFailureText(u"Exception"_s, u"tovmar"_s, 0x1a2b0, message), text);
}

void tst_Application::handlerErrorShowsBox_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("our exception") << 0 << u"Não foi possível gerar."_s;
    QTest::newRow("a standard exception") << 1 << u"plain failure."_s;
}

void tst_Application::handlerErrorShowsBox()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    QWidget window;
    auto *button = new QPushButton(u"Gerar"_s, &window);
    auto *other = new QPushButton(u"Outro"_s, &window);
    other->move(0, 40);
    Handlers handlers;
    // `which` picks the handler: 0 throws the program's own Exception, 1 a std::runtime_error,
    // whose what() text is expected in the box.
    BindEvent(button, &QPushButton::clicked, &handlers, which == 0 ? &Handlers::failing : &Handlers::failingOddly);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The focus is put on another button so the last check can show the box handed it back there
    // and not to the clicked one.
    other->setFocus();

    // Made just before the click: the handler runs inside click(), and the box's own loop lets the
    // watcher's timer answer it.
    BoxWatcher watcher;
    button->click();
    QCOMPARE(watcher.seen.size(), size_t(1));
    const BoxWatcher::Seen &box = watcher.seen.front();
    QCOMPARE(box.title, Application->Title());
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{u"OK"_s});
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // The box gave the focus back where it was.
    QTRY_COMPARE(QApplication::focusWidget(), other);
}

void tst_Application::abortShowsNothing()
{
    QPushButton button;
    Handlers handlers;
    bool after = false;
    BindEvent(&button, &QPushButton::clicked, &handlers, &Handlers::aborting);
    // Connected after BindEvent, so it runs after the aborting handler; `after` turning true shows
    // the abort did not stop the rest of the signal.
    QObject::connect(&button, &QPushButton::clicked, &button, [&] { after = true; });
    BoxWatcher watcher;
    button.click();
    QVERIFY(watcher.seen.empty());
    // The abort ended only its own handler.
    QVERIFY(after);
}

void tst_Application::notifyIsTheLastResort()
{
    ThrowingWidget widget;
    widget.resize(50, 50);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    BoxWatcher watcher;
    QTest::mouseClick(&widget, Qt::LeftButton);
    QCOMPARE(watcher.seen.size(), size_t(1));
    QCOMPARE(watcher.seen.front().text, u"Clique recusado."_s);
    // The loop goes on.
    bool ran = false;
    // A queued call that still runs proves the event loop survived the exception.
    QTimer::singleShot(0, &widget, [&] { ran = true; });
    QTRY_VERIFY(ran);
}

void tst_Application::createFormOrderAndLinks()
{
    // The first window made becomes the main form but stays hidden until Run.
    Application->CreateForm(frmFirst);
    QVERIFY(frmFirst->sawItselfInGlobal);
    QCOMPARE(Application->MainForm(), frmFirst);
    QVERIFY(!frmFirst->isVisible());
    QVERIFY(frmFirst->windowHandle()); // its window exists, hidden
    // No object of that name yet: the link waits.
    QCOMPARE(frmFirst->dsProbe->DataSet(), nullptr);
    QCOMPARE(PendingLinkCount(), 1);

    Application->CreateForm(dmdProbe);
    QCOMPARE(frmFirst->dsProbe->DataSet(), dmdProbe->cdsProbe);
    QCOMPARE(PendingLinkCount(), 0);

    Application->CreateForm(frmSecond);
    QVERIFY(frmSecond->sawItselfInGlobal);
    // Created after the data module, its link is made at once; the main window stays the first.
    QCOMPARE(frmSecond->dsProbe->DataSet(), dmdProbe->cdsProbe);
    QCOMPARE(Application->MainForm(), frmFirst);
    // Components keeps creation order, and 545 expects freeing in the exact reverse.
    const std::vector<QObject *> expected{frmFirst, dmdProbe, frmSecond};
    QCOMPARE(Application->Components(), expected);

    Application->FreeOwnedObjects();
    const std::vector<QString> order{u"frmSecond"_s, u"dmdProbe"_s, u"frmFirst"_s};
    QCOMPARE(freed, order);
    QCOMPARE(frmFirst, nullptr);
    QCOMPARE(dmdProbe, nullptr);
    QCOMPARE(frmSecond, nullptr);
    QCOMPARE(Application->MainForm(), nullptr);
}

void tst_Application::failedCreationResetsGlobal()
{
    // A data module created first is no window and never becomes the main window.
    Application->CreateForm(dmdProbe);
    QCOMPARE(Application->MainForm(), nullptr);
    bool raised = false;
    try {
        // dmdFailing is null before and after, so this checks that the global is never left
        // pointing at a half-built object.
        Application->CreateForm(dmdFailing);
    } catch (const EDatabaseError &e) {
        raised = true;
        QCOMPARE(e.message(), u"Resource TdmdFailing not found"_s);
    }
    QVERIFY(raised);
    QCOMPARE(dmdFailing, nullptr);
    // Only dmdProbe is owned, so the next window created still becomes the main form.
    QCOMPARE(Application->Components().size(), size_t(1));
    Application->CreateForm(frmFirst);
    QCOMPARE(Application->MainForm(), frmFirst);
}

void tst_Application::closingMainWindowEndsRun()
{
    Application->CreateForm(frmFirst);
    // Queued before Run, so it runs once Run has shown the main form; closing it is what ends Run.
    QTimer::singleShot(0, frmFirst, [] {
        QVERIFY(frmFirst->isVisible());
        frmFirst->close();
    });
    BoxWatcher watcher;
    Application->Run();
    QVERIFY(watcher.seen.empty());
    // Closing asked nothing; the window stays until the exit clean-up frees it.
    QVERIFY(frmFirst);
    QVERIFY(frmFirst->isVisible());
}

void tst_Application::sessionEndEndsRun()
{
    Application->CreateForm(frmFirst);
    // What Qt does when the session manager announces the end of the session.
    QTimer::singleShot(0, Application, [] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(Application, &quit);
    });
    BoxWatcher watcher;
    Application->Run();
    QVERIFY(watcher.seen.empty());
}

int main(int argc, char **argv)
{
    // Fixed 96 DPI keeps font metrics the same on every machine; Qt reads such attributes only
    // when the application object is built, so this comes first.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
