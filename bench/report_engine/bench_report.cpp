// A run of the statement over 10,000 rows (about 193 pages) into prepared pages, side by side with
// the floor: painting the very same texts, boxes and lines straight into QPictures with QPainter,
// with no dataset, no events, no measuring and no page store. Prints the ratio (target <= 1.0)
// and the page store's bytes per page beside the pictures' (target: at least 3 times fewer).
// Run with --benchmark_enable_random_interleaving so that the two alternate.
// With --memory: the growth of the process's peak memory over a 1,000-page run (target <= 20 MB).
#include "data/dataModCad.h"
#include "report/untImpressao.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPicture>

#include <benchmark/benchmark.h>

#include "bench/benchrows.h"

#include <cstdio>
#include <map>

namespace {


// Holds the data module, the report form and a copy of every page's drawn items from one run made
// with page recording on, so that the floor paints exactly the items the report run produced.
struct Fixture {
    TdmdCadastro dm{nullptr, TovmarSettings()};
    TfrmImpressao form;
    std::vector<TQRPageRecord> pages;

    explicit Fixture(int rows)
    {
        FillBenchRows(dm, rows);
        // Page recording must be on before Prepare for pageRecord to return the page's items;
        // pages are numbered from 1.
        TQRPrinter out;
        out.setRecordPages(true);
        form.qrep->Prepare(out);
        for (int n = 1; n <= out.pageCount(); ++n)
            pages.push_back(out.pageRecord(n));
    }
};

Fixture &fixture()
{
    // Built on the first call, which each benchmark makes before its timed loop, so the 10,000-row
    // fill and the recording run are never timed; both benchmarks share the one fixture.
    static Fixture f(10000);
    return f;
}

double twips(Tenths t)
{
    // One inch's worth of tenths (Tenths::TenthsPerInch) gives 1440 twips, the unit the floor's
    // painter is scaled to.
    return t.value() * 1440.0 / Tenths::TenthsPerInch;
}

// Set by the last iteration of each benchmark and read by main after all runs; a figure left at 0
// means that benchmark did not run, and main then prints no bytes line.
double storeBytesPerPage = 0;
double pictureBytesPerPage = 0;

void BM_ReportRun(benchmark::State &state)
{
    Fixture &f = fixture();
    int pages = 0;
    for (auto _ : state) {
        // A fresh page store each iteration, without page recording, so each timed run pays for
        // the store alone.
        TQRPrinter out;
        f.form.qrep->Prepare(out);
        pages = out.pageCount();
        storeBytesPerPage = double(out.store().bytes()) / pages;
        benchmark::DoNotOptimize(out.store().bytes());
    }
    state.counters["pages"] = pages;
    state.counters["bytes/page"] = storeBytesPerPage;
}

void BM_PaintFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    // Fonts resolved before timing: the floor is the painting alone.
    struct Font {
        TQRFont spec;
        QFont font;
        double ascent;
    };
    std::vector<std::unique_ptr<Font>> fonts;
    // Parallel to each page's items: fontOf[n][i] is the resolved font of item i of page n, or
    // null for lines and rectangles.
    std::vector<std::vector<const Font *>> fontOf(f.pages.size());
    for (size_t n = 0; n < f.pages.size(); ++n) {
        for (const TQRDrawnItem &item : f.pages[n].items) {
            const Font *font = nullptr;
            if (item.kind == TQRDrawnItem::Text) {
                // Linear search over the distinct fonts seen so far, matched by their full spec.
                for (const auto &known : fonts) {
                    if (known->spec == item.font)
                        font = known.get();
                }
                if (!font) {
                    TQRTextMetrics m(item.font);
                    fonts.push_back(std::make_unique<Font>(
                        Font{item.font, m.drawingFont(20), twips(Tenths::fromPixels(m.ascent()))}));
                    font = fonts.back().get();
                }
            }
            fontOf[n].push_back(font);
        }
    }
    for (auto _ : state) {
        qint64 bytes = 0;
        for (size_t n = 0; n < f.pages.size(); ++n) {
            QPicture picture;
            QPainter p(&picture);
            // Makes one painter unit one twip: at a logical 96 dpi the scale is 96 / 1440, about
            // 0.067 device units per twip.
            p.scale(picture.logicalDpiX() / 1440.0, picture.logicalDpiY() / 1440.0);
            p.setPen(QPen(Qt::black, 0));
            // The font last set on this page's painter, so that setFont is called only when
            // consecutive texts differ.
            const Font *current = nullptr;
            const auto &items = f.pages[n].items;
            for (size_t i = 0; i < items.size(); ++i) {
                const TQRDrawnItem &item = items[i];
                const QRectF box(twips(item.box.left), twips(item.box.top), twips(item.box.width),
                                 twips(item.box.height));
                switch (item.kind) {
                case TQRDrawnItem::Text:
                    // An empty text draws nothing and leaves the current font as it was.
                    if (item.text.isEmpty())
                        break;
                    if (current != fontOf[n][i]) {
                        current = fontOf[n][i];
                        p.setFont(current->font);
                    }
                    p.drawText(QPointF(twips(item.textLeft), box.top() + current->ascent), item.text);
                    break;
                case TQRDrawnItem::Line:
                    p.drawLine(box.topLeft(), box.bottomRight());
                    break;
                case TQRDrawnItem::Rectangle:
                    p.setBrush(Qt::white);
                    p.drawRect(box);
                    // The brush is reset so that no later item inherits the white fill.
                    p.setBrush(Qt::NoBrush);
                    break;
                }
            }
            // The painting must end before size() so that the picture holds every recorded
            // command.
            p.end();
            bytes += picture.size();
        }
        benchmark::DoNotOptimize(bytes);
        pictureBytesPerPage = double(bytes) / double(f.pages.size());
    }
    state.counters["pages"] = double(f.pages.size());
    state.counters["bytes/page"] = pictureBytesPerPage;
}

