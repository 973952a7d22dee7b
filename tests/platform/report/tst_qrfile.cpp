/*
 * Checks the prepared-report loader against a folder of .QRP files and against pages built in
 * memory. A file must either be refused with an EQRFileError that names it, or load with at least
 * one page that can be drawn. Chosen files must give a known message. A page from TQRPageBuilder
 * passes checkPage before playPage draws anything, and a stretch outside its bounds is clamped
 * when the page is encoded.
 */
#include "platform/report/qrfile.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
QString corpus()
{
    // With TOVMAR_SOURCE_DIR unset, qEnvironmentVariable gives an empty string, so the path begins
    // at "/tests/..." and regressionCorpus_data fails its non-empty check, showing that path.
    return qEnvironmentVariable("TOVMAR_SOURCE_DIR") + u"/tests/platform/report/data/qrp-regression"_s;
}
} // namespace

// Prepared-report files from outside: every file that once crashed or hung a loader, and every
// kind of crafted file, each with a valid checksum, is refused with a message, or loaded and
// every page drawn, and nothing else. The suite runs under AddressSanitizer too, where any bad
// read would stop it.
class tst_QRFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regressionCorpus_data();
    void regressionCorpus();
    void messages_data();
    void messages();
    void aPageIsCheckedBeforeItIsDrawn();
    void aStretchIsKeptWithinItsBounds_data();
    void aStretchIsKeptWithinItsBounds();
};

void tst_QRFile::regressionCorpus_data()
{
    QTest::addColumn<QString>("file");
    // Sorting by name keeps the data rows in the same order on every run, so a failing row is easy
    // to find again.
    const QFileInfoList files = QDir(corpus()).entryInfoList({u"*.QRP"_s}, QDir::Files, QDir::Name);
    // An empty list means the folder is missing or holds no files; failing here keeps the suite
    // from passing with no rows at all.
    QVERIFY2(!files.isEmpty(), qPrintable(corpus()));
    for (const QFileInfo &f : files)
        QTest::newRow(qPrintable(f.fileName())) << f.filePath();
}

void tst_QRFile::regressionCorpus()
{
    QFETCH(QString, file);
    const QString name = QFileInfo(file).fileName();
    // Each file is loaded twice, once by path and once from a QBuffer over its bytes, and each way
    // must either refuse it or load it.
    for (bool fromMemory : {false, true}) {
        std::unique_ptr<TQRPrinter> pages;
        try {
            if (fromMemory) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QByteArray bytes = f.readAll();
                // The buffer reads from bytes without owning it; both are locals of this block, so
                // bytes outlives the buffer.
                QBuffer buffer(&bytes);
                QVERIFY(buffer.open(QIODevice::ReadOnly));
                // The name is passed separately because a buffer has no file name to put in a
                // message.
                pages = loadPreparedReport(buffer, name);
            } else {
                pages = loadPreparedReport(file);
            }
        } catch (const EQRFileError &e) {
            // A refusal counts only if its message contains the file's name, so the user can tell
            // which file was refused.
            QVERIFY2(e.message().contains(name), qPrintable(e.message()));
            // This moves on to the next way of loading, so a file refused by path is still tried
            // from memory.
            continue;
        }
        // A page the loader takes is one its drawing is bounded for: drawn as the preview draws
        // it, at a zoom that fills a wide screen (once: both ways load the same pages).
        QVERIFY(pages->pageCount() > 0);
        // The `!fromMemory` test ends the loop at once on the memory pass, so that pass only
        // checks the page count.
        for (int n = 1; !fromMemory && n <= pages->pageCount(); ++n) {
            // 1600 by 2263 pixels is close to the A4 ratio (2263 / 1600 is about 1.414). 3780 dots
            // per metre is about 96 dpi (3780 × 0.0254 ≈ 96).
            QImage image(1600, 2263, QImage::Format_RGB32);
            image.setDotsPerMeterX(3780);
            image.setDotsPerMeterY(3780);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The scale doubles everything the page draws, which is the zoom described in the
            // comment above.
            painter.scale(2.0, 2.0);
            pages->drawPage(painter, n);
        }
    }
}

