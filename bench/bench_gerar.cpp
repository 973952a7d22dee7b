// "Gerar" through the real main window (handler to rows shown in the grid) against the data
// module's own open of the same rows, alternated in one process so both see the same caches.
// Prints the medians and their ratio; bench/gerar.sh runs it. Target: ratio <= 1.2.
// With --gerar-only it times "Gerar" alone and prints its median, for comparing two builds
// side by side (bench/gerar-builds.sh).
#include "platform/forms/application.h"
#include "data/dataModCad.h"
#include "platform/forms/dbgrid.h"
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void openAlone(TdmdCadastro *dm, const QString &text)
{
    dm->sqlTovmar->Close();
    dm->cdsTovmar->Close();
    dm->sqlTovmar->setCommandText(text);
    dm->sqlTovmar->ParamByName(QStringLiteral("DT_INI")).setAsDate(QDate(2026, 11, 1));
    dm->sqlTovmar->ParamByName(QStringLiteral("DT_FIM")).setAsDate(QDate(2026, 11, 30));
    dm->sqlTovmar->Open();
    dm->cdsTovmar->Open();
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [RUNS [--gerar-only]]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    const bool gerarOnly = argc > 3 && QByteArray(argv[3]) == "--gerar-only";
    TovmarSettings settings;
    settings.database = QString::fromLocal8Bit(argv[1]);

    try {
        frmTovmar = new TfrmTovmar;
        dmdCadastro = new TdmdCadastro(nullptr, settings);
        frmImpressao = new TfrmImpressao;
        frmConfig = new TfrmConfig;
        frmTovmar->setClock([] { return QDate(2026, 12, 14); });
        frmTovmar->show();
        QCoreApplication::processEvents();

        if (gerarOnly) {
            frmTovmar->btnGerarClick(nullptr); // connect, warm the caches
            std::vector<double> window;
            for (int i = 0; i < runs; ++i) {
                QElapsedTimer t;
                t.start();
                frmTovmar->btnGerarClick(nullptr);
                frmTovmar->dbgDados->repaint();
                QCoreApplication::processEvents();
                window.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::printf("rows=%d gerar_ms=%.3f\n", dmdCadastro->cdsTovmar->RecordCount(), median(window));
            delete frmConfig;
            delete frmImpressao;
            delete dmdCadastro;
            delete frmTovmar;
            return 0;
        }

        // A module of its own on the same database, with the text "Gerar" builds.
        TdmdCadastro alone(nullptr, settings);
        alone.setObjectName(QStringLiteral("dmdBench"));
        frmTovmar->btnGerarClick(nullptr); // connect both, warm the caches
        const QString text = dmdCadastro->sqlTovmar->CommandText();
        openAlone(&alone, text);

        std::vector<double> window, module;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            frmTovmar->btnGerarClick(nullptr);
            frmTovmar->dbgDados->repaint(); // the rows are on screen
            QCoreApplication::processEvents();
            window.push_back(double(t.nsecsElapsed()) / 1e6);

            t.start();
            openAlone(&alone, text);
            module.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("rows=%d gerar_ms=%.1f module_ms=%.1f ratio=%.2f (target <= 1.2)\n",
                    dmdCadastro->cdsTovmar->RecordCount(), median(window), median(module),
                    median(window) / median(module));
        delete frmConfig;
        delete frmImpressao;
        delete dmdCadastro;
        delete frmTovmar;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