// Five repetitions give the median aggregate that the reporter keeps.
BENCHMARK(BM_ReportRun)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PaintFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Keyed by function name alone, since neither benchmark takes an argument; main looks
            // up those two names.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

long statusKb(const char *key)
{
    // Returns the first number after the key, in kB as the kernel reports it ("VmHWM:  123456 kB"
    // gives 123456), or -1 if the file cannot be read or the key is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int memory()
{
    TdmdCadastro dm(nullptr, TovmarSettings());
    TfrmImpressao form;
    // 51,980 rows, the count whose run the printout reports as a 1,000-page run.
    FillBenchRows(dm, 52 * 1000 - 20);
    // Start the peak afresh, so that only the run counts.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current one;
    // any other outcome than one byte written stops the measure.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot reset the peak memory figure\n");
        return 1;
    }
    clear.close();
    // Taken after the reset, so peak minus before is the run's own growth.
    const long before = statusKb("VmRSS:");
    TQRPrinter out;
    form.qrep->Prepare(out);
    const long peak = statusKb("VmHWM:");
    std::printf("1,000-page run: %d pages, page store %.1f MB %s, peak memory grew by %.1f MB (target <= 20 MB)\n",
                out.pageCount(), double(out.store().bytes()) / 1e6,
                out.store().onDisk() ? "in its temporary file" : "in memory", double(peak - before) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The memory measure runs on its own, without the benchmark library, and its result is the
    // exit status.
    if (argc > 1 && QByteArray(argv[1]) == "--memory")
        return memory();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A name missing from the map reads as 0, and the ratio line is then skipped.
    const double run = reporter.seconds["BM_ReportRun"];
    const double floor = reporter.seconds["BM_PaintFloor"];
    if (run > 0 && floor > 0)
        std::printf("10,000 rows: report run %.1f ms, paint floor %.1f ms, ratio %.2f (target <= 1.0)\n", run, floor,
                    run / floor);
    if (storeBytesPerPage > 0 && pictureBytesPerPage > 0)
        std::printf("page store %.1f KB per page, the same page as a QPicture %.1f KB: %.1f times fewer bytes "
                    "(target >= 3)\n",
                    storeBytesPerPage / 1024, pictureBytesPerPage / 1024, pictureBytesPerPage / storeBytesPerPage);
    benchmark::Shutdown();
    return 0;
}
