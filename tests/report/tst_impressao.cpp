/*
 * Tests for the printed rent statement. Each test fills the shared data module with rows, runs the
 * report into a page-recording printer and checks what the recorded pages hold: texts, totals, box
 * positions, fonts and page breaks. `preencher` loads the rows, `executar` prepares the report and
 * `resumo` reduces each page to one comparable line. Later tests print real PDFs, then compare
 * them through external tools (pdftotext, pdftoppm, gs) or against reference images rasterised
 * in-process. The data module and the form are shared by every test, so each test refills the rows
 * before it runs the report.
 */
#include "data/dataModCad.h"
#include "report/untImpressao.h"
#include "platform/report/qrpage.h"
#include "tests/support/childprocess.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One dataset row. An empty optional leaves that amount field unset, so the row prints a blank
// there and adds nothing to the totals. The defaults of 100, 10 and 1 make page totals easy to
// read: 52 default rows give 5.200,00, 520,00 and 52,00.
struct Linha {
    std::optional<double> aluguel = 100.0;
    std::optional<double> taxa = 10.0;
    std::optional<double> outros = 1.0;
    QString proprietario = u"LOCADOR"_s;
    QString observacoes = QString();
};

// The design's pixel measures, placed on the page as the layout places them.
Tenths px(double pixels)
{
    // Converts a design measure in pixels into page tenths, so expected boxes are written in the
    // same pixel numbers as the layout.
    return Tenths::fromPixels(pixels);
}

// Fixed page origins in tenths of a millimetre: the band's left edge, the header top, the top of
// the first detail row, the row pitch and the footer top. Expected boxes are these origins plus
// pixel offsets.
const Tenths BandLeft(26);    // 2.6 mm
const Tenths HeaderTop(130);  // 13.0 mm
const Tenths FirstLine(384);  // 38.4 mm
const Tenths LineHeight(45);  // 4.5 mm
const Tenths FooterTop(2740); // 274.0 mm

// Positions come from doubles converted out of pixels, so they are compared within a tiny
// tolerance rather than with ==.
bool same(Tenths a, Tenths b)
{
    return std::abs(a.value() - b.value()) < 1e-9;
}


// What `tool` writes to its standard output; empty when it fails.
QByteArray toolOutput(const QString &tool, const QStringList &arguments)
{
    // When the tool is not on the PATH, findExecutable returns an empty path. Callers skip before
    // reaching this point when the tool is missing.
    const testsupport::ChildResult p = testsupport::runChild(QStandardPaths::findExecutable(tool), arguments);
    // On failure this returns an empty array rather than partial output. Callers then see empty
    // text or a null image, and their checks fail on that.
    return p.succeeded() ? p.output : QByteArray();
}

// The text of a PDF file, laid out as on its pages; pages end with a form feed.
QString pdfText(const QString &pdf)
{
    // The "-" output argument makes pdftotext write to standard output. "-layout" keeps the words
    // of one printed line together, and the tests search the output for those lines.
    return QString::fromUtf8(toolOutput(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s}));
}

// Page `page` of `pdf` as `renderer` (pdftoppm or gs) draws it, in grey, 100 dots per inch.
QImage rendered(const QString &renderer, const QString &pdf, int page)
{
    // Both tools take the same page as first and last page, so each call renders exactly one page
    // at 100 dpi in grey.
    const QString n = QString::number(page);
    const QStringList arguments = renderer == u"gs"_s
        ? QStringList{u"-q"_s,
                      u"-dSAFER"_s,
                      u"-dNOPAUSE"_s,
                      u"-dBATCH"_s,
                      u"-sDEVICE=pnggray"_s,
                      u"-r100"_s,
                      u"-dFirstPage="_s + n,
                      u"-dLastPage="_s + n,
                      u"-sOutputFile=-"_s,
                      pdf}
        : QStringList{u"-r"_s, u"100"_s, u"-gray"_s, u"-f"_s, n, u"-l"_s, n, pdf};
    // Empty output from a failed tool decodes to a null image. The caller checks for that before
    // comparing.
    return QImage::fromData(toolOutput(renderer, arguments)).convertToFormat(QImage::Format_Grayscale8);
}

// Counts the pixels darker than mid-grey, as a measure of how much was drawn. The image must be
// Grayscale8, one byte per pixel, because each scan line is read as bytes.
int inkIn(const QImage &image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            ink += line[x] < 128;
    }
    return ink;
}

} // namespace

// Registers the rectangle type so QTest::addColumn<TenthsRect> can carry expected boxes in
// geometry_data.
Q_DECLARE_METATYPE(TenthsRect)

class tst_Impressao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in declaration order, with initTestCase first and cleanupTestCase
    // last. Each *_data slot feeds rows to the slot of the same name. Tests share m_dados and
    // m_form, and withoutDataModuleTheReportIsEmpty replaces both objects before the later tests
    // run.
    void initTestCase();
    void cleanupTestCase();

    void printedResults_data();
    void printedResults();
    void issqn_data();
    void issqn();
    void totalsFormatting_data();
    void totalsFormatting();
    void emptyAmountPrintsNothingAndAddsZero();
    void emptyFormHasOneBlankLine();
    void secondRunPrintsTheSameTotals();
    void cancelledPrintEndsItsPageWithThePrintedRows();
    void firstPageIsCompleteAfterAtMost53Rows();
    void densestPagesAreWellWithinWhatALoadedPageMayDraw_data();
    void densestPagesAreWellWithinWhatALoadedPageMayDraw();
    void pageNumbersShareTheRightEdge();
    void codeColumnIsEmpty();
    void lessorBreaksAtTheLastBlank();
    void remarks_data();
    void remarks();
    void geometry_data();
    void geometry();
    void fonts();
    void walkPostsAPendingEdit();
    void withoutDataModuleTheReportIsEmpty();
    void summedFieldWithoutColumnStopsTheForm_data();
    void summedFieldWithoutColumnStopsTheForm();
    void pdfEndToEnd();
    void printRunDrawsWhatThePreviewKeeps_data();
    void printRunDrawsWhatThePreviewKeeps();
    void pdfToAFileThatCannotBeWrittenFails_data();
    void pdfToAFileThatCannotBeWrittenFails();
    void pagesLookAsBefore_data();
    void pagesLookAsBefore();

