#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include "platform/forms/application.h"
#include "app/assembly.h"
#include "data/dataModCad.h"
#include "platform/db/handover.h"
#include "platform/forms/datasource.h"
#include "tests/window/longlived.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprogress.h"
#include "platform/report/quickrep.h"

#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;

// The windows that the main window opens belong to it, or to the preview that opens them: their
// native windows are transient for their owner's, which is what tells a window manager to keep
// them above it and to give them no task-bar entry of their own.
class tst_Owners : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void situacao();
    void printPreview();
    void printingProgress();

private:
    // Clicks `button` on the main window and runs `inside` once the modal window it opens is up.
    // Returns false when no modal window came up.
    bool whileOpen(QPushButton *button, const std::function<void(QWidget *)> &inside);

    QTemporaryDir m_config;
};

namespace {

constexpr int LongWait = 60000;

// Notes the transient parent and the type that a window of class W has as it is shown.
template <class W>
class ShowWatcher : public QObject
{
public:
    ShowWatcher() { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool shown = false;
    QWindow *transientParent = nullptr;
    Qt::WindowType type = Qt::Widget;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A call another thread handed over reaches this filter before its receiver takes it in;
        // what Qt's queue orders for the receiver holds here too.
        handover::receive(QThread::currentThread());
        if (event->type() == QEvent::Show && !shown) {
            if (auto *w = qobject_cast<W *>(watched); w && w->windowHandle()) {
                shown = true;
                transientParent = w->windowHandle()->transientParent();
                type = w->windowHandle()->type();
            }
        }
        return false;
    }
};

} // namespace

void tst_Owners::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    installReportPreview();
}

void tst_Owners::init()
{
    frmTovmar = new TfrmTovmar;
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings::load(m_config.filePath(u"none.conf"_s)));
    frmTovmar->dsTovmar->setDataSet(dmdCadastro->cdsTovmar);
    frmImpressao = new TfrmImpressao;
    frmConfig = new TfrmConfig;
    frmTovmar->show();
    frmTovmar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmTovmar));
}

void tst_Owners::cleanup()
{
    FreeLongLivedObjects();
}

bool tst_Owners::whileOpen(QPushButton *button, const std::function<void(QWidget *)> &inside)
{
    bool opened = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || opened || !modal->windowHandle())
            return;
        opened = true;
        poll.stop();
        inside(modal);
        // Closed however `inside` ended, so no failure leaves the test in a modal loop.
        if (modal == frmConfig)
            frmConfig->Close();
        else if (auto *preview = qobject_cast<TQRStandardPreview *>(modal))
            preview->done(0);
    });
    poll.start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    return opened;
}

void tst_Owners::situacao()
{
    QWindow *owner = nullptr;
    Qt::WindowType type = Qt::Widget;
    QVERIFY(whileOpen(frmTovmar->btnSituacao, [&](QWidget *modal) {
        QCOMPARE(modal, frmConfig);
        owner = frmConfig->windowHandle()->transientParent();
        type = frmConfig->windowHandle()->type();
    }));
    QCOMPARE(owner, frmTovmar->windowHandle());
    // X11 hands the owner on to the window manager for dialog windows only.
    QCOMPARE(type, Qt::Dialog);
    QVERIFY(!frmConfig->isVisible());

    // And again on the next opening.
    owner = nullptr;
    QVERIFY(
        whileOpen(frmTovmar->btnSituacao, [&](QWidget *) { owner = frmConfig->windowHandle()->transientParent(); }));
    QCOMPARE(owner, frmTovmar->windowHandle());
}

void tst_Owners::printPreview()
{
    QWindow *owner = nullptr;
    Qt::WindowType type = Qt::Widget;
    QString title;
    QVERIFY(whileOpen(frmTovmar->btnImprimir, [&](QWidget *modal) {
        auto *preview = qobject_cast<TQRStandardPreview *>(modal);
        QVERIFY(preview);
        title = preview->windowTitle();
        owner = preview->windowHandle()->transientParent();
        type = preview->windowHandle()->type();
        QVERIFY(QTest::qWaitFor([&] { return preview->runEnded(); }, LongWait));
    }));
    QCOMPARE(title, u"Print Preview"_s);
    QCOMPARE(owner, frmTovmar->windowHandle());
    QCOMPARE(type, Qt::Dialog);
}

void tst_Owners::printingProgress()
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(u"printed.pdf"_s));
    frmImpressao->qrep->setPrinter(&printer);

    ShowWatcher<TQRProgressForm> progress;
    QWindow *previewWindow = nullptr;
    QVERIFY(whileOpen(frmTovmar->btnImprimir, [&](QWidget *modal) {
        auto *preview = qobject_cast<TQRStandardPreview *>(modal);
        QVERIFY(preview);
        QVERIFY(QTest::qWaitFor([&] { return preview->runEnded(); }, LongWait));
        previewWindow = preview->windowHandle();
        preview->print();
    }));
    QVERIFY(progress.shown);
    QVERIFY(previewWindow);
    QCOMPARE(progress.transientParent, previewWindow);
    QCOMPARE(progress.type, Qt::Dialog);
    QVERIFY(QFile::exists(dir.filePath(u"printed.pdf"_s)));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_Owners test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_owners.moc"