void tst_QRFile::messages_data()
{
    QTest::addColumn<QString>("file");
    // messages() fills %1 with the file name plus ".QRP" before comparing.
    QTest::addColumn<QString>("message"); // %1: the file's name
    const QString damaged = u"The prepared report file %1 is damaged"_s;
    const QString shown = u"The prepared report file %1 cannot be shown: page "_s;
    // Both old-format rows expect this same text.
    const QString prepareAgain = u"%1 was saved by an earlier version of the program in a format this one no "
                                 "longer reads; prepare the report again and save it anew"_s;
    QTest::newRow("pictures of pages") << u"v1-picture"_s << prepareAgain;
    QTest::newRow("text at its own advances") << u"v2-unstretched-text"_s << prepareAgain;
    QTest::newRow("paper NaN") << u"paper-nan"_s << damaged;
    QTest::newRow("4 billion pages") << u"page-count-huge"_s
                                     << u"The prepared report file %1 is incomplete: it ends before its last page"_s;
    QTest::newRow("page of 4 GB") << u"page-length-huge"_s
                                  << shown
            + u"1 is too large: 4294967280 bytes, more than the 8388608 a page may hold"_s;
    QTest::newRow("page over 8 MB") << u"page-over-8mb"_s
                                    << shown
            + u"1 is too large: 8652016 bytes, more than the 8388608 a page may hold"_s;
    QTest::newRow("8 MB of wide letters")
        << u"page-8mb-of-wide-letters"_s
        << shown + u"1: a page holds too many large letters: those over 16 points add up to more than 10000 points"_s;
    QTest::newRow("stacked accents") << u"page-of-stacked-accents"_s
                                     << shown + u"1: a letter carries more than 8 accents"_s;
    QTest::newRow("200,000 lines") << u"page-of-200000-lines"_s << shown + u"1: the lines of a page are longer than"_s;
    QTest::newRow("200,000 white boxes") << u"page-of-200000-white-boxes"_s
                                         << shown + u"1: the boxes of a page would cover more than 50 sheets of A4"_s;
    QTest::newRow("font index") << u"text-font-index"_s << shown + u"1: a text names font 5 of 1"_s;
    QTest::newRow("font size") << u"font-size-huge"_s << shown + u"1: a font size is not between 1 and 144 points"_s;
    // Builds the stretch message around the value as the loader prints it, such as "nan", "1e+30",
    // "0" or "-1".
    const auto stretch = [&shown](const QString &by) {
        return shown + u"1: a text is stretched by "_s + by + u", not between 0.25 and 4"_s;
    };
    QTest::newRow("stretch NaN") << u"text-stretch-nan"_s << stretch(u"nan"_s);
    QTest::newRow("stretch huge") << u"text-stretch-huge"_s << stretch(u"1e+30"_s);
    QTest::newRow("stretch zero") << u"text-stretch-zero"_s << stretch(u"0"_s);
    QTest::newRow("stretch negative") << u"text-stretch-negative"_s << stretch(u"-1"_s);
    QTest::newRow("NaN position") << u"text-x-nan"_s << shown + u"1: a position is off the paper"_s;
    QTest::newRow("huge line") << u"line-huge"_s << shown + u"1: a position is off the paper"_s;
    QTest::newRow("records") << u"records-huge"_s << shown + u"1: a page holds 4294967295 records, more than 200000"_s;
    QTest::newRow("text length") << u"text-length-huge"_s << shown + u"1: a text is longer than 4096 bytes"_s;
    // Page 1 of this file is good, so the message must name page 2.
    QTest::newRow("second page") << u"second-page-bad"_s << shown + u"2: a text names font 1 of 1"_s;
    QTest::newRow("unknown record") << u"record-unknown-kind"_s << shown + u"1: a record of unknown kind 9"_s;
}

