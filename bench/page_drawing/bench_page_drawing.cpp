// Draws every page of each prepared-report file given as the preview draws the page shown, at
// "Zoom to width" in a maximized window on a full-HD screen, and prints the slowest page's time
// per file, or the loader's refusal:
//   bench_page_drawing [--width pixels] file.QRP...
#include "platform/report/qrfile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    int width = 1880;
    if (files.size() >= 2 && files.constFirst() == u"--width"_s) {
        width = files.at(1).toInt();
        files = files.mid(2);
    }
    constexpr double dpi = 96.0;
    double slowest = 0;
    for (const QString &file : std::as_const(files)) {
        std::unique_ptr<TQRPrinter> pages;
        QElapsedTimer loading;
        loading.start();
        try {
            pages = loadPreparedReport(file);
        } catch (const Exception &e) {
            std::printf("%-40s refused in %6.1f ms: %s\n", qPrintable(QFileInfo(file).fileName()),
                        double(loading.nsecsElapsed()) / 1e6, qPrintable(e.message()));
            continue;
        }
        const double loaded = double(loading.nsecsElapsed()) / 1e6;
        // The preview's own drawing: the page at its paper size, scaled to fill the width.
        const double zoom = width / (pages->paperWidth().value() / Tenths::TenthsPerInch * dpi);
        const QSize size(width, int(std::lround(pages->paperLength().value() / Tenths::TenthsPerInch * dpi * zoom)));
        double worst = 0;
        for (int n = 1; n <= pages->pageCount(); ++n) {
            QImage image(size, QImage::Format_RGB32);
            image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
            image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
            image.fill(Qt::white);
            QElapsedTimer drawing;
            drawing.start();
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                painter.scale(zoom, zoom);
                pages->drawPage(painter, n);
            }
            worst = std::max(worst, double(drawing.nsecsElapsed()) / 1e6);
        }
        slowest = std::max(slowest, worst);
        std::printf("%-40s loaded in %6.1f ms, %d pages, slowest page drawn in %8.1f ms\n",
                    qPrintable(QFileInfo(file).fileName()), loaded, pages->pageCount(), worst);
    }
    std::printf("slowest page of all: %.1f ms (target: well under 1000 ms)\n", slowest);
    return 0;
}