private:
    // Helpers: preencher loads rows, preencherIguais loads default rows, executar prepares a
    // recorded run, and resumo summarises its pages.
    void preencher(const QList<Linha> &linhas);
    void preencherIguais(int count);
    std::unique_ptr<TQRPrinter> executar();
    QStringList resumo(const TQRPrinter &out) const;

    // Created in initTestCase, data module first, because a form built with no data module has no
    // dataset to walk.
    TdmdCadastro *m_dados = nullptr;
    TfrmImpressao *m_form = nullptr;
};

void tst_Impressao::initTestCase()
{
    // Separators come from the locale in force; the statement is read in Brazil.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The data module must exist before the form. withoutDataModuleTheReportIsEmpty shows that a
    // form made earlier has no dataset.
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;
}

void tst_Impressao::cleanupTestCase()
{
    // The form is deleted before the data module it reads from.
    delete m_form;
    delete m_dados;
}

void tst_Impressao::preencher(const QList<Linha> &linhas)
{
    // Every row gets the same property and tenant texts. Only the lessor, the amounts and the
    // remarks vary per row.
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    // Leaves the field untouched when the value is empty, so the field stays blank instead of
    // holding 0.
    auto amount = [](TFloatField *f, const std::optional<double> &v) {
        if (v)
            f->setAsFloat(*v);
    };
    for (const Linha &l : linhas) {
        // Each row is appended and posted in turn. A row left unposted would be posted by the
        // report walk itself, as walkPostsAPendingEdit shows.
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(l.proprietario);
        m_dados->cdsTovmarIMOVEL->setAsString(u"RUA DAS FLORES 10"_s);
        m_dados->cdsTovmarINQUILINO->setAsString(u"INQUILINO"_s);
        amount(m_dados->cdsTovmarALUGUEL, l.aluguel);
        amount(m_dados->cdsTovmarTAXA_ADM, l.taxa);
        amount(m_dados->cdsTovmarOUTROS, l.outros);
        m_dados->cdsTovmarOBSERVACOES->setAsString(l.observacoes);
        cds->Post();
    }
}

void tst_Impressao::preencherIguais(int count)
{
    // A list of `count` default-constructed rows, each with 100, 10 and 1 and the default lessor.
    preencher(QList<Linha>(count));
}

std::unique_ptr<TQRPrinter> tst_Impressao::executar()
{
    // Page recording must be on before Prepare, or pageRecord has nothing to return.
    auto out = std::make_unique<TQRPrinter>();
    out->setRecordPages(true);
    // Prepare reports false when a run is already in progress. No test can continue without pages,
    // so this aborts the whole run.
    if (!m_form->qrep->Prepare(*out))
        qFatal("the report is busy");
    return out;
}

// One line per page: what a reader of the statement checks on it.
QStringList tst_Impressao::resumo(const TQRPrinter &out) const
{
    // Pages are numbered from 1, matching pageRecord and drawPage.
    QStringList pages;
    for (int n = 1; n <= out.pageCount(); ++n) {
        const TQRPageRecord p = out.pageRecord(n);
        // A missing item reads as "?", so an absent total shows up in the summary instead of
        // matching by accident.
        auto text = [&p](const QString &name) {
            const TQRDrawnItem *item = p.find(name);
            return item ? item->text : u"?"_s;
        };
        QStringList parts;
        // A header is counted when the firm-name label appears on the page.
        if (p.find(u"qrRazaoSocial"_s))
            parts << u"header"_s;
        // Counts detail lines by the code column, which is drawn once per row even though its text
        // is empty.
        if (const qsizetype lines = p.texts(u"QRDBText1"_s).size())
            parts << u"lines: %1"_s.arg(lines);
        // The summary is reported only on the page that draws it. Each such page gives the page
        // sums, the report totals and the ISSQN value.
        if (p.find(u"qrsAluguel"_s)) {
            parts << u"summary %1 %2 %3 / %4 %5 / ISSQN %6"_s.arg(text(u"qrsAluguel"_s), text(u"qrsTaxa"_s),
                                                                  text(u"qrsOutros"_s), text(u"totalAluguel"_s),
                                                                  text(u"totalAdm"_s), text(u"Valor"_s));
        }
        const QStringList footer{text(u"qrpTotalPagina"_s), text(u"qrpAluguel"_s), text(u"qrpTaxaAdm"_s),
                                 text(u"qrpOutros"_s)};
        // The footer labels read a single space on pages without a page total, as shown by the
        // "Total da página" label also being blank there.
        if (footer == QStringList(4, u" "_s))
            parts << u"footer blank"_s;
        else
            parts << u"footer "_s + footer.join(u' ');
        pages << parts.join(u", "_s);
    }
    return pages;
}

