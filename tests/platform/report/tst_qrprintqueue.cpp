#include "data/dataModCad.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "report/untImpressao.h"
#include "tests/support/childprocess.h"

#include <QAction>
#include <QDir>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// "Print" in the preview against a private print service: a queue that is gone or refuses jobs
// gets the user a message naming it and why, and the job goes nowhere else; a queue that keeps
// its jobs waiting (stopped) is an ordinary print.
class tst_QRPrintQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void printToQueue_data();
    void printToQueue();

private:
    QTemporaryDir m_dir;
    QString m_state;
    bool m_started = false;
    QStringList m_messages;
    TdmdCadastro *m_dados = nullptr;
    TfrmImpressao *m_form = nullptr;
};

namespace {

struct ToolResult {
    int exitCode = -1;
    QString output; // standard output and error
};

ToolResult runTool(const QString &program, const QStringList &arguments)
{
    const testsupport::ChildResult r = testsupport::runChild(program, arguments);
    return {r.failure.isEmpty() ? r.exitCode : -1,
            QString::fromLocal8Bit(r.output + r.errors) + (r.failure.isEmpty() ? QString() : r.failure)};
}

// A print-service command that must succeed.
#define TOOL(commandLine)                                                                                              \
    do {                                                                                                               \
        const QStringList command = commandLine;                                                                       \
        const ToolResult r = runTool(command.constFirst(), command.mid(1));                                            \
        QVERIFY2(r.exitCode == 0, qPrintable(command.join(u' ') + u": "_s + r.output));                                \
    } while (false)

// The jobs the service holds, on every queue: "queue-id user size date" lines.
QStringList jobs()
{
    const ToolResult r = runTool(u"lpstat"_s, {u"-o"_s});
    return r.output.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void tst_QRPrintQueue::initTestCase()
{
    if (getuid() != 0)
        QSKIP("the print service's daemon hands its backends to the lp user, which takes root");
    QVERIFY(m_dir.isValid());
    m_state = m_dir.filePath(u"cups"_s);
    // Before anything asks the service anything: its client library reads this once per thread.
    qputenv("CUPS_SERVER", QFile::encodeName(m_state + u"/cups.sock"_s));
    const QString script = QDir(qEnvironmentVariable("TOVMAR_SOURCE_DIR")).filePath(u"scripts/cupsd.sh"_s);
    const ToolResult started = runTool(script, {u"start"_s, m_state});
    QVERIFY2(started.exitCode == 0, qPrintable(started.output));
    m_started = true;

    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de MARÇO de 2005"_s);
    TQuickRep::setExceptionHandler([this](QObject *) {
        try {
            throw;
        } catch (const Exception &e) {
            m_messages << e.message();
        }
    });
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(u"LOCADOR"_s);
        m_dados->cdsTovmarALUGUEL->setAsFloat(100.0);
        m_dados->cdsTovmarTAXA_ADM->setAsFloat(10.0);
        cds->Post();
    }
}

// Two queues, each writing its jobs to a file of its own: "statement", the one the user prints
// to, and "other", the service's default. "other" is stopped, so that a job sent there by mistake
// stays in sight.
void tst_QRPrintQueue::init()
{
    m_messages.clear();
    for (const QString &queue : {u"statement"_s, u"other"_s})
        TOOL((QStringList{u"lpadmin"_s, u"-p"_s, queue, u"-E"_s, u"-v"_s, u"tofile:"_s + m_state + u"/out/"_s + queue,
                          u"-m"_s, u"raw"_s}));
    TOOL((QStringList{u"cupsdisable"_s, u"other"_s}));
    TOOL((QStringList{u"lpadmin"_s, u"-d"_s, u"other"_s}));
}

void tst_QRPrintQueue::cleanup()
{
    m_form->qrep->setPrinter(nullptr);
    m_form->qrep->setPrinterSettings(TQRPrinterSettings());
    // Deleting a queue drops its jobs.
    for (const QString &queue : {u"statement"_s, u"other"_s})
        runTool(u"lpadmin"_s, {u"-x"_s, queue});
}

void tst_QRPrintQueue::cleanupTestCase()
{
    TQuickRep::setExceptionHandler(nullptr);
    delete m_form;
    delete m_dados;
    if (m_started)
        runTool(QDir(qEnvironmentVariable("TOVMAR_SOURCE_DIR")).filePath(u"scripts/cupsd.sh"_s), {u"stop"_s, m_state});
}

void tst_QRPrintQueue::printToQueue_data()
{
    QTest::addColumn<QList<QStringList>>("before");
    // Whether "statement" is the service's default rather than the report's chosen printer.
    QTest::addColumn<bool>("byDefault");
    // The pages of a saved report loaded into the preview, printed as they are, without a run.
    QTest::addColumn<bool>("loadedFile");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("queued");

    const QStringList reject{u"cupsreject"_s, u"-r"_s, u"Paper jammed in tray 2"_s, u"statement"_s};
    const QStringList stop{u"cupsdisable"_s, u"statement"_s};
    const QStringList remove{u"lpadmin"_s, u"-x"_s, u"statement"_s};
    // The queue takes jobs, but not from this user: the service says so only when sent one.
    const QStringList denyUser{u"lpadmin"_s, u"-p"_s, u"statement"_s, u"-u"_s, u"allow:nobody"_s};
    const QStringList asDefault{u"lpadmin"_s, u"-d"_s, u"statement"_s};
    const QString rejected = u"The printer \"statement\" does not accept jobs: Paper jammed in tray 2"_s;
    const QString refused = u"The printer \"statement\" refused the job: Not allowed to print."_s;

    QTest::newRow("default queue rejecting") << QList<QStringList>{asDefault, reject} << true << false << rejected << 0;
    QTest::newRow("chosen queue rejecting, loaded file")
        << QList<QStringList>{reject} << false << true << rejected << 0;
    QTest::newRow("chosen queue stopped: the job waits in it")
        << QList<QStringList>{stop} << false << false << QString() << 1;
    QTest::newRow("chosen queue deleted just before Print")
        << QList<QStringList>{remove} << false << false
        << u"The printer \"statement\" is not available: The printer or class does not exist."_s << 0;
    QTest::newRow("refused when the job is sent")
        << QList<QStringList>{stop, denyUser} << false << false << refused << 0;
    QTest::newRow("refused when the job is sent, loaded file")
        << QList<QStringList>{stop, denyUser} << false << true << refused << 0;
}

void tst_QRPrintQueue::printToQueue()
{
    QFETCH(QList<QStringList>, before);
    QFETCH(bool, byDefault);
    QFETCH(bool, loadedFile);
    QFETCH(QString, message);
    QFETCH(int, queued);

    std::shared_ptr<TQRPrinter> run = m_form->qrep->StartPreviewRun();
    QVERIFY(run);
    TQRStandardPreview preview(m_form->qrep, run);
    preview.show();
    QVERIFY(QTest::qWaitFor([&] { return preview.runEnded(); }, testsupport::LongWait));
    if (loadedFile) {
        const QString file = m_dir.filePath(u"statement.qrp"_s);
        preview.saveReport(file);
        preview.loadReport(file);
    }
    if (!byDefault) {
        TQRPrinterSettings settings;
        settings.PrinterName = u"statement"_s;
        m_form->qrep->setPrinterSettings(settings);
    }
    for (const QStringList &step : before)
        TOOL(step);
    // On the service's default as it is now.
    QPrinter printer(QPrinter::HighResolution);
    m_form->qrep->setPrinter(&printer);

    auto *print = preview.findChild<QAction *>(u"btnPrint"_s);
    QVERIFY(print && print->isEnabled());
    print->trigger();

    QCOMPARE(m_messages, message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(preview.isVisible());
    QVERIFY(print->isEnabled());
    // The job is with the service once the print has returned: queued, or nowhere.
    const QStringList held = jobs();
    QCOMPARE(held.size(), queued);
    for (const QString &job : held)
        QVERIFY2(job.startsWith(u"statement-"_s), qPrintable(job));
    QVERIFY(!QFile::exists(m_state + u"/out/other"_s));
}

QTEST_MAIN(tst_QRPrintQueue)
#include "tst_qrprintqueue.moc"
