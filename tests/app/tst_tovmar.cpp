// The real program as a child process: its exit codes, its failure box at start-up, and what it
// does under a file-size limit.
#include "tests/support/childprocess.h"
#include "tests/support/firebirdfixture.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_Tovmar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endsWithZero_data();
    void endsWithZero();
    void startupFailure();
    void imprimirOpensThePreview();
    void pagesPastAFileSizeLimit();
    void saveReportPastAFileSizeLimit();

private:
    struct Run {
        int exitCode = -1;
        QString failure; // empty when the program ended by itself
        QStringList lines;
        QString errors;
    };
    // `fileSizeLimit` > 0: started by prlimit with that limit on the files it writes, as an
    // administrator's ulimit sets it. `environment` is added to the program's.
    Run run(const QString &action, const QString &configHome, qint64 fileSizeLimit = 0,
            const QProcessEnvironment &environment = {});
};

void tst_Tovmar::initTestCase()
{
    QVERIFY(QFile::exists(QString::fromUtf8(TOVMAR_BINARY)));
    QVERIFY(QFile::exists(QString::fromUtf8(TOVMAR_TEST_DRIVER)));
}

tst_Tovmar::Run tst_Tovmar::run(const QString &action, const QString &configHome, qint64 fileSizeLimit,
                                const QProcessEnvironment &environment)
{
    testsupport::ChildOptions options;
    QProcessEnvironment &env = options.environment;
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, configHome);
    env.insert(u"LD_PRELOAD"_s, QString::fromUtf8(TOVMAR_TEST_DRIVER));
    env.insert(u"TOVMAR_TEST_ACTION"_s, action);
    // Under AddressSanitizer the preloaded driver comes before the sanitizer's runtime.
    const QString asan = env.value(u"ASAN_OPTIONS"_s);
    env.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);
    for (const QString &name : environment.keys())
        env.insert(name, environment.value(name));
    const testsupport::ChildResult process =
        fileSizeLimit > 0 ? testsupport::runChild(u"prlimit"_s,
                                                  {u"--fsize=%1"_s.arg(fileSizeLimit), QString::fromUtf8(TOVMAR_BINARY)},
                                                  options)
                          : testsupport::runChild(QString::fromUtf8(TOVMAR_BINARY), {}, options);
    Run result;
    result.exitCode = process.exitCode;
    result.failure = process.failure;
    result.lines = QString::fromUtf8(process.output).split(u'\n', Qt::SkipEmptyParts);
    result.errors = process.report();
    return result;
}

void tst_Tovmar::endsWithZero_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Sair") << u"sair"_s;
    QTest::newRow("closing the main window") << u"close"_s;
    QTest::newRow("end of the session") << u"session-end"_s;
}

void tst_Tovmar::endsWithZero()
{
    QFETCH(QString, action);
    const QTemporaryDir config;
    const Run r = run(action, config.path());
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.errors));
    QCOMPARE(r.exitCode, 0);
    // Shown once, with its caption; start-up loaded no database client; nothing was asked.
    QCOMPARE(r.lines, QStringList{u"shown|Relatorio da Quintelora|fbclient=no|size=813x569"_s});
}

void tst_Tovmar::startupFailure()
{
    // A settings "file" that cannot be read: the data module fails while it is created.
    const QTemporaryDir config;
    const QString settings = config.filePath(u"tovmar/tovmar.conf"_s);
    QVERIFY(QDir().mkpath(settings));
    const Run r = run(u"sair"_s, config.path());
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.errors));
    QCOMPARE(r.exitCode, 1);
    // One box, and the main window was never shown.
    QCOMPARE(r.lines.size(), 1);
    const QStringList box = r.lines.first().split(u'|');
    QCOMPARE(box.size(), 5);
    QCOMPARE(box[0], u"box"_s);
    QCOMPARE(box[1], u"Application Error"_s);
    QCOMPARE(box[2].toInt(), 3); // QMessageBox::Critical
    QCOMPARE(box[3], u"OK"_s);
    const QRegularExpression text(u"^Exception (\\w+) in module (\\S+) at ([0-9A-F]{8,})\\.\\\\n(.*)\\\\n$"_s);
    const QRegularExpressionMatch m = text.match(box[4]);
    QVERIFY2(m.hasMatch(), qPrintable(box[4]));
    QCOMPARE(m.captured(1), u"Exception"_s);
    QCOMPARE(m.captured(2), u"tovmar"_s);
    QVERIFY(m.captured(3).toULongLong(nullptr, 16) != 0);
    QCOMPARE(m.captured(4), u"Cannot read the settings file %1."_s.arg(settings));
}