void tst_Impressao::printedResults_data()
{
    // A negative count closes the dataset instead of filling it.
    QTest::addColumn<int>("rows"); // -1: the rows are closed (before the first "Gerar")
    QTest::addColumn<QStringList>("pages");

    // Three default rows: 300,00 of rent, 30,00 of fee and 3,00 of others. ISSQN is 2 % of the
    // 30,00 fee, which gives 0,60.
    QTest::newRow("3 rows")
        << 3 << QStringList{u"header, lines: 3, summary 300,00 30,00 3,00 / 300,00 30,00 / ISSQN 0,60, footer blank"_s};
    // Row 53 does not fit: it is added before the fit test, so the footer takes it off again.
    QTest::newRow("53 rows")
        << 53
        << QStringList{u"header, lines: 52, footer Total da página: 5.200,00 520,00 52,00"_s,
                       u"header, lines: 1, summary 250,00 25,00 0,00 / 5.450,00 545,00 / ISSQN 10,90, footer blank"_s};
    // 40 rows fit on one page, but the summary does not fit under them, so it takes a second page
    // with no lines.
    QTest::newRow("40 rows")
        << 40
        << QStringList{u"header, lines: 40, footer blank"_s,
                       u"header, summary 4.000,00 400,00 40,00 / 4.000,00 400,00 / ISSQN 8,00, footer blank"_s};
    // 89 rows: 52 on page 1, 37 on page 2, and the summary alone on page 3. The report total is
    // 8.900,00 = 89 × 100, and ISSQN is 2 % of 890,00 = 17,80.
    QTest::newRow("89 rows")
        << 89
        << QStringList{u"header, lines: 52, footer Total da página: 5.200,00 520,00 52,00"_s,
                       u"header, lines: 37, footer blank"_s,
                       u"header, summary 3.700,00 370,00 37,00 / 8.900,00 890,00 / ISSQN 17,80, footer blank"_s};
    // 36 and 37 rows mark the boundary: up to 36 lines leave room for the summary on the same
    // page.
    QTest::newRow("36 rows: summary on the same page")
        << 36
        << QStringList{
               u"header, lines: 36, summary 3.600,00 360,00 36,00 / 3.600,00 360,00 / ISSQN 7,20, footer blank"_s};
    QTest::newRow("37 rows: summary on a page of its own")
        << 37
        << QStringList{u"header, lines: 37, footer blank"_s,
                       u"header, summary 3.700,00 370,00 37,00 / 3.700,00 370,00 / ISSQN 7,40, footer blank"_s};
    // With no rows, or with the dataset closed, the page still draws one blank line and a summary
    // of zeros.
    const QStringList empty{u"header, lines: 1, summary 0,00 0,00 0,00 / 0,00 0,00 / ISSQN 0,00, footer blank"_s};
    QTest::newRow("no rows") << 0 << empty;
    QTest::newRow("rows closed") << -1 << empty;
}

void tst_Impressao::printedResults()
{
    QFETCH(int, rows);
    QFETCH(QStringList, pages);
    if (rows < 0) {
        m_dados->cdsTovmar->Close();
    } else {
        QList<Linha> linhas(rows);
        // The 53rd row differs so it can be traced: 250/25/empty on page 2. Page 1 keeps 52 × 100
        // = 5.200,00. The report total is 5.200 + 250 = 5.450,00, and ISSQN is 2 % of 545,00 =
        // 10,90.
        if (rows == 53)
            linhas.last() = Linha{250.0, 25.0, std::nullopt};
        preencher(linhas);
    }
    const auto out = executar();
    QCOMPARE(resumo(*out), pages);
}

void tst_Impressao::issqn_data()
{
    QTest::addColumn<double>("taxa");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("valor");

    // Half a cent goes up: the rate and the product carry a 64-bit significand.
    QTest::newRow("100,25") << 100.25 << u"100,25"_s << u"2,01"_s;
    // 1.234,25 × 2 % = 24,685, which rounds half up to 24,69. The 100,25 row gives 2,005, which
    // becomes 2,01.
    QTest::newRow("1.234,25") << 1234.25 << u"1.234,25"_s << u"24,69"_s;
    // 0,75 × 2 % = 0,015, which rounds up to 0,02 rather than down to 0,01.
    QTest::newRow("0,75") << 0.75 << u"0,75"_s << u"0,02"_s;
    QTest::newRow("545,00") << 545.0 << u"545,00"_s << u"10,90"_s;
}

void tst_Impressao::issqn()
{
    QFETCH(double, taxa);
    QFETCH(QString, total);
    QFETCH(QString, valor);
    // Only the fee varies, so totalAdm equals the fee. The ISSQN value is that fee times the fixed
    // 2,00 % rate shown in Aliquota.
    preencher({Linha{0.0, taxa, 0.0}});
    const auto out = executar();
    const TQRPageRecord p = out->pageRecord(1);
    QCOMPARE(p.texts(u"totalAdm"_s), QStringList{total});
    QCOMPARE(p.texts(u"Valor"_s), QStringList{valor});
    QCOMPARE(p.texts(u"Aliquota"_s), QStringList{u"2,00 %"_s});
}

void tst_Impressao::totalsFormatting_data()
{
    QTest::addColumn<QList<double>>("alugueis");
    QTest::addColumn<QString>("pageTotal");
    QTest::addColumn<QString>("reportTotal");

    // -150,50 + 100,00 = -50,50: negative totals keep their sign in both the page column and the
    // report total.
    QTest::newRow("negative total") << QList<double>{-150.5, 100.0} << u"-50,50"_s << u"-50,50"_s;
    // -0,004 rounds to zero and prints as 0,00, not -0,00.
    QTest::newRow("rounds to zero without a sign") << QList<double>{-0.004} << u"0,00"_s << u"0,00"_s;
    QTest::newRow("thousands") << QList<double>{12345.678} << u"12.345,68"_s << u"12.345,68"_s;
    // The page-total column is 37 pixels wide: a total of millions is wider, and prints whole
    // all the same (set closer), never cut as another text would be.
    QTest::newRow("millions print whole in the page column")
        << QList<double>{1234567.891} << u"1.234.567,89"_s << u"1.234.567,89"_s;
}

void tst_Impressao::totalsFormatting()
{
    QFETCH(QList<double>, alugueis);
    QFETCH(QString, pageTotal);
    QFETCH(QString, reportTotal);
    QList<Linha> linhas;
    // Fee and others are zero, so only the rent column carries the values under test.
    for (double a : alugueis)
        linhas << Linha{a, 0.0, 0.0};
    preencher(linhas);
    const auto out = executar();
    const TQRPageRecord p = out->pageRecord(1);
    QCOMPARE(p.texts(u"qrsAluguel"_s), QStringList{pageTotal});
    QCOMPARE(p.texts(u"totalAluguel"_s), QStringList{reportTotal});
}

