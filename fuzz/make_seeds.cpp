// Writes the fuzzer's seed corpus: prepared reports saved by the engine itself, each a few
// pages of the kinds of records a statement has, without the trailing checksum (the fuzz target
// adds it).
//   make_seeds <folder>
#include "platform/report/qrfile.h"
#include "platform/report/quickrep.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {
// Saves the report, then cuts off the last 32 bytes, the size of the SHA-256 digest that
// fuzz_qrfile appends to each input.
void save(const TQRPrinter &pages, const QString &file)
{
    savePreparedReport(pages, file);
    QFile f(file);
    // Opened for writing so it can be resized; any failure stops the program, so no seed is left
    // with its checksum.
    if (!f.open(QIODevice::ReadWrite) || !f.resize(f.size() - 32))
        qFatal("cannot cut the checksum off %s", qPrintable(file));
}
} // namespace

int main(int argc, char **argv)
{
    // Set before the application is made, so the seeds can be written without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Without an argument the seeds go to the current folder; mkpath makes any missing folders on
    // the way.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    QDir().mkpath(folder);

    // Owns the report, and through it every band, label and shape, all freed when main returns.
    TComponent owner;
    auto *rep = new TQuickRep(&owner, u"rep"_s);
    rep->setPrintIfEmpty(true);
    rep->setReportOptions(TQuickRep::FirstPageHeader | TQuickRep::LastPageFooter);
    auto band = [rep](const QString &name, TQRBandType type, double height) {
        auto *b = new TQRBand(rep, name, type);
        b->setHeight(Tenths(height));
        return b;
    };
    TQRBand *header = band(u"header"_s, TQRBandType::rbPageHeader, 254);
    TQRBand *detail = band(u"detail"_s, TQRBandType::rbDetail, 45);
    TQRBand *footer = band(u"footer"_s, TQRBandType::rbPageFooter, 130);
    TQRBand *summary = band(u"summary"_s, TQRBandType::rbSummary, 722);

    // Every label is 19 pixels high; only its place, width, font and alignment vary.
    auto label = [](TQRBand *b, const QString &name, const QString &text, const TQRFont &font, double left, double top,
                    double width, Qt::Alignment alignment) {
        auto *l = new TQRLabel(b, name);
        l->setCaption(text);
        l->setFont(font);
        l->setAlignment(alignment);
        l->setPixelBounds(left, top, width, 19);
    };
    auto shape =
        [](TQRBand *b, const QString &name, TQRShapeType kind, double left, double top, double width, double height) {
        auto *s = new TQRShape(b, name);
        s->setShape(kind);
        s->setPixelBounds(left, top, width, height);
    };
    const TQRFont title{u"Arial"_s, 11, true};
    const TQRFont small{u"Arial Narrow"_s, 6};
    label(header, u"firma"_s, u"VELDORA IMOVEIS LTDA"_s, title, 47, 1, 716, Qt::AlignHCenter);
    auto *page = new TQRSysData(header, u"pagina"_s);
    page->setText(u"Pagina "_s);
    page->setFont(TQRFont{u"Arial"_s, 8});
    page->setAlignment(Qt::AlignRight);
    page->setAutoSize(true);
    page->setPixelBounds(689, 1, 74, 17);
    shape(header, u"linha"_s, TQRShapeType::qrsHorLine, 2, 74, 775, 1);
    // Accented capitals put text beyond ASCII into the seed.
    label(detail, u"locador"_s, u"JOSÉ ÁVILA ÇÃO ÜBER - LOCADOR COM NOME LONGO"_s, small, 50, -1, 160, Qt::AlignLeft);
    label(detail, u"aluguel"_s, u"1.234,50"_s, small, 584, -1, 37, Qt::AlignRight);
    shape(detail, u"sob"_s, TQRShapeType::qrsHorLine, 0, 14, 779, 1);
    label(footer, u"total"_s, u"Total da página:"_s, TQRFont{u"Arial Narrow"_s, 6, true}, 510, 2, 74, Qt::AlignRight);
    shape(summary, u"quadro"_s, TQRShapeType::qrsRectangle, 236, 58, 292, 95);
    label(summary, u"issqn"_s, u"Valor do ISSQN:"_s, TQRFont{u"Arial Narrow"_s, 8, true}, 254, 122, 161,
          Qt::AlignRight);
    label(summary, u"ass"_s, u"ORVALINO TESMARE DUCAVEL"_s, TQRFont{u"Arial Narrow"_s, 10, true, true, true}, 260, 218,
          252, Qt::AlignHCenter);

    TQRPrinter one;
    // A report that fails to prepare ends the program with 1 before any file is written.
    if (!rep->Prepare(one))
        return 1;
    save(one, folder + u"/one-page.QRP"_s);

    // The second seed is the same report with only the page turned to landscape.
    TQRPage landscape = rep->Page();
    landscape.Orientation = QPageLayout::Landscape;
    rep->setPage(landscape);
    TQRPrinter wide;
    rep->Prepare(wide);
    save(wide, folder + u"/landscape.QRP"_s);
    return 0;
}
