// Where printed text puts its ink, read back from the output itself: the statement printed to a
// PDF file by Qt's engine and rasterised by poppler at 600 dots per inch, and the preview's pages
// drawn at several zooms. A right-aligned control's ink must end on its designed right edge and
// centred text must sit on its box's centre, whatever the resolution.
//
// What "ends on the edge" means: the last glyph's advance ends on the edge, and its ink stops
// short of that by the glyph's right side bearing, as the font gives it at the drawn size (a
// colon's bearing is wider than a zero's). So the ink is expected at the designed right edge
// less the last glyph's right bearing, and a centred line's ink centre at the box's centre
// moved by half the difference of its first glyph's left bearing and last glyph's right one.

#include "data/dataModCad.h"
#include "report/untImpressao.h"
#include "tests/support/childprocess.h"

#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

namespace {

constexpr double PrintedDotsPerInch = 600;
// How far ink may be from where the design puts it.
constexpr double ToleranceMm = 0.1;

double millimetresPerDot(double dotsPerInch)
{
    return 25.4 / dotsPerInch;
}

// The horizontal extent of the ink in `area` (millimetres from the page's top-left corner) of a
// page raster with `dotsPerInch`. A dot is ink when darker than mid-grey; an edge is taken at
// the outer side of its last inked dot.
struct Ink {
    bool found = false;
    double left = 0;
    double right = 0;
    double centre() const { return (left + right) / 2; }
};

Ink inkIn(const QImage &page, double dotsPerInch, const QRectF &area)
{
    const double perMm = 1.0 / millimetresPerDot(dotsPerInch);
    const int x0 = std::max(0, int(std::floor(area.left() * perMm)));
    const int x1 = std::min(page.width(), int(std::ceil(area.right() * perMm)));
    const int y0 = std::max(0, int(std::ceil(area.top() * perMm)));
    const int y1 = std::min(page.height(), int(std::floor(area.bottom() * perMm)));
    int first = x1;
    int last = x0 - 1;
    for (int y = y0; y < y1; ++y) {
        const uchar *line = page.constScanLine(y);
        for (int x = x0; x < x1; ++x) {
            if (line[x] < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    Ink ink;
    ink.found = last >= first;
    ink.left = first / perMm;
    ink.right = (last + 1) / perMm;
    return ink;
}

// A page of `pdf` at PrintedDotsPerInch; only its part `dots` when given, in dots from the page's
// top-left corner.
QImage rasterised(const QString &pdf, int page, const QRect &dots = QRect())
{
    const QString n = QString::number(page);
    QStringList arguments{u"-r"_s, QString::number(PrintedDotsPerInch), u"-gray"_s, u"-png"_s, u"-f"_s, n, u"-l"_s, n};
    if (!dots.isNull()) {
        arguments << u"-x"_s << QString::number(dots.x()) << u"-y"_s << QString::number(dots.y()) << u"-W"_s
                  << QString::number(dots.width()) << u"-H"_s << QString::number(dots.height());
    }
    testsupport::ChildOptions slow;
    slow.deadline = 2 * testsupport::LongWait;
    const testsupport::ChildResult p =
        testsupport::runChild(QStandardPaths::findExecutable(u"pdftoppm"_s), arguments << pdf, slow);
    if (!p.succeeded())
        return {};
    return QImage::fromData(p.output).convertToFormat(QImage::Format_Grayscale8);
}

// The text poppler reads in `area` (millimetres from the page's top-left corner) of a page of
// `pdf`, blanks run together.
QString textIn(const QString &pdf, int page, const QRectF &area)
{
    const double perMm = PrintedDotsPerInch / 25.4;
    const int x0 = int(std::floor(area.left() * perMm));
    const int y0 = int(std::floor(area.top() * perMm));
    const int x1 = int(std::ceil(area.right() * perMm));
    const int y1 = int(std::ceil(area.bottom() * perMm));
    const QString n = QString::number(page);
    const testsupport::ChildResult p = testsupport::runChild(
        QStandardPaths::findExecutable(u"pdftotext"_s),
        {u"-r"_s, QString::number(PrintedDotsPerInch), u"-x"_s, QString::number(x0), u"-y"_s, QString::number(y0),
         u"-W"_s, QString::number(x1 - x0), u"-H"_s, QString::number(y1 - y0), u"-f"_s, n, u"-l"_s, n, u"-layout"_s, pdf,
         u"-"_s});
    if (!p.succeeded())
        return u"(pdftotext failed)"_s;
    return QString::fromUtf8(p.output).simplified();
}

// A page of the preview's, drawn as the preview draws it at `zoom` on a 96 dots-per-inch screen.
QImage previewPage(const TQRPrinter &pages, int page, double zoom)
{
    constexpr double screenDpi = 96;
    const QSizeF paper(pages.paperWidth().millimetres(), pages.paperLength().millimetres());
    QImage image(int(std::ceil(paper.width() / 25.4 * screenDpi * zoom)),
                 int(std::ceil(paper.height() / 25.4 * screenDpi * zoom)), QImage::Format_RGB32);
    const int dotsPerMetre = int(std::lround(screenDpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(zoom, zoom);
        pages.drawPage(painter, page);
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

double twipsToMm(double twips)
{
    return twips * 25.4 / 1440.0;
}

// Where a control's ink belongs on the page and where to look for it.
struct Expected {
    Qt::Alignment alignment;
    double edge = 0; // the ink's right edge, left edge or centre, by alignment, in mm
    QRectF area;     // the line's ink can only be here
};

Expected expectedInk(const TQRDrawnItem &item)
{
    const QString line = item.text.section(u'\n', 0, 0);
    const TQRTextMetrics metrics(item.font);
    const QFontMetricsF drawn(metrics.drawingFont(TQRRecordPainter::UnitsPerPoint));
    const double leftBearing = twipsToMm(drawn.leftBearing(line.front()));
    const double rightBearing = twipsToMm(drawn.rightBearing(line.back()));

    const double boxLeft = item.box.left.millimetres();
    const double boxRight = item.box.right().millimetres();
    Expected e;
    e.alignment = item.alignment;
    // Both bearings are positive where the ink stays inside the advance.
    if (item.alignment & Qt::AlignRight)
        e.edge = boxRight - rightBearing;
    else if (item.alignment & Qt::AlignHCenter)
        e.edge = (boxLeft + boxRight) / 2 + (leftBearing - rightBearing) / 2;
    else
        e.edge = boxLeft + leftBearing;
    const double top = item.box.top.millimetres();
    const double lineHeight = Tenths::fromPixels(metrics.lineHeight()).millimetres();
    const double slack = 0.5;
    e.area = QRectF(QPointF(item.textLeft.millimetres() - slack, top + 0.05),
                    QPointF((item.textLeft + item.textWidth).millimetres() + slack,
                            top + std::min(item.box.height.millimetres(), lineHeight) - 0.05));
    return e;
}

double measured(const Ink &ink, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return ink.right;
    if (alignment & Qt::AlignHCenter)
        return ink.centre();
    return ink.left;
}

} // namespace

class tst_InkEdges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void printed_data();
    void printed();
    void previewed_data();
    void previewed();
    void amountsPrintWhole_data();
    void amountsPrintWhole();

private:
    void controls();
    const TQRDrawnItem &item(const QString &component, int occurrence, int page) const;

    TdmdCadastro *m_dados = nullptr;
    TfrmImpressao *m_form = nullptr;
    QTemporaryDir m_dir;
    std::unique_ptr<TQRPrinter> m_pages;
    std::vector<TQRPageRecord> m_records;
    QString m_pdf;
    std::map<int, QImage> m_printed;
    std::map<std::pair<int, double>, QImage> m_previewed;
    // The statement of one large amount, printed for amountsPrintWhole.
    double m_amount = 0;
    QString m_amountPdf;
    std::vector<TQRPageRecord> m_amountRecords;
};

void tst_InkEdges::initTestCase()
{
    if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // An A4 page at 600 dots per inch is 35 MB of grey.
    QImageReader::setAllocationLimit(256);
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;

    // 53 rows: a full first page, and a second with one row and the summary.
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < 53; ++i) {
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(u"JOSÉ DA SILVA"_s);
        m_dados->cdsTovmarIMOVEL->setAsString(u"RUA DAS FLORES 10"_s);
        m_dados->cdsTovmarINQUILINO->setAsString(u"MARIA SOUZA"_s);
        m_dados->cdsTovmarALUGUEL->setAsFloat(i == 0 ? 1234.5 : 100.0);
        m_dados->cdsTovmarTAXA_ADM->setAsFloat(10.0);
        m_dados->cdsTovmarOUTROS->setAsFloat(1.0);
        m_dados->cdsTovmarOBSERVACOES->setAsString(i == 0 ? u"X"_s : u"EM DIA:"_s);
        cds->Post();
    }
    m_form->qrPeriodo->setCaption(u"Referente ao Mês de Março de 2024"_s);

    m_pages = std::make_unique<TQRPrinter>();
    m_pages->setRecordPages(true);
    QVERIFY(m_form->qrep->Prepare(*m_pages));
    QCOMPARE(m_pages->pageCount(), 2);
    for (int n = 1; n <= m_pages->pageCount(); ++n)
        m_records.push_back(m_pages->pageRecord(n));

    m_pdf = m_dir.filePath(u"statement.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_pdf);
    QVERIFY(m_form->qrep->Print(&printer));
}

void tst_InkEdges::cleanupTestCase()
{
    m_pages.reset();
    delete m_form;
    delete m_dados;
}

const TQRDrawnItem &tst_InkEdges::item(const QString &component, int occurrence, int page) const
{
    static const TQRDrawnItem none;
    const TQRDrawnItem *found = m_records.at(size_t(page - 1)).find(component, occurrence);
    return found ? *found : none;
}

void tst_InkEdges::controls()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("text");
}

void tst_InkEdges::printed_data()
{
    controls();
    auto row = [](const char *name, const QString &component, int occurrence, int page, const QString &text) {
        QTest::newRow(name) << component << occurrence << page << text;
    };
    row("caption: rent total", u"qrTotalPorPagina"_s, 0, 2, u"Valor Total do Aluguel:"_s);
    row("caption: fee total", u"qrValorTaxa"_s, 0, 2, u"Valor Total da Administração:"_s);
    row("caption: tax rate", u"qrAliquotaIss"_s, 0, 2, u"Alíquota do ISSQN:"_s);
    row("caption: tax", u"qrValorIssqn"_s, 0, 2, u"Valor do ISSQN:"_s);
    row("page total caption", u"qrpTotalPagina"_s, 0, 1, u"Total da página:"_s);
    row("page total rent", u"qrpAluguel"_s, 0, 1, u"6.334,50"_s);
    row("page total fee", u"qrpTaxaAdm"_s, 0, 1, u"520,00"_s);
    row("page total other", u"qrpOutros"_s, 0, 1, u"52,00"_s);
    row("last page total rent", u"qrsAluguel"_s, 0, 2, u"100,00"_s);
    row("Pagina 1", u"sData"_s, 0, 1, u"Pagina 1"_s);
    row("Pagina 2", u"sData"_s, 0, 2, u"Pagina 2"_s);
    row("firm's name", u"qrRazaoSocial"_s, 0, 1, u"VELDORA IMOVEIS LTDA"_s);
    row("period", u"qrPeriodo"_s, 0, 1, u"Referente ao Mês de Março de 2024"_s);
    row("signature's firm", u"qrAssinatura"_s, 0, 2, u"VELDORA IMOVEIS LTDA"_s);
    row("column title", u"qrObservacoes"_s, 0, 1, u"OBSERVAÇÕES"_s);
    row("rent in a row", u"qtAluguel"_s, 0, 1, u"1.234,50"_s);
    row("remark in a row", u"qtObservacoes"_s, 1, 1, u"EM DIA:"_s);
    row("remark of one glyph", u"qtObservacoes"_s, 0, 1, u"X"_s);
    row("left-aligned value", u"totalAluguel"_s, 0, 2, u"6.434,50"_s);
}

void tst_InkEdges::printed()
{
    QFETCH(QString, component);
    QFETCH(int, occurrence);
    QFETCH(int, page);
    QFETCH(QString, text);
    const TQRDrawnItem &drawn = item(component, occurrence, page);
    QCOMPARE(drawn.text, text);

    QImage &raster = m_printed[page];
    if (raster.isNull())
        raster = rasterised(m_pdf, page);
    QVERIFY(!raster.isNull());
    const Expected expected = expectedInk(drawn);
    const Ink ink = inkIn(raster, PrintedDotsPerInch, expected.area);
    QVERIFY(ink.found);
    const double off = measured(ink, expected.alignment) - expected.edge;
    QVERIFY2(std::abs(off) <= ToleranceMm,
             qPrintable(u"ink at %1 mm, design %2 mm"_s.arg(measured(ink, expected.alignment), 0, 'f', 3)
                            .arg(expected.edge, 0, 'f', 3)));
}

void tst_InkEdges::previewed_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("zoom");
    struct Control {
        const char *name;
        QString component;
        int page;
    };
    const Control controls[] = {
        {"fee total caption", u"qrValorTaxa"_s, 2}, {"tax caption", u"qrValorIssqn"_s, 2},
        {"page total rent", u"qrpAluguel"_s, 1},    {"Pagina 1", u"sData"_s, 1},
        {"firm's name", u"qrRazaoSocial"_s, 1},
    };
    for (double zoom : {1.0, 1.5, 2.0, 3.0, 4.0}) {
        for (const Control &c : controls) {
            QTest::addRow("%s at %g", c.name, zoom * 100) << c.component << 0 << c.page << zoom;
        }
    }
}

void tst_InkEdges::previewed()
{
    QFETCH(QString, component);
    QFETCH(int, occurrence);
    QFETCH(int, page);
    QFETCH(double, zoom);
    const TQRDrawnItem &drawn = item(component, occurrence, page);
    QVERIFY(!drawn.text.isEmpty());

    QImage &raster = m_previewed[{page, zoom}];
    if (raster.isNull())
        raster = previewPage(*m_pages, page, zoom);
    const double dotsPerInch = 96 * zoom;
    const Expected expected = expectedInk(drawn);
    const Ink ink = inkIn(raster, dotsPerInch, expected.area);
    QVERIFY(ink.found);
    // Below 254 dots per inch a dot is wider than the tolerance; there the ink may be one dot off.
    const double tolerance = std::max(ToleranceMm, millimetresPerDot(dotsPerInch));
    const double off = measured(ink, expected.alignment) - expected.edge;
    QVERIFY2(std::abs(off) <= tolerance,
             qPrintable(u"ink at %1 mm, design %2 mm"_s.arg(measured(ink, expected.alignment), 0, 'f', 3)
                            .arg(expected.edge, 0, 'f', 3)));
}

void tst_InkEdges::amountsPrintWhole_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("texts");
    struct Amount {
        double value;
        QString text;
        QString doubled; // the report totals: the amount on each page
        QString tax;     // 2 % of the doubled fee
    };
    const Amount amounts[] = {
        {999999.99, u"999.999,99"_s, u"1.999.999,98"_s, u"40.000,00"_s},
        {1000000.00, u"1.000.000,00"_s, u"2.000.000,00"_s, u"40.000,00"_s},
        {12345678.90, u"12.345.678,90"_s, u"24.691.357,80"_s, u"493.827,16"_s},
    };
    for (const Amount &a : amounts) {
        const QStringList thrice{a.text, a.text, a.text};
        QTest::addRow("%s in a row", qPrintable(a.text))
            << a.value << 1 << QStringList{u"qtAluguel"_s, u"qtTaxa"_s, u"qtOutros"_s} << thrice;
        QTest::addRow("%s in a page footer", qPrintable(a.text))
            << a.value << 1 << QStringList{u"qrpAluguel"_s, u"qrpTaxaAdm"_s, u"qrpOutros"_s} << thrice;
        QTest::addRow("%s in the summary's page totals", qPrintable(a.text))
            << a.value << 2 << QStringList{u"qrsAluguel"_s, u"qrsTaxa"_s, u"qrsOutros"_s} << thrice;
        QTest::addRow("%s in the report totals", qPrintable(a.text))
            << a.value << 2 << QStringList{u"totalAluguel"_s, u"totalAdm"_s, u"Valor"_s}
            << QStringList{a.doubled, a.doubled, a.tax};
    }
}

// An amount wider than its column prints whole: every digit reaches the paper, set closer just
// enough to fill the column, and its ink stays between the column's edges, clear of the next.
void tst_InkEdges::amountsPrintWhole()
{
    QFETCH(double, amount);
    QFETCH(int, page);
    QFETCH(QStringList, components);
    QFETCH(QStringList, texts);

    if (amount != m_amount) {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // The amount in the first row, whose page footer sums it alone, and in the 53rd, which
        // the summary's page totals sum alone; the rows between have no amounts.
        TClientDataSet *cds = m_dados->cdsTovmar;
        cds->CreateDataSet();
        for (int i = 0; i < 53; ++i) {
            cds->Append();
            m_dados->cdsTovmarPROPRIETARIO->setAsString(u"JOSÉ DA SILVA"_s);
            if (i == 0 || i == 52) {
                m_dados->cdsTovmarALUGUEL->setAsFloat(amount);
                m_dados->cdsTovmarTAXA_ADM->setAsFloat(amount);
                m_dados->cdsTovmarOUTROS->setAsFloat(amount);
            }
            cds->Post();
        }
        TQRPrinter pages;
        pages.setRecordPages(true);
        QVERIFY(m_form->qrep->Prepare(pages));
        QCOMPARE(pages.pageCount(), 2);
        m_amountRecords = {pages.pageRecord(1), pages.pageRecord(2)};
        m_amountPdf = m_dir.filePath(u"amount %1.pdf"_s.arg(amount, 0, 'f', 2));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_amountPdf);
        QVERIFY(m_form->qrep->Print(&printer));
        m_amount = amount;
    }

    // Only the part of the page that holds these columns, and a little room to either side.
    const double perMm = 1.0 / millimetresPerDot(PrintedDotsPerInch);
    std::vector<const TQRDrawnItem *> items;
    QRect dots;
    for (const QString &component : std::as_const(components)) {
        const TQRDrawnItem *drawn = m_amountRecords.at(size_t(page - 1)).find(component);
        QVERIFY2(drawn, qPrintable(component));
        items.push_back(drawn);
        const QRectF box(QPointF(drawn->box.left.millimetres(), drawn->box.top.millimetres()),
                         QPointF(drawn->box.right().millimetres(), drawn->box.bottom().millimetres()));
        dots |= QRect(QPoint(int(std::floor((box.left() - 1) * perMm)), int(std::floor((box.top() - 1) * perMm))),
                      QPoint(int(std::ceil((box.right() + 1) * perMm)), int(std::ceil((box.bottom() + 1) * perMm))));
    }
    const QImage raster = rasterised(m_amountPdf, page, dots);
    QVERIFY(!raster.isNull());
    const QPointF origin(dots.x() / perMm, dots.y() / perMm);

    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components[i];
        const QString &text = texts[i];
        const TQRDrawnItem *drawn = items[size_t(i)];
        const double boxLeft = drawn->box.left.millimetres();
        const double boxRight = drawn->box.right().millimetres();
        const double top = drawn->box.top.millimetres();
        const TQRTextMetrics metrics(drawn->font);
        const double lineHeight = Tenths::fromPixels(metrics.lineHeight()).millimetres();
        const double bottom = top + std::min(drawn->box.height.millimetres(), lineHeight);

        // Every digit is on the paper, inside the column.
        QCOMPARE(textIn(m_amountPdf, page, QRectF(QPointF(boxLeft, top), QPointF(boxRight, bottom))), text);

        // As wide as measured when that fits the column, else exactly the column's width; the
        // ink starts and ends inside the glyphs' own bearings at either end of that span.
        const double span = std::min(Tenths::fromPixels(metrics.width(text)).millimetres(),
                                     drawn->box.width.millimetres());
        const double start = drawn->alignment & Qt::AlignRight ? boxRight - span : boxLeft;
        const QFontMetricsF glyphs(metrics.drawingFont(TQRRecordPainter::UnitsPerPoint));
        const double inkLeft = start + twipsToMm(glyphs.leftBearing(text.front()));
        const double inkRight = start + span - twipsToMm(glyphs.rightBearing(text.back()));
        const QRectF area(QPointF(boxLeft - ToleranceMm, top + 0.05), QPointF(boxRight + ToleranceMm, bottom - 0.05));
        Ink ink = inkIn(raster, PrintedDotsPerInch, area.translated(-origin));
        QVERIFY2(ink.found, qPrintable(component));
        ink.left += origin.x();
        ink.right += origin.x();
        const double dot = millimetresPerDot(PrintedDotsPerInch);
        QVERIFY2(ink.left >= boxLeft - dot && ink.right <= boxRight + dot,
                 qPrintable(u"%1: ink from %2 to %3 mm, column from %4 to %5 mm"_s.arg(component)
                                .arg(ink.left, 0, 'f', 3)
                                .arg(ink.right, 0, 'f', 3)
                                .arg(boxLeft, 0, 'f', 3)
                                .arg(boxRight, 0, 'f', 3)));
        QVERIFY2(std::abs(ink.left - inkLeft) <= ToleranceMm && std::abs(ink.right - inkRight) <= ToleranceMm,
                 qPrintable(u"%1: ink from %2 to %3 mm, expected from %4 to %5 mm"_s.arg(component)
                                .arg(ink.left, 0, 'f', 3)
                                .arg(ink.right, 0, 'f', 3)
                                .arg(inkLeft, 0, 'f', 3)
                                .arg(inkRight, 0, 'f', 3)));
    }
}

QTEST_MAIN(tst_InkEdges)
#include "tst_inkedges.moc"