void tst_Impressao::emptyAmountPrintsNothingAndAddsZero()
{
    // Row one has no rent and row two has no fee or others. Each blank cell prints an empty text,
    // and the sums treat it as zero: rent 100,00, fee 10,00, others 1,00.
    preencher({Linha{std::nullopt, 10.0, 1.0}, Linha{100.0, std::nullopt, std::nullopt}});
    const auto out = executar();
    const TQRPageRecord p = out->pageRecord(1);
    QCOMPARE(p.texts(u"qtAluguel"_s), (QStringList{QString(), u"100,00"_s}));
    QCOMPARE(p.texts(u"qtTaxa"_s), (QStringList{u"10,00"_s, QString()}));
    QCOMPARE(p.texts(u"qtOutros"_s), (QStringList{u"1,00"_s, QString()}));
    QCOMPARE(p.texts(u"qtProprietario"_s), (QStringList{u"LOCADOR"_s, u"LOCADOR"_s}));
    QCOMPARE(resumo(*out),
             QStringList{u"header, lines: 2, summary 100,00 10,00 1,00 / 100,00 10,00 / ISSQN 0,20, footer blank"_s});
}

void tst_Impressao::emptyFormHasOneBlankLine()
{
    // A closed dataset is the empty form: the report prints one line with every detail text empty.
    m_dados->cdsTovmar->Close();
    const auto out = executar();
    QVERIFY(!m_dados->cdsTovmar->Active()); // the walk leaves closed rows alone
    const TQRPageRecord p = out->pageRecord(1);
    for (const QString &name : {u"qtProprietario"_s, u"qtImovel"_s, u"qtInquilino"_s, u"qtAluguel"_s, u"qtTaxa"_s,
                                u"qtOutros"_s, u"qtObservacoes"_s, u"QRDBText1"_s})
        QCOMPARE(p.texts(name), QStringList{QString()});
    // The row separator line is still drawn for that blank line.
    QVERIFY(p.find(u"QRShape3"_s));
}

void tst_Impressao::secondRunPrintsTheSameTotals()
{
    // 53 rows produce a page-total footer on page 1, so the run leaves totals behind that a second
    // run could wrongly pick up.
    preencherIguais(53);
    const auto first = executar();
    // Between runs the footer labels are blank: nothing from this run can leak into the next.
    QCOMPARE(m_form->qrpAluguel->Caption(), u" "_s);
    const auto second = executar();
    QCOMPARE(resumo(*second), resumo(*first));
    // The second run's page-1 rent total is 52 × 100 again, not doubled by sums carried over from
    // the first run.
    QCOMPARE(second->pageRecord(1).texts(u"qrpAluguel"_s), QStringList{u"5.200,00"_s});
}

void tst_Impressao::cancelledPrintEndsItsPageWithThePrintedRows()
{
    // Rows 53 to 55 reach page 2; the print is cancelled with row 56 reached but not printed.
    QList<Linha> linhas(100);
    // Index 55 is row 56, with amounts unlike the others. If it were printed or summed, page 2's
    // footer would differ from the 300,00 of rows 53 to 55.
    linhas[55] = Linha{7.0, 0.7, 0.07};
    preencher(linhas);
    TQRPrinter out;
    out.setRecordPages(true);
    // The direct connection makes the stop request happen inside the run, at the moment progress
    // reaches 55 % of the 100 rows.
    connect(
        &out, &TQRPrinter::progressChanged, this,
        [&out](int percent) {
        // EndPage lets the run finish the current page, footer included, and then stop without a
        // summary.
        if (percent == 55)
            out.requestStop(TQRStopMode::EndPage);
        },
        Qt::DirectConnection);
    QVERIFY(m_form->qrep->Prepare(out));
    // The walk stopped on row index 55, which it reached but did not print.
    QCOMPARE(m_dados->cdsTovmar->currentRow(), 55);
    QCOMPARE(resumo(out),
             (QStringList{u"header, lines: 52, footer Total da página: 5.200,00 520,00 52,00"_s,
                          u"header, lines: 3, footer Total da página: 300,00 30,00 3,00"_s}));
}

void tst_Impressao::firstPageIsCompleteAfterAtMost53Rows()
{
    // 2000 rows check that the first page is finished after a bounded walk rather than after
    // reading every row.
    preencherIguais(2000);
    TQRPrinter out;
    int walked = -1;
    connect(
        &out, &TQRPrinter::pageFinished, this,
        [&](int pages) {
        if (pages == 1)
            walked = m_dados->cdsTovmar->currentRow() + 1;
        },
        Qt::DirectConnection);
    QVERIFY(m_form->qrep->Prepare(out));
    QCOMPARE(walked, 53);
    // 2000 = 38 × 52 + 24. The last 24 rows fit with the summary, since up to 36 lines do.
    QCOMPARE(out.pageCount(), 39); // 38 full pages and 24 rows with the summary
}

void tst_Impressao::densestPagesAreWellWithinWhatALoadedPageMayDraw_data()
{
    // Every column filled to its length with the narrowest letters (the most of them in a box),
    // or with words the boxes wrap, and the largest amounts.
    QTest::addColumn<QString>("letter");
    // "i" is narrow, so the most characters fit in each box. "Mi " has blanks where long texts
    // wrap. "i" with a combining accent doubles the characters for each glyph drawn.
    QTest::newRow("narrow letters") << u"i"_s;
    QTest::newRow("words") << u"Mi "_s;
    QTest::newRow("accents") << u"i\u0301"_s;
}