void tst_QRFile::messages()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // The row names carry no suffix; the file on disk and the name in the message both end in
    // ".QRP".
    const QString name = file + u".QRP"_s;
    try {
        loadPreparedReport(corpus() + u'/' + name);
        // Reached only if the loader accepted the file, which these rows must never allow.
        QFAIL("the file was loaded");
    } catch (const EQRFileError &e) {
        // A prefix match lets a message carry more detail after the expected text, as in the
        // "200,000 lines" row, whose expected text stops at "longer than".
        QVERIFY2(e.message().startsWith(message.arg(name)), qPrintable(e.message()));
    }
}

void tst_QRFile::aPageIsCheckedBeforeItIsDrawn()
{
    // A good page, then the same page with its last record cut short: the second draws nothing.
    TQRPageBuilder builder;
    // fontIndex returns the font's position in the page's font table, which text() then refers to.
    const int font = builder.fontIndex(TQRFont{u"Arial"_s, 10, true});
    builder.text(font, QPointF(200, 400), 1.04, u"VELDORA"_s);
    builder.rectangle(QRectF(100, 600, 2000, 800));
    builder.line(QPointF(100, 1600), QPointF(3000, 1600));
    const QByteArray good = builder.encode();
    // An empty string from checkPage means the page is accepted.
    QCOMPARE(checkPage(good), QString());

    // Draws the page onto white and counts pixels darker than mid-grey. A throw from playPage is
    // swallowed, so the count is whatever was drawn before the throw.
    auto drawn = [](const QByteArray &page) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        QPainter painter(&image);
        try {
            playPage(painter, page);
        } catch (const EQRPageError &) {
        }
        // Ending the painter finishes all drawing before the pixels are read.
        painter.end();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 128;
        }
        return ink;
    };
    QVERIFY(drawn(good) > 100);
    // Dropping the last three bytes cuts the final record, the line, part-way through.
    const QByteArray cut = good.left(good.size() - 3);
    QCOMPARE(checkPage(cut), u"the page ends in the middle of a record"_s);
    // playPage must throw on its own, not only when checkPage is called first.
    QVERIFY_THROWS_EXCEPTION(EQRPageError, [&] {
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter painter(&image);
        playPage(painter, cut);
    }());
    // No ink at all shows the whole page is checked before any record is drawn; otherwise the text
    // and box before the cut line would show.
    QCOMPARE(drawn(cut), 0);
}

void tst_QRFile::aStretchIsKeptWithinItsBounds_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("kept");
    QTest::newRow("within") << 1.125 << 1.125;
    QTest::newRow("too wide") << 1e9 << TQRPageLimits::MaxStretch;
    QTest::newRow("too narrow") << 0.0 << TQRPageLimits::MinStretch;
    // A NaN stretch is stored as 1.0, that is, the text is not stretched.
    QTest::newRow("not a number") << std::nan("") << 1.0;
}

void tst_QRFile::aStretchIsKeptWithinItsBounds()
{
    // Whatever a run works out, the page it writes is one the loader takes back.
    QFETCH(double, asked);
    QFETCH(double, kept);
    TQRPageBuilder builder;
    // TQRFont{} is the default font; only the stored stretch matters here.
    builder.text(builder.fontIndex(TQRFont{}), QPointF(200, 400), asked, u"VELDORA"_s);
    const QByteArray page = builder.encode();
    QCOMPARE(checkPage(page), QString());
    // The stretch follows the font table, the record count, the record's kind and font, and its
    // position.
    const qsizetype at = 1 + (1 + 5 + 4 + 1) + 4 + 2 + 16;
    float stored = 0;
    // The four bytes are read as a float in the machine's byte order.
    std::memcpy(&stored, page.constData() + at, sizeof stored);
    // The stored value is a float, so each expected value must survive conversion to float
    // exactly; 1.125 does.
    QCOMPARE(double(stored), kept);
}

QTEST_MAIN(tst_QRFile)
#include "tst_qrfile.moc"