void tst_Tovmar::imprimirOpensThePreview()
{
    // The report engine has no window of its own: the program sets the one its preview shows in.
    const QTemporaryDir config;
    const Run r = run(u"imprimir"_s, config.path());
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.errors));
    QCOMPARE(r.exitCode, 0);
    // Threads share the one arena the program asks for at start-up, which keeps printing fast.
    QCOMPARE(r.lines,
             (QStringList{u"shown|Relatorio da Quintelora|fbclient=no|size=813x569"_s, u"modal|TQRStandardPreview"_s,
                          u"malloc arenas|1"_s}));
}

void tst_Tovmar::pagesPastAFileSizeLimit()
{
    // A month whose pages outgrow memory, from a server: the program itself writes no database
    // file, as on a desktop whose session limits the size of the files it writes.
    using namespace testsupport;
    const std::optional<FirebirdServer> server = FirebirdServer::fromEnvironment();
    if (!server)
        QSKIP(noServerMessage());
    ThrowawayDatabase db(server);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // The month the main window preselects: the one before this.
    const QDate day = QDate::currentDate().addMonths(-1).addDays(1 - QDate::currentDate().day()).addDays(9);
    std::vector<ReportRow> rows(600); // twelve pages: past what the pages keep in memory
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].date = day;
        rows[i].proprietario = u"Proprietário %1"_s.arg(i);
        rows[i].imovel = u"Rua das Flores, %1"_s.arg(i);
        rows[i].inquilino = u"Inquilino %1"_s.arg(i);
        rows[i].aluguel = 1000 + double(i);
        rows[i].taxaAdm = 100 + double(i) / 100;
        rows[i].outros = double(i);
        rows[i].observacoes = u"Contrato renovado"_s;
        rows[i].situacao = u"ATIVADO"_s;
    }
    QVERIFY2(db.runScript(reportSchemaScript() + reportRowsScript(rows)), qPrintable(db.errorString()));

    const QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath(u"tovmar"_s)));
    QFile settings(config.filePath(u"tovmar/tovmar.conf"_s));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        u"[General]\nDatabase=%1\nUser_Name=%2\nPassword=%3\n"_s.arg(db.database(), db.userName(), db.password())
            .toUtf8());
    settings.close();
    QVERIFY(settings.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const QTemporaryDir tmp;
    QProcessEnvironment env;
    env.insert(u"TMPDIR"_s, tmp.path());

    const Run r = run(u"gerar-preview"_s, config.path(), 50000, env);
    // Alive to the end: the pages that did not fit are an error of the run, not the program's end.
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.errors));
    QVERIFY2(r.exitCode == 0, qPrintable(u"exit code %1: "_s.arg(r.exitCode) + r.errors));
    QCOMPARE(r.lines,
             (QStringList{u"shown|Relatorio da Quintelora|fbclient=no|size=813x569"_s, u"rows|600"_s,
                          u"box|Tovmar|3|OK|Cannot write the prepared pages to a temporary file in %1: File too "
                          "large."_s.arg(tmp.path()),
                          u"preview|Incomplete: the report ended with an error|print=no|save=no"_s}));
}

void tst_Tovmar::saveReportPastAFileSizeLimit()
{
    // The statement before any "Gerar" is one page, held in memory; its file is larger than the
    // limit.
    const QTemporaryDir config;
    const QTemporaryDir folder;
    const QString file = folder.filePath(u"mes.QRP"_s);
    const Run r = run(u"save="_s + file, config.path(), 1000);
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.errors));
    QVERIFY2(r.exitCode == 0, qPrintable(u"exit code %1: "_s.arg(r.exitCode) + r.errors));
    QCOMPARE(r.lines,
             (QStringList{u"shown|Relatorio da Quintelora|fbclient=no|size=813x569"_s, u"preview||print=yes|save=yes"_s,
                          u"file dialog|Save report"_s, u"box|Tovmar|3|OK|Cannot write mes.QRP: File too large."_s}));
    // Neither the file nor a part of it under another name.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(tst_Tovmar)
#include "tst_tovmar.moc"