void tst_Impressao::densestPagesAreWellWithinWhatALoadedPageMayDraw()
{
    // A saved statement is always one its loader takes back: the bounds a loaded page is held
    // to stand well above what a page of the statement draws.
    QFETCH(QString, letter);
    // Repeats the pattern and cuts it to exactly `length` characters, the stated length of each
    // text column.
    const auto full = [&letter](int length) { return letter.repeated(length).left(length); };
    TClientDataSet *cds = m_dados->cdsTovmar;
    cds->CreateDataSet();
    for (int i = 0; i < 120; ++i) {
        cds->Append();
        m_dados->cdsTovmarPROPRIETARIO->setAsString(full(50));
        m_dados->cdsTovmarIMOVEL->setAsString(full(90));
        m_dados->cdsTovmarINQUILINO->setAsString(full(50));
        // The largest amount the fields are filled with here, in every amount column.
        m_dados->cdsTovmarALUGUEL->setAsFloat(99999999.99);
        m_dados->cdsTovmarTAXA_ADM->setAsFloat(99999999.99);
        m_dados->cdsTovmarOUTROS->setAsFloat(99999999.99);
        m_dados->cdsTovmarOBSERVACOES->setAsString(full(50));
        cds->Post();
    }
    const auto out = executar();
    // 120 rows give 52 + 52 + 16, and the 16 lines leave room for the summary on page 3.
    QCOMPARE(out->pageCount(), 3);
    for (int i = 0; i < out->pageCount(); ++i)
        QCOMPARE(checkPage(out->store().data(i)), QString());
}

void tst_Impressao::pageNumbersShareTheRightEdge()
{
    // 9 × 52 + 1 rows give nine full pages plus one row and the summary on page 10.
    preencherIguais(9 * 52 + 1);
    const auto out = executar();
    QCOMPARE(out->pageCount(), 10);
    const TQRDrawnItem one = *out->pageRecord(1).find(u"sData"_s);
    const TQRDrawnItem ten = *out->pageRecord(10).find(u"sData"_s);
    QCOMPARE(one.text, u"Pagina 1"_s);
    QCOMPARE(ten.text, u"Pagina 10"_s);
    // Both page labels end at the same right edge, 763 pixels from the band's left. "Pagina 10" is
    // wider than "Pagina 1", so it starts further left: the label is right-aligned.
    QVERIFY(same(one.box.right(), BandLeft + px(763)));
    QVERIFY(same(ten.box.right(), BandLeft + px(763)));
    QVERIFY(ten.box.width > one.box.width);
}

void tst_Impressao::codeColumnIsEmpty()
{
    preencherIguais(3);
    const auto out = executar();
    const TQRPageRecord p = out->pageRecord(1);
    QCOMPARE(p.texts(u"QRLabel1"_s), QStringList{u"CÓDIGO"_s});
    // One empty code text for each of the 3 rows, under a header that still reads CÓDIGO.
    QCOMPARE(p.texts(u"QRDBText1"_s), QStringList(3, QString()));
}

void tst_Impressao::lessorBreaksAtTheLastBlank()
{
    const QString name = u"MARIA APARECIDA DOS SANTOS OLIVEIRA FERNANDES"_s;
    preencher({Linha{100.0, 10.0, 1.0, name}});
    const auto out = executar();
    const QString printed = out->pageRecord(1).texts(u"qtProprietario"_s).value(0);

    // The lessor column is 160 pixels wide, matching the box in geometry_data. The name is chosen
    // to be wider than that.
    const TQRTextMetrics metrics(TQRFont{u"Arial Narrow"_s, 6, false});
    QVERIFY(metrics.width(name) > 160);
    // The printed text must be a prefix of the name that ends just before a blank. The next check
    // makes it the longest such prefix that fits.
    QVERIFY2(name.startsWith(printed + u' '), qPrintable(printed));
    QVERIFY(metrics.width(printed) <= 160);
    // Searches from one past the printed prefix and its blank to find where the next word ends.
    // When there is no later blank, the whole name is the next candidate.
    const qsizetype nextBlank = name.indexOf(u' ', printed.size() + 1);
    QVERIFY(metrics.width(name.left(nextBlank < 0 ? name.size() : nextBlank)) > 160);
}

void tst_Impressao::remarks_data()
{
    QTest::addColumn<QString>("observacoes");
    QTest::addColumn<QString>("printed");
    // The remark is cut at a carriage return, while a line feed is removed and the two parts are
    // joined.
    QTest::newRow("carriage return ends the text") << u"PAGO\rEM ATRASO"_s << u"PAGO"_s;
    QTest::newRow("line feed is dropped") << u"PAGO\nEM DIA"_s << u"PAGOEM DIA"_s;
}

void tst_Impressao::remarks()
{
    QFETCH(QString, observacoes);
    QFETCH(QString, printed);
    Linha linha;
    linha.observacoes = observacoes;
    preencher({linha});
    const auto out = executar();
    QCOMPARE(out->pageRecord(1).texts(u"qtObservacoes"_s), QStringList{printed});
}

void tst_Impressao::geometry_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<TenthsRect>("box");

    // The summary band starts right after the third of the three rows: 384 + 3 × 45 = 519 tenths.
    const Tenths summaryTop = FirstLine + LineHeight * 3;
    QTest::newRow("firm's name") << u"qrRazaoSocial"_s << 0
                                 << TenthsRect{BandLeft + px(47), HeaderTop + px(1), px(716), px(19)};
    QTest::newRow("period") << u"qrPeriodo"_s << 0
                            << TenthsRect{BandLeft + px(47), HeaderTop + px(36), px(716), px(19)};
    // A line has zero height. Its top sits half a pixel below the band offset, so the recorded box
    // is the line's centre rather than its outer edge.
    QTest::newRow("line over the titles")
        << u"QRShape1"_s << 0 << TenthsRect{BandLeft + px(2), HeaderTop + px(74) + px(1) / 2, px(775), Tenths()};
    // Detail texts start one pixel above their row.
    QTest::newRow("first lessor") << u"qtProprietario"_s << 0
                                  << TenthsRect{BandLeft + px(50), FirstLine + px(-1), px(160), px(14)};
    // The third occurrence lies two row pitches below the first.
    QTest::newRow("third lessor") << u"qtProprietario"_s << 2
                                  << TenthsRect{BandLeft + px(50), FirstLine + LineHeight * 2 + px(-1), px(160),
                                                px(14)};
    QTest::newRow("line under the first row")
        << u"QRShape3"_s << 0 << TenthsRect{BandLeft, FirstLine + px(14) + px(1) / 2, px(779), Tenths()};
    // The footer texts hang from the fixed footer top, whatever the number of rows.
    QTest::newRow("footer rent") << u"qrpAluguel"_s << 0
                                 << TenthsRect{BandLeft + px(586), FooterTop + px(2), px(37), px(14)};
    QTest::newRow("summary box") << u"QRShape7"_s << 0
                                 << TenthsRect{BandLeft + px(236), summaryTop + px(58), px(292), px(95)};
    QTest::newRow("responsible") << u"qrResponsavel"_s << 0
                                 << TenthsRect{BandLeft + px(260), summaryTop + px(218), px(252), px(17)};
}

