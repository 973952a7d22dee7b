// libFuzzer target for the prepared-report loader: the input is a file's bytes without its
// trailing checksum, which is worked out here, so that the fuzzer gets past the checksum to the
// pages themselves (anyone can write a file with a good checksum). A loaded report is drawn, as
// "Load Report" would show it, at the page's actual size on a screen: a page that takes long to
// draw runs past the per-input time limit of fuzz/run.sh and is a finding like a crash.
#include "platform/report/qrfile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

namespace {
QGuiApplication *application()
{
    static int argc = 1;
    static char name[] = "fuzz_qrfile";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return app;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        const std::unique_ptr<TQRPrinter> pages = loadPreparedReport(buffer, QStringLiteral("fuzz.QRP"));
        // A sheet of A4 at 96 dots per inch, drawn as the preview draws it: the pixels a page
        // fills count as much as its drawing calls.
        QImage image(794, 1123, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        for (int n = 1; n <= std::min(pages->pageCount(), 3); ++n) {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            pages->drawPage(painter, n);
        }
    } catch (const Exception &e) {
        if (e.message().isEmpty())
            std::abort(); // every refusal says why
    }
    return 0;
}
