// The preview run against the GUI thread, and printing against previewing:
//  1. "Imprimir" in the main window over 50,000 and over 1,000,000 rows, on a real X server: the
//     modal preview shows the pages as the run builds them while the main window's grid follows
//     the rows the run walks. The longest gap between two turns of the GUI thread's event loop
//     (target < 50 ms at both sizes), how far the run had got when page 1 was first drawn
//     (target < 5 %), and the grid's row once the run has ended (the last one);
//  2. the 10,000-row report printed to PDF through Qt's engine beside the preview run of the same
//     rows, alternated. Printing is held to replaying the finished pages on the same printer, a
//     queue of the print service: bench/print-queue.sh.
// Run by bench/preview.sh on a private Xvfb display.
#include "app/assembly.h"
#include "platform/forms/application.h"
#include "bench/benchrows.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {


double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double previewRunMs(TQuickRep *qrep)
{
    QElapsedTimer t;
    t.start();
    const auto output = qrep->StartPreviewRun();
    qrep->waitUntilIdle();
    return double(t.nsecsElapsed()) / 1e6;
}

// "Imprimir" over the month's rows, with the preview closed once its run has ended. Prints the
// figures of the run and gives its longest GUI gaps in milliseconds: in all, and after page 1.
std::pair<qint64, qint64> imprimir()
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, page1Ms = -1;
    // What the GUI thread itself spent in its longest gap: on a busy machine a gap can be a wait
    // for a core rather than work.
    double lastCpu = threadCpuMs(), longestCpu = 0;
    qint64 longestEnd = 0;
    // The same once page 1 is on screen: the walk's steady state, without the window's opening.
    qint64 longestWalking = 0;
    int progressAtPage1 = -1;
    int pages = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = threadCpuMs();
        if (now - last > longest) {
            longest = now - last;
            longestCpu = cpu - lastCpu;
            longestEnd = now;
        }
        if (page1Ms >= 0)
            longestWalking = std::max(longestWalking, now - last);
        last = now;
        lastCpu = cpu;
        auto *preview = qobject_cast<TQRStandardPreview *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        if (progressAtPage1 < 0 && preview->QRPreview()->pageDrawn()) {
            progressAtPage1 = preview->shownPages()->progress();
            page1Ms = now;
        }
        if (preview->runEnded()) {
            pages = preview->shownPages()->pageCount();
            preview->close();
        }
    });
    clock.start();
    tick.start(1);
    // Clicked as a user does: the press takes the focus from the grid to the button.
    QTest::mouseClick(frmTovmar->btnImprimir, Qt::LeftButton);
    const qint64 runMs = clock.elapsed();
    tick.stop();
    // The grid's last catch-up with the walk, a moment after the run.
    const int lastRow = dmdCadastro->cdsTovmar->RecordCount() - 1;
    QElapsedTimer settling;
    settling.start();
    while (frmTovmar->dbgDados->currentIndex().row() != lastRow && settling.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("  %d pages in %lld ms; longest GUI gap %lld ms (%.0f ms of it on the CPU, ended %lld ms in), "
                "after page 1 %lld ms; page 1 drawn after %lld ms, at %d %% of the run; grid on row %d of %d\n",
                pages, static_cast<long long>(runMs), static_cast<long long>(longest), longestCpu,
                static_cast<long long>(longestEnd), static_cast<long long>(longestWalking),
                static_cast<long long>(page1Ms), progressAtPage1, frmTovmar->dbgDados->currentIndex().row() + 1,
                lastRow + 1);
    std::fflush(stdout);
    return {longest, longestWalking};
}

} // namespace

int main(int argc, char **argv)
{
    installMemoryPolicy(); // as the program does before anything else
    TApplication app(argc, argv);
    installReportPreview();
    // The program's own order: the main window, the data module, the report.
    frmTovmar = new TfrmTovmar;
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings());
    frmImpressao = new TfrmImpressao;
    TQuickRep *qrep = frmImpressao->qrep;
    frmTovmar->show();
    while (!frmTovmar->windowHandle() || !frmTovmar->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // 1. The GUI thread while "Imprimir" previews the month.
    const bool printOnly = !qEnvironmentVariableIsEmpty("BENCH_PRINT_ONLY"); // for profiling
    if (!printOnly) {
        const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS"));
        for (const int rows : {50000, 1000000}) {
            // The month is filled with the grid unbound: the fill is not what is measured.
            frmTovmar->dsTovmar->setDataSet(nullptr);
            FillBenchRows(*dmdCadastro, rows);
            frmTovmar->dsTovmar->setDataSet(dmdCadastro->cdsTovmar);
            std::printf("preview of %d rows through \"Imprimir\", %d runs:\n", rows, runs);
            std::vector<double> gaps, walking;
            for (int i = 0; i < runs; ++i) {
                const auto [longest, afterPage1] = imprimir();
                gaps.push_back(double(longest));
                walking.push_back(double(afterPage1));
            }
            std::printf("preview %d rows: median longest GUI gap %.0f ms (target < 50), after page 1 %.0f ms\n", rows,
                        median(gaps), median(walking));
        }
    }
    // The printing figures are those of the report alone, as before the window joined the bench.
    frmTovmar->dsTovmar->setDataSet(nullptr);
    frmImpressao->qrPeriodo->setCaption(QStringLiteral("Referênte ao mês de NOVEMBRO de 2026"));

    // 2. Printing to PDF against previewing, 10,000 rows.
    FillBenchRows(*dmdCadastro, 10000);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_PDF"));
    if (!dir.autoRemove())
        std::printf("pdfs in %s\n", qPrintable(dir.path()));
    auto printMs = [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("print.pdf")));
        QElapsedTimer t;
        t.start();
        qrep->Print(&printer);
        return double(t.nsecsElapsed()) / 1e6;
    };
    if (printOnly) {
        std::printf("10,000 rows: print to PDF %.0f ms\n", printMs());
    } else {
        std::vector<double> printedMs, previewMs;
        for (int i = 0; i < 5; ++i) {
            previewMs.push_back(previewRunMs(qrep));
            printedMs.push_back(printMs());
        }
        std::printf("10,000 rows: print to PDF %.0f ms, preview run %.0f ms, ratio %.2f\n", median(printedMs),
                    median(previewMs), median(printedMs) / median(previewMs));
    }

    delete frmImpressao;
    delete dmdCadastro;
    delete frmTovmar;
    return 0;
}