void tst_Impressao::geometry()
{
    QFETCH(QString, component);
    QFETCH(int, occurrence);
    QFETCH(TenthsRect, box);
    // Three rows, so the summary boxes land at the summaryTop computed in geometry_data.
    preencherIguais(3);
    const auto out = executar();
    const TQRPageRecord page = out->pageRecord(1);
    const TQRDrawnItem *item = page.find(component, occurrence);
    QVERIFY(item);
    // Each edge is checked separately, and the actual value is printed when it differs.
    QVERIFY2(same(item->box.left, box.left), qPrintable(QString::number(item->box.left.value())));
    QVERIFY2(same(item->box.top, box.top), qPrintable(QString::number(item->box.top.value())));
    QVERIFY2(same(item->box.width, box.width), qPrintable(QString::number(item->box.width.value())));
    QVERIFY2(same(item->box.height, box.height), qPrintable(QString::number(item->box.height.value())));
}

void tst_Impressao::fonts()
{
    preencherIguais(1);
    const auto out = executar();
    const TQRPageRecord p = out->pageRecord(1);
    const TQRDrawnItem *firm = p.find(u"qrRazaoSocial"_s);
    // family is the font actually used, while font is the one the layout asks for, with family,
    // point size and bold.
    QCOMPARE(firm->family, u"Liberation Sans"_s);
    QCOMPARE(firm->font, (TQRFont{u"Arial"_s, 11, true}));
    QCOMPARE(firm->alignment, Qt::AlignHCenter);
    const TQRDrawnItem *property = p.find(u"qtImovel"_s);
    QCOMPARE(property->family, u"Liberation Sans Narrow"_s);
    QCOMPARE(property->font, (TQRFont{u"Arial Narrow"_s, 6, false}));
}

void tst_Impressao::walkPostsAPendingEdit()
{
    preencherIguais(3);
    TClientDataSet *cds = m_dados->cdsTovmar;
    // Moves to the second row and leaves an edit unposted. The report must post it before walking,
    // or the 555,00 would not print.
    cds->MoveTo(1);
    cds->Edit();
    m_dados->cdsTovmarALUGUEL->setAsFloat(555.0);
    const auto out = executar();
    QCOMPARE(out->pageRecord(1).texts(u"qtAluguel"_s), (QStringList{u"100,00"_s, u"555,00"_s, u"100,00"_s}));
    // The edited value counts in the total: 100 + 555 + 100 = 755,00.
    QCOMPARE(out->pageRecord(1).texts(u"totalAluguel"_s), QStringList{u"755,00"_s});
    // After the walk the dataset is back in browse state and rests on its last row, index 2.
    QCOMPARE(cds->State(), TDataSetState::dsBrowse);
    QCOMPARE(cds->currentRow(), 2);
}

void tst_Impressao::withoutDataModuleTheReportIsEmpty()
{
    // Made before the data module, the report has nothing to walk and still prints its page.
    delete m_form;
    // m_dados is reset to null so the form below is built with no data module to bind to.
    delete m_dados;
    m_dados = nullptr;
    m_form = new TfrmImpressao;
    QCOMPARE(m_form->qrep->DataSet(), nullptr);
    const auto out = executar();
    QCOMPARE(resumo(*out),
             QStringList{u"header, lines: 1, summary 0,00 0,00 0,00 / 0,00 0,00 / ISSQN 0,00, footer blank"_s});
    delete m_form;
    // Rebuilds both objects in the original order so the tests that follow get a form bound to the
    // data module again.
    m_dados = new TdmdCadastro(nullptr, TovmarSettings());
    m_form = new TfrmImpressao;
    QCOMPARE(m_form->qrep->DataSet(), m_dados->cdsTovmar);
}

void tst_Impressao::summedFieldWithoutColumnStopsTheForm_data()
{
    QTest::addColumn<QString>("campo");
    QTest::newRow("rent") << u"ALUGUEL"_s;
    QTest::newRow("fee") << u"TAXA_ADM"_s;
    QTest::newRow("others") << u"OUTROS"_s;
}

void tst_Impressao::summedFieldWithoutColumnStopsTheForm()
{
    // A column renamed in the data module: its detail text would print blanks under totals
    // that still add the field up.
    QFETCH(QString, campo);
    TField *field = m_dados->cdsTovmar->FieldByName(campo);
    // The guard restores the field name even when a failed QCOMPARE returns early from this test,
    // so later tests still find the column.
    const auto restore = qScopeGuard([&] { field->setFieldName(campo); });
    field->setFieldName(campo + u"_NOVO"_s);
    QString message;
    try {
        // The form's constructor throws when a summed field has no detail column, so no form is
        // left half built.
        TfrmImpressao form;
    } catch (const EDatabaseError &e) {
        message = e.message();
    }
    QCOMPARE(message, u"cdsTovmar: Field '"_s + campo + u"_NOVO' is added up but printed in no column"_s);
    // Case alone is no rename: fields are found regardless of it.
    field->setFieldName(campo.toLower());
    TfrmImpressao form;
    QCOMPARE(form.qrep->DataSet(), m_dados->cdsTovmar);
}

