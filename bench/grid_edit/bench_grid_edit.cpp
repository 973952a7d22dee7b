// Inserting a row in the middle of the report rows, storing it, deleting it again, and painting
// the grid's visible page after each change: on 100,000 rows against the same on 100 rows.
// The grid reads only the rows it shows and the table moves no row's values on a change, so the
// large table should cost at most twice the small one (target ratio <= 2).
#include "bench/benchrows.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"

#include <QApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

struct Grid {
    TdmdCadastro dm{nullptr, TovmarSettings()};
    TDataSource source;
    TDBGrid grid;

    explicit Grid(int rows)
    {
        FillBenchRows(dm, rows);
        source.setDataSet(dm.cdsTovmar);
        grid.setDataSource(&source);
        grid.resize(806, 442);
        grid.show();
        // Painting needs the window on the (offscreen) screen.
        while (!grid.windowHandle() || !grid.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        dm.cdsTovmar->MoveTo(rows / 2);
        grid.viewport()->repaint();
    }
};

// Built once per size and freed before the application object.
std::map<int, std::unique_ptr<Grid>> grids;

Grid &grid(int rows)
{
    auto &g = grids[rows];
    if (!g)
        g = std::make_unique<Grid>(rows);
    return *g;
}

void BM_InsertDeleteMiddle(benchmark::State &state)
{
    Grid &g = grid(int(state.range(0)));
    TClientDataSet *cds = g.dm.cdsTovmar;
    for (auto _ : state) {
        cds->Insert();
        g.dm.cdsTovmarPROPRIETARIO->setAsString(QStringLiteral("Novo"));
        cds->Post();
        g.grid.viewport()->repaint();
        cds->Delete();
        g.grid.viewport()->repaint();
    }
}
BENCHMARK(BM_InsertDeleteMiddle)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name + '/' + run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.seconds["BM_InsertDeleteMiddle/100"];
    const double large = reporter.seconds["BM_InsertDeleteMiddle/100000"];
    if (small > 0 && large > 0)
        std::printf("insert, store, delete and repaint in the middle: 100 rows %.1f us, 100,000 rows %.1f us, "
                    "ratio %.2f (target <= 2)\n",
                    small, large, large / small);
    grids.clear();
    benchmark::Shutdown();
    return 0;
}
