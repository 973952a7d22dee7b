// The 10,000-row statement printed to a queue of the print service (a print run: the rows walked
// again, each page played on the printer as it is finished) against replaying the pages of a
// finished run onto the same printer (target ratio <= 1.0), with the preview run of the same
// rows beside them. Runs alternated, the print run and the replay taking turns at going first, so
// that a load that comes and goes slows both alike; medians of eleven, and the median of the
// ratios of the pairs. Needs the queue of bench/print-queue.sh.
#include "app/assembly.h"
#include "bench/benchrows.h"
#include "data/dataModCad.h"
#include "platform/report/qrprinter.h"
#include "platform/report/quickrep.h"
#include "report/untImpressao.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double ms(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    // As the program does before anything else.
    installMemoryPolicy();
    QApplication app(argc, argv);
    const QString queue = qEnvironmentVariable("BENCH_QUEUE");
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (queue.isEmpty() || info.isNull()) {
        std::fprintf(stderr, "no print queue \"%s\": run bench/print-queue.sh\n", qPrintable(queue));
        return 2;
    }
    TdmdCadastro dm(nullptr, TovmarSettings());
    TfrmImpressao form;
    form.qrPeriodo->setCaption(QStringLiteral("Referênte ao mês de NOVEMBRO de 2026"));
    FillBenchRows(dm, 10000);

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("tovmar bench"));
    std::vector<double> print, replay, preview, ratio;
    int pages = 0;
    for (int i = 0; i < 11; ++i) {
        TQRPrinter kept;
        preview.push_back(ms([&] { form.qrep->Prepare(kept); }));
        pages = kept.pageCount();
        if (i % 2 == 0) {
            print.push_back(ms([&] { form.qrep->Print(&printer); }));
            replay.push_back(ms([&] { kept.print(&printer); }));
        } else {
            replay.push_back(ms([&] { kept.print(&printer); }));
            print.push_back(ms([&] { form.qrep->Print(&printer); }));
        }
        ratio.push_back(print.back() / replay.back());
    }
    std::printf("10,000 rows, %d pages to CUPS queue \"%s\": print run %.0f ms, replaying the finished pages %.0f ms, "
                "ratio %.2f (pairs: median %.2f, %.2f to %.2f) (target <= 1.0); preview run %.0f ms, "
                "print / preview %.2f\n",
                pages, qPrintable(queue), median(print), median(replay), median(print) / median(replay), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
                median(preview), median(print) / median(preview));
    return 0;
}