void tst_Impressao::pdfEndToEnd()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // Same rows as the 53-row case: two pages, with 250/25/empty on page 2.
    QList<Linha> linhas(53);
    linhas.last() = Linha{250.0, 25.0, std::nullopt};
    preencher(linhas);
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de Março de 2024"_s);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"statement.pdf"_s);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(m_form->qrep->Print(&printer));
    // The printed PDF must be A4 portrait.
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);

    // pdftotext ends each page with a form feed, so splitting on it gives one string per page. The
    // empty text after the last feed is dropped.
    const QStringList pages = pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    // simplified collapses layout spacing, so each expected phrase matches with single spaces.
    auto words = [](const QString &page) { return page.simplified(); };
    const QString one = words(pages[0]);
    const QString two = words(pages[1]);
    for (const QString &expected :
         {u"VELDORA IMOVEIS LTDA"_s, u"Pagina 1"_s, u"Inscrição Municipal: 507.318.224-6 - CNPJ: 42.806.731/0001-19"_s,
          u"Referênte ao mês de Março de 2024"_s, u"Regime especial Processo nº 03.572915.06.14"_s,
          u"CÓDIGO LOCADOR IMÓVEL LOCATÁRIO ALUGUEL TAXA ADM OUTROS OBSERVAÇÕES"_s,
          u"Total da página: 5.200,00 520,00 52,00"_s})
        QVERIFY2(one.contains(expected), qPrintable(expected + u"\n"_s + one));
    // Exactly 52 rows printed on page 1.
    QCOMPARE(one.count(u"RUA DAS FLORES 10"_s), 52);
    for (const QString &expected :
         {u"Pagina 2"_s, u"LOCADOR RUA DAS FLORES 10 INQUILINO 250,00 25,00"_s, u"Total da página: 250,00 25,00 0,00"_s,
          u"Valor Total do Aluguel: 5.450,00"_s, u"Valor Total da Administração: 545,00"_s,
          u"Alíquota do ISSQN: 2,00 %"_s, u"Valor do ISSQN: 10,90"_s, u"ORVALINO TESMARE DUCAVEL"_s})
        QVERIFY2(two.contains(expected), qPrintable(expected + u"\n"_s + two));

    // The same first page as the preview draws it, for the README.
    TQRPrinter preview;
    QVERIFY(m_form->qrep->Prepare(preview));
    // 110 dpi in dots per metre, 4331 after rounding. The A4 page becomes 909 × 1286 pixels.
    const int dotsPerMetre = int(std::lround(110 / 0.0254));
    QImage image(int(std::lround(210 / 25.4 * 110)), int(std::lround(297 / 25.4 * 110)), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The painter is closed at the end of the block so the drawing is finished before the
        // pixels are read.
        preview.drawPage(painter, 1);
    }
    int ink = 0;
    // Only the top fifth is scanned: header and first rows. More than 2000 dark pixels there means
    // the page was actually drawn.
    for (int y = 0; y < image.height() / 5; ++y) { // the page header and the first rows
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    }
    QVERIFY(ink > 2000);
    // When the variable is set, the rendered page is saved to that path.
    const QString keep = qEnvironmentVariable("TOVMAR_PAGE1_PNG");
    if (!keep.isEmpty())
        QVERIFY(image.save(keep));
}


void tst_Impressao::printRunDrawsWhatThePreviewKeeps_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::newRow("poppler") << u"pdftoppm"_s;
    QTest::newRow("ghostscript") << u"gs"_s;
}

void tst_Impressao::printRunDrawsWhatThePreviewKeeps()
{
    // A print run plays each page on the printer as it is built; the preview keeps the pages and
    // plays them later. Both must put the same thing on paper.
    QFETCH(QString, renderer);
    // Each row needs its own renderer and pdftotext, and is skipped when either is missing.
    if (QStandardPaths::findExecutable(renderer).isEmpty() || QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("poppler-utils or ghostscript is not installed");
    QList<Linha> linhas(60);
    // Accented capitals, a symbol taken from a fallback font, remarks with punctuation and a
    // negative amount. Any difference between the live run and the replay would show in these.
    linhas[0].proprietario = u"JOSÉ ÁVILA ÇÃO ÜBER"_s;
    linhas[1].proprietario = u"ESTRELA \u2605 LTDA"_s; // not in Liberation Sans: drawn from another font
    linhas[2].observacoes = u"pago em 05/03 - ação nº 7"_s;
    // A negative rent with no "others" value.
    linhas[3] = Linha{-1234.5, 0.0, std::nullopt};
    preencher(linhas);
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de MARÇO de 2024"_s);

    QTemporaryDir dir;
    auto pdfPrinter = [&dir](QPrinter &printer, const QString &name) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(name));
        // Returns the output path so each PDF can be rendered after printing.
        return printer.outputFileName();
    };
    QPrinter printed(QPrinter::HighResolution);
    const QString run = pdfPrinter(printed, u"run.pdf"_s);
    // Print draws each page on the printer as it is built. Prepare followed by print replays the
    // kept pages.
    QVERIFY(m_form->qrep->Print(&printed));
    TQRPrinter kept;
    QVERIFY(m_form->qrep->Prepare(kept));
    QPrinter replayed(QPrinter::HighResolution);
    const QString replay = pdfPrinter(replayed, u"replay.pdf"_s);
    QVERIFY(kept.print(&replayed));

    for (int page : {1, 2}) {
        const QImage a = rendered(renderer, run, page);
        const QImage b = rendered(renderer, replay, page);
        QVERIFY(!a.isNull() && !b.isNull());
        // The two renderings must be pixel-identical, not merely similar.
        QCOMPARE(a, b);
        // More than 5000 dark pixels rules out two equally blank pages passing the comparison.
        QVERIFY2(inkIn(a) > 5000, qPrintable(QString::number(inkIn(a))));
    }
    const QString text = pdfText(run);
    QVERIFY(text.contains(u"Referênte ao mês de MARÇO de 2024"_s));
    QVERIFY(text.contains(u"JOSÉ ÁVILA ÇÃO ÜBER"_s));
    QVERIFY(text.contains(u"-1.234,50"_s));
    // The text layer must match too, not just the rendering.
    QCOMPARE(text, pdfText(replay));
}

