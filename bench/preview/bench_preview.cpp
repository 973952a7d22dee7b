// The preview run against the GUI thread, and printing against previewing:
//  1. a preview run over 50,000 rows with the preview window showing: the longest gap between two
//     turns of the GUI thread's event loop (target < 50 ms), and how far the run had got when
//     page 1 was first drawn (target < 5 %);
//  2. the 10,000-row report printed to PDF through Qt's engine beside the preview run of the same
//     rows, alternated. Printing is held to replaying the finished pages on the same printer, a
//     queue of the print service: bench/print-queue.sh.
// Run by bench/preview.sh on the offscreen platform.
#include "app/assembly.h"
#include "platform/forms/application.h"
#include "bench/benchrows.h"
#include "data/dataModCad.h"
#include "platform/report/qrpreview.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "report/untImpressao.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {


double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double previewRunMs(TQuickRep *qrep)
{
    QElapsedTimer t;
    t.start();
    const auto output = qrep->StartPreviewRun();
    qrep->waitUntilIdle();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    installMemoryPolicy(); // as the program does before anything else
    TApplication app(argc, argv);
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings());
    frmImpressao = new TfrmImpressao;
    TQuickRep *qrep = frmImpressao->qrep;
    frmImpressao->qrPeriodo->setCaption(QStringLiteral("Referênte ao mês de NOVEMBRO de 2026"));

    // 1. The GUI thread during a 50,000-row preview run.
    const bool printOnly = !qEnvironmentVariableIsEmpty("BENCH_PRINT_ONLY"); // for profiling
    FillBenchRows(*dmdCadastro, printOnly ? 10 : 50000);
    const auto output = qrep->StartPreviewRun();
    TQRStandardPreview preview(qrep, output);
    preview.show();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    int progressAtPage1 = -1;
    qint64 page1Ms = -1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (progressAtPage1 < 0 && preview.QRPreview()->pageDrawn()) {
            progressAtPage1 = output->progress();
            page1Ms = now;
        }
    });
    tick.start(1);
    qrep->waitUntilIdle();
    tick.stop();
    std::printf("preview 50,000 rows: %d pages in %lld ms; longest GUI gap %lld ms (target < 50); "
                "page 1 drawn after %lld ms, at %d %% of the run (target < 5)\n",
                output->pageCount(), static_cast<long long>(clock.elapsed()), static_cast<long long>(longest),
                static_cast<long long>(page1Ms), progressAtPage1);
    preview.close();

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
    return 0;
}
