// The real program as a child process: its exit codes, and its failure box at start-up.
#include "tests/support/childprocess.h"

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

private:
    struct Run {
        int exitCode = -1;
        QString failure; // empty when the program ended by itself
        QStringList lines;
        QString errors;
    };
    Run run(const QString &action, const QString &configHome);
};

void tst_Tovmar::initTestCase()
{
    QVERIFY(QFile::exists(QString::fromUtf8(TOVMAR_BINARY)));
    QVERIFY(QFile::exists(QString::fromUtf8(TOVMAR_TEST_DRIVER)));
}

tst_Tovmar::Run tst_Tovmar::run(const QString &action, const QString &configHome)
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
    const testsupport::ChildResult process = testsupport::runChild(QString::fromUtf8(TOVMAR_BINARY), {}, options);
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

QTEST_GUILESS_MAIN(tst_Tovmar)
#include "tst_tovmar.moc"