void tst_Impressao::pdfToAFileThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // Relative names are placed inside the temporary directory, so "." names the directory itself.
    QTest::newRow("cannot be created") << u"missing-folder/statement.pdf"_s << u"No such file or directory"_s;
    QTest::newRow("a folder") << u"."_s << u"Is a directory"_s;
}

void tst_Impressao::pdfToAFileThatCannotBeWrittenFails()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    // 300 rows, so the failure happens during a run that has several pages to write.
    preencherIguais(300);
    QTemporaryDir dir;
    if (QFileInfo(file).isRelative())
        file = dir.filePath(file);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    QString message;
    try {
        m_form->qrep->Print(&printer);
    } catch (const EQRPrintError &e) {
        message = e.message();
    }
    // The error names the file and the system's reason.
    QCOMPARE(message, u"Cannot write "_s + file + u": "_s + reason);
    // The failed run must release the report, otherwise the Print below would be refused as busy.
    QVERIFY(!m_form->qrep->Busy());
    // The report is free again for a print that can be written.
    printer.setOutputFileName(dir.filePath(u"statement.pdf"_s));
    QVERIFY(m_form->qrep->Print(&printer));
    // A real PDF of the 300 rows is far above 1000 bytes, so this check rules out an empty or
    // truncated file.
    QVERIFY(QFileInfo(dir.filePath(u"statement.pdf"_s)).size() > 1000);
}

void tst_Impressao::pagesLookAsBefore_data()
{
    QTest::addColumn<int>("page");
    // 60 rows give 52 lines on page 1 and 8 on page 2.
    QTest::newRow("page 1: header, 52 lines, footer") << 1;
    QTest::newRow("page 2: 8 lines, summary, signature") << 2;
}

void tst_Impressao::pagesLookAsBefore()
{
    // The pages as the engine draws them, rasterised at 150 dots per inch without smoothing:
    // whatever the pages are kept as, they must come out the same. The references were drawn
    // once lines began to span their measured widths; before that, only the right ends of text
    // lines were elsewhere, by up to 3.2 mm, and nothing else on the page.
    QFETCH(int, page);
    QList<Linha> linhas(60);
    linhas[0].proprietario = u"JOSÉ ÁVILA ÇÃO ÜBER"_s;
    linhas[1].proprietario = u"ESTRELA \u2605 LTDA"_s;
    linhas[2].observacoes = u"pago em 05/03 - ação nº 7"_s;
    linhas[3] = Linha{-1234.5, 0.0, std::nullopt};
    // A lessor name too wide for its column, which forces a break at a blank.
    linhas[4].proprietario = u"NOME MUITO LONGO DE UM LOCADOR QUE NÃO CABE NA SUA COLUNA"_s;
    preencher(linhas);
    m_form->qrPeriodo->setCaption(u"Referênte ao mês de MARÇO de 2024"_s);
    TQRPrinter out;
    QVERIFY(m_form->qrep->Prepare(out));

    // 150 dpi: A4 becomes 1240 × 1754 pixels, at 5906 dots per metre. No antialiasing is set, so
    // the output does not depend on smoothing.
    const int dotsPerMetre = int(std::lround(150 / 0.0254));
    QImage image(int(std::lround(210 / 25.4 * 150)), int(std::lround(297 / 25.4 * 150)), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        out.drawPage(painter, page);
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const QString reference = qEnvironmentVariable("TOVMAR_SOURCE_DIR")
        + u"/tests/report/data/statement-page%1.png"_s.arg(page);
    // Setting the variable rewrites the reference from this run, so the comparison below then
    // passes trivially.
    if (qEnvironmentVariableIsSet("TOVMAR_WRITE_REFERENCE"))
        QVERIFY(grey.save(reference));
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY2(!expected.isNull(), qPrintable(reference));
    QCOMPARE(grey.size(), expected.size());
    // A baseline that falls exactly between two device pixels may be rounded either way: a text
    // line one pixel up or down is the same page. Anything else is not.
    int different = 0;
    int shifted = 0;
    QRect where;
    // Grey levels must differ by more than 64 out of 255 to count, which absorbs small shading
    // differences.
    auto differs = [](uchar a, uchar b) { return std::abs(int(a) - int(b)) > 64; };
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *a = grey.constScanLine(y);
        const uchar *b = expected.constScanLine(y);
        // The reference rows just above and below, clamped at the top and bottom edges.
        const uchar *above = expected.constScanLine(std::max(0, y - 1));
        const uchar *below = expected.constScanLine(std::min(grey.height() - 1, y + 1));
        for (int x = 0; x < grey.width(); ++x) {
            if (!differs(a[x], b[x]))
                continue;
            // A pixel that matches the reference one row up or down is counted as shifted, not as
            // different.
            if (!differs(a[x], above[x]) || !differs(a[x], below[x])) {
                ++shifted;
                continue;
            }
            // Real differences are counted and their bounding box grows to report where they lie.
            ++different;
            where |= QRect(x, y, 1, 1);
        }
    }
    const int ink = inkIn(expected);
    // A reference with too little ink would make the comparison meaningless, for example a blank
    // page.
    QVERIFY2(ink > 20000, qPrintable(QString::number(ink)));
    // Shifts are tolerated only while they stay under a twentieth of the reference's ink.
    QVERIFY2(shifted < ink / 20, qPrintable(u"%1 pixels a line up or down, ink %2"_s.arg(shifted).arg(ink)));
    QVERIFY2(different == 0,
             qPrintable(u"%1 pixels differ, within %2,%3 %4x%5; ink %6"_s.arg(different)
                            .arg(where.x())
                            .arg(where.y())
                            .arg(where.width())
                            .arg(where.height())
                            .arg(ink)));
}

// QTEST_MAIN supplies main and the application object that fonts, painters and printers need. The
// .moc include builds the slots of the test class.
QTEST_MAIN(tst_Impressao)
#include "tst_impressao.moc"
