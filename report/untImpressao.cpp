#include "report/untImpressao.h"

#include "platform/db/amount.h"
#include "data/dataModCad.h"

#include <algorithm>
#include <type_traits>
#include <variant>

TfrmImpressao *frmImpressao = nullptr;

namespace {

using F = TfrmImpressao;

// ---------------------------------------------------------------------------------------------
// The layout, as designed: pixels at 96 per inch, positions relative to the band's top-left
// corner, controls in the order their band prints them.

struct BandRow {
    TQRBand *F::*member;
    const char16_t *name;
    TQRBandType type;
    int height;
};

const BandRow Bands[] = {
    {&F::Titulo, u"Titulo", TQRBandType::rbPageHeader, 96},
    {&F::rodape, u"rodape", TQRBandType::rbPageFooter, 49},
    {&F::detalhe, u"detalhe", TQRBandType::rbDetail, 17},
    {&F::Sumario, u"Sumario", TQRBandType::rbSummary, 273},
};

enum class Kind { Label, DBText, SysData, HLine, Rectangle };

using Member = std::variant<TQRLabel * F::*, TQRDBText * F::*, TQRSysData * F::*, TQRShape * F::*>;

struct FontRow {
    const char16_t *family;
    double size;
    bool bold;
};

constexpr FontRow None{nullptr, 0, false};
constexpr FontRow Narrow6{u"Arial Narrow", 6, false};
constexpr FontRow Narrow6Bold{u"Arial Narrow", 6, true};
constexpr FontRow Narrow8{u"Arial Narrow", 8, false};
constexpr FontRow Narrow8Bold{u"Arial Narrow", 8, true};
constexpr FontRow Narrow10Bold{u"Arial Narrow", 10, true};
constexpr FontRow Narrow11Bold{u"Arial Narrow", 11, true};
constexpr FontRow Arial8{u"Arial", 8, false};
constexpr FontRow Arial9{u"Arial", 9, false};
constexpr FontRow Arial11Bold{u"Arial", 11, true};

constexpr Qt::Alignment Left = Qt::AlignLeft;
constexpr Qt::Alignment Right = Qt::AlignRight;
constexpr Qt::Alignment Centre = Qt::AlignHCenter;

struct ControlRow {
    TQRBand *F::*band;
    Kind kind;
    Member member;
    const char16_t *name;
    // A label's caption, a data text's field, the text before a system value; none for shapes.
    const char16_t *text;
    int left, top, width, height;
    FontRow font;
    Qt::Alignment alignment;
    bool autoSize;
    // An amount: wider than its box it prints whole, set closer, since a cut amount reads as
    // another, wrong one. Every other text is cut at its box as designed.
    bool whole;
};

// The component's member and its name, which are always the same word.
#define COMPONENT(name) &F::name, u## #name

// clang-format off
const ControlRow Layout[] = {
// band         kind              component                       prints                                    left  top  width height font        alignment auto-size whole
// Page header: the firm, the page number, registration, period, special regime, column titles.
{&F::Titulo,  Kind::Label,     COMPONENT(qrLocador),      u"LOCADOR",                                           51,  77,   35,  14, Narrow6Bold,  Left,   true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrImovel),       u"IMÓVEL",                                            218, 77,   25,  14, Narrow6Bold,  Left,   true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrObservacoes),  u"OBSERVAÇÕES",                                       697, 77,   51,  14, Narrow6Bold,  Right,  true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrAluguel),      u"ALUGUEL",                                           592, 77,   33,  14, Narrow6Bold,  Right,  true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrLocatario),    u"LOCATÁRIO",                                         430, 77,   41,  14, Narrow6Bold,  Left,   true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrTaxa),         u"TAXA ADM",                                          625, 77,   37,  14, Narrow6Bold,  Right,  true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrOutros),       u"OUTROS",                                            665, 77,   29,  14, Narrow6Bold,  Right,  true,  false},
{&F::Titulo,  Kind::HLine,     COMPONENT(QRShape1),       nullptr,                                              2,   74,  775,   1, None,         Left,   false, false},
{&F::Titulo,  Kind::HLine,     COMPONENT(QRShape2),       nullptr,                                              2,   93,  776,   1, None,         Left,   false, false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrRazaoSocial),  u"VELDORA IMOVEIS LTDA",                              47,  1,   716,  19, Arial11Bold,  Centre, false, false},
{&F::Titulo,  Kind::SysData,   COMPONENT(sData),          u"Pagina ",                                           689, 1,    74,  17, Arial8,       Right,  true,  false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrDocumentos),   u"Inscrição Municipal: 507.318.224-6 - CNPJ: 42.806.731/0001-19", 47, 20, 716, 19, Arial9, Centre, false, false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrPeriodo),      u"Referente ao Mês de Janeiro de 2005",               47,  36,  716,  19, Arial9,       Centre, false, false},
{&F::Titulo,  Kind::Label,     COMPONENT(qrRegime),       u"Regime especial Processo nº 03.572915.06.14",       47,  52,  716,  16, Arial9,       Centre, false, false},
{&F::Titulo,  Kind::Label,     COMPONENT(QRLabel1),       u"CÓDIGO",                                            6,   77,   28,  14, Narrow6Bold,  Left,   true,  false},
// Detail: one line per row, then a thin line under it.
{&F::detalhe, Kind::DBText,    COMPONENT(qtProprietario), u"PROPRIETARIO",                                      50,  -1,  160,  14, Narrow6,      Left,   false, false},
{&F::detalhe, Kind::DBText,    COMPONENT(qtInquilino),    u"INQUILINO",                                         429, -1,  153,  14, Narrow6,      Left,   false, false},
{&F::detalhe, Kind::DBText,    COMPONENT(qtImovel),       u"IMOVEL",                                            218, -1,  209,  14, Narrow6,      Left,   false, false},
{&F::detalhe, Kind::DBText,    COMPONENT(qtObservacoes),  u"OBSERVACOES",                                       691, -1,   59,  14, Narrow6,      Right,  false, false},
{&F::detalhe, Kind::DBText,    COMPONENT(qtAluguel),      u"ALUGUEL",                                           584, -1,   37,  14, Narrow6,      Right,  false, true},
{&F::detalhe, Kind::DBText,    COMPONENT(qtTaxa),         u"TAXA_ADM",                                          622, -1,   34,  14, Narrow6,      Right,  false, true},
{&F::detalhe, Kind::DBText,    COMPONENT(qtOutros),       u"OUTROS",                                            657, -1,   34,  14, Narrow6,      Right,  false, true},
{&F::detalhe, Kind::DBText,    COMPONENT(QRDBText1),      u"CODIGO",                                            5,   -1,   42,  14, Narrow6,      Left,   false, false},
{&F::detalhe, Kind::HLine,     COMPONENT(QRShape3),       nullptr,                                              0,   14,  779,   1, None,         Left,   false, false},
// Page footer: the page's totals under the amount columns, between two lines.
{&F::rodape,  Kind::Label,     COMPONENT(qrpAluguel),     u"qrpAluguel",                                        586, 2,    37,  14, Narrow6Bold,  Right,  false, true},
{&F::rodape,  Kind::Label,     COMPONENT(qrpTaxaAdm),     u"qrpTaxaAdm",                                        624, 2,    34,  14, Narrow6Bold,  Right,  false, true},
{&F::rodape,  Kind::Label,     COMPONENT(qrpOutros),      u"qrpOutros",                                         659, 2,    34,  14, Narrow6Bold,  Right,  false, true},
{&F::rodape,  Kind::Label,     COMPONENT(qrpTotalPagina), u"Total da página:",                                  510, 2,    74,  14, Narrow6Bold,  Right,  false, false},
{&F::rodape,  Kind::HLine,     COMPONENT(QRShape4),       nullptr,                                              0,   -1,  776,   2, None,         Left,   false, false},
{&F::rodape,  Kind::HLine,     COMPONENT(QRShape5),       nullptr,                                              0,   16,  778,   2, None,         Left,   false, false},
// Summary: the last page's totals, the report totals and the tax in a box, the signature.
{&F::Sumario, Kind::Rectangle, COMPONENT(QRShape7),       nullptr,                                              236, 58,  292,  95, None,         Left,   false, false},
{&F::Sumario, Kind::Label,     COMPONENT(qrsAluguel),     u"qrsAluguel",                                        587, 1,    37,  14, Narrow6Bold,  Right,  false, true},
{&F::Sumario, Kind::Label,     COMPONENT(qrsTaxa),        u"qrsTaxa",                                           625, 1,    34,  14, Narrow6Bold,  Right,  false, true},
{&F::Sumario, Kind::Label,     COMPONENT(qrsOutros),      u"qrsOutros",                                         660, 1,    34,  14, Narrow6Bold,  Right,  false, true},
{&F::Sumario, Kind::Label,     COMPONENT(qrValorTaxa),    u"Valor Total da Administração:",                     257, 89,  158,  16, Narrow8Bold,  Right,  false, false},
{&F::Sumario, Kind::Label,     COMPONENT(totalAdm),       u"TotalAdm",                                          420, 87,   74,  16, Narrow8,      Left,   false, true},
{&F::Sumario, Kind::Label,     COMPONENT(qrAliquotaIss),  u"Alíquota do ISSQN:",                                254, 106, 161,  16, Narrow8Bold,  Right,  false, false},
{&F::Sumario, Kind::Label,     COMPONENT(Aliquota),       u"2,00 %",                                            420, 106,  74,  16, Narrow8,      Left,   false, false},
{&F::Sumario, Kind::Label,     COMPONENT(qrValorIssqn),   u"Valor do ISSQN:",                                   254, 122, 161,  16, Narrow8Bold,  Right,  false, false},
{&F::Sumario, Kind::Label,     COMPONENT(Valor),          u"Valor",                                             420, 122,  74,  16, Narrow8,      Left,   false, true},
{&F::Sumario, Kind::Label,     COMPONENT(qrAssinatura),   u"VELDORA IMOVEIS LTDA",                              29,  239, 717,  21, Narrow11Bold, Centre, false, false},
{&F::Sumario, Kind::Label,     COMPONENT(qrsTotalPagina), u"Total da página:",                                  511, 1,    74,  14, Narrow6Bold,  Right,  false, false},
{&F::Sumario, Kind::HLine,     COMPONENT(QRShape6),       nullptr,                                              2,   15,  777,   2, None,         Left,   false, false},
{&F::Sumario, Kind::Label,     COMPONENT(qrTotalPorPagina), u"Valor Total do Aluguel:",                         268, 72,  147,  16, Narrow8Bold,  Right,  false, false},
{&F::Sumario, Kind::Label,     COMPONENT(totalAluguel),   u"TotalAluguel",                                      420, 72,   74,  16, Narrow8,      Left,   false, true},
{&F::Sumario, Kind::HLine,     COMPONENT(QRShape8),       nullptr,                                              185, 210, 405,   2, None,         Left,   false, false},
{&F::Sumario, Kind::Label,     COMPONENT(qrResponsavel),  u"ORVALINO TESMARE DUCAVEL",                          260, 218, 252,  17, Narrow10Bold, Centre, false, false},
};
// clang-format on

#undef COMPONENT

// The page as the layout stores it, in tenths of a millimetre: A4 portrait, margins of 10 mm at
// the bottom, 13 mm at the top, 10 pixels at the left and 5 at the right.
TQRPage designPage()
{
    TQRPage page;
    page.BottomMargin = Tenths(100.0);
    page.Length = Tenths(2970.0);
    page.TopMargin = Tenths(130.0);
    page.Width = Tenths(2100.0);
    page.LeftMargin = Tenths::fromPixels(10);
    page.RightMargin = Tenths::fromPixels(5);
    page.ColumnSpace = Tenths(0.0);
    page.Orientation = QPageLayout::Portrait;
    page.Columns = 1;
    return page;
}

bool printedInAColumn(const QString &fieldName)
{
    return std::any_of(std::begin(Layout), std::end(Layout), [&](const ControlRow &row) {
        return row.kind == Kind::DBText && fieldName.compare(QString::fromUtf16(row.text), Qt::CaseInsensitive) == 0;
    });
}

void applyText(TQRCustomLabel *control, const ControlRow &row)
{
    control->setFont(TQRFont{QString::fromUtf16(row.font.family), row.font.size, row.font.bold});
    control->setAlignment(row.alignment);
    control->setAutoSize(row.autoSize);
    control->setKeepWhole(row.whole);
}

// The control a row describes, on its band, in the form's member of the same name.
template <class T>
T *makeControl(F *form, const ControlRow &row)
{
    auto *control = new T(form->*row.band, QString::fromUtf16(row.name));
    form->*std::get<T * F::*>(row.member) = control;
    if constexpr (std::is_base_of_v<TQRCustomLabel, T>)
        applyText(control, row);
    control->setPixelBounds(row.left, row.top, row.width, row.height);
    return control;
}

} // namespace

TfrmImpressao::TfrmImpressao(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImpressao"));
    setWindowTitle(QStringLiteral("frmImpressao"));
    resize(865, 711);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    if (dmdCadastro) {
        m_linhas = dmdCadastro->cdsTovmar;
        m_aluguel = dmdCadastro->cdsTovmarALUGUEL;
        m_taxaAdm = dmdCadastro->cdsTovmarTAXA_ADM;
        m_outros = dmdCadastro->cdsTovmarOUTROS;
        // The totals add these fields whatever their names; a column that no longer prints one
        // of them would show blanks over totals that still add up, so the form stops here.
        for (const TFloatField *somado : {m_aluguel.data(), m_taxaAdm.data(), m_outros.data()}) {
            if (!printedInAColumn(somado->FieldName()))
                DatabaseError(
                    Format(QStringLiteral("Field '%s' is added up but printed in no column"), {somado->FieldName()}),
                    m_linhas);
        }
    }

    qrep = new TQuickRep(nullptr, QStringLiteral("qrep"));
    qrep->setParent(this);
    qrep->setDataSet(m_linhas);
    qrep->setPage(designPage());
    qrep->setReportOptions(TQuickRep::FirstPageHeader | TQuickRep::LastPageFooter);
    qrep->setPrintIfEmpty(true);
    qrep->setReportTitle(QString());

    for (const BandRow &row : Bands) {
        auto *band = new TQRBand(qrep, QString::fromUtf16(row.name), row.type);
        band->setHeight(Tenths::fromPixels(row.height));
        this->*row.member = band;
    }

    for (const ControlRow &row : Layout) {
        const QString text = row.text ? QString::fromUtf16(row.text) : QString();
        switch (row.kind) {
        case Kind::Label:
            makeControl<TQRLabel>(this, row)->setCaption(text);
            break;
        case Kind::DBText: {
            auto *data = makeControl<TQRDBText>(this, row);
            data->setDataSet(m_linhas);
            data->setDataField(text);
            break;
        }
        case Kind::SysData: {
            auto *sys = makeControl<TQRSysData>(this, row);
            sys->setData(TQRSysDataType::qrsPageNumber);
            sys->setText(text);
            break;
        }
        case Kind::HLine:
        case Kind::Rectangle:
            makeControl<TQRShape>(this, row)->setShape(row.kind == Kind::HLine ? TQRShapeType::qrsHorLine
                                                                               : TQRShapeType::qrsRectangle);
            break;
        }
    }

    qrep->setBeforePrint([this](TQuickRep *sender, bool &printReport) { qrepBeforePrint(sender, printReport); });
    detalhe->setBeforePrint([this](TQRBand *sender, bool &printBand) { detalheBeforePrint(sender, printBand); });
    rodape->setBeforePrint([this](TQRBand *sender, bool &printBand) { rodapeBeforePrint(sender, printBand); });
    Sumario->setBeforePrint([this](TQRBand *sender, bool &printBand) { SumarioBeforePrint(sender, printBand); });
}

TfrmImpressao::~TfrmImpressao()
{
    // A preview run may still be walking the rows on its worker and calling the handlers below:
    // the report stops and waits for it before anything of this form goes.
    delete qrep;
}

double TfrmImpressao::valorAtual(const TFloatField *campo) const
{
    // An empty amount, an empty or a closed dataset all read as 0.
    return campo ? campo->AsFloat() : 0.0;
}

int TfrmImpressao::linhaAtual() const
{
    return m_linhas && m_linhas->Active() ? m_linhas->currentRow() : -1;
}

void TfrmImpressao::qrepBeforePrint(TQuickRep *, bool &)
{
    somaPaginaAluguel = 0;
    somaPaginaTaxa = 0;
    somaPaginaOutros = 0;
    somaGeralAluguel = 0;
    somaGeralTaxa = 0;
    m_linhaSomada = -1;
    // The marker: until the summary writes its total here, a page footer is a real one.
    qrsAluguel->setCaption(QStringLiteral(" "));
}

void TfrmImpressao::detalheBeforePrint(TQRBand *, bool &)
{
    const double aluguel = valorAtual(m_aluguel);
    const double taxa = valorAtual(m_taxaAdm);
    somaPaginaAluguel += aluguel;
    somaPaginaTaxa += taxa;
    somaPaginaOutros += valorAtual(m_outros);
    somaGeralAluguel += aluguel;
    somaGeralTaxa += taxa;
    m_linhaSomada = linhaAtual();
}

void TfrmImpressao::rodapeBeforePrint(TQRBand *, bool &)
{
    // The engine asks for the footer after the row that did not fit has been added: that row
    // belongs to the next page, so it is taken off here and starts the next page's sums. A
    // print cancelled part-way ends its page on a row the walk reached but never added; nothing
    // is taken off then.
    const bool somada = linhaAtual() == m_linhaSomada;
    const double aluguel = somada ? valorAtual(m_aluguel) : 0.0;
    const double taxa = somada ? valorAtual(m_taxaAdm) : 0.0;
    const double outros = somada ? valorAtual(m_outros) : 0.0;

    qrpAluguel->setCaption(FormatAmount(static_cast<long double>(somaPaginaAluguel) - aluguel));
    qrpTaxaAdm->setCaption(FormatAmount(static_cast<long double>(somaPaginaTaxa) - taxa));
    qrpOutros->setCaption(FormatAmount(static_cast<long double>(somaPaginaOutros) - outros));
    qrpTotalPagina->setCaption(QStringLiteral("Total da página:"));

    somaPaginaAluguel = aluguel;
    somaPaginaTaxa = taxa;
    somaPaginaOutros = outros;

    // Once the summary has printed its totals, the footers after it stay blank.
    if (qrsAluguel->Caption() != QStringLiteral(" ")) {
        qrpAluguel->setCaption(QStringLiteral(" "));
        qrpTaxaAdm->setCaption(QStringLiteral(" "));
        qrpOutros->setCaption(QStringLiteral(" "));
        qrpTotalPagina->setCaption(QStringLiteral(" "));
    }
}

void TfrmImpressao::SumarioBeforePrint(TQRBand *, bool &)
{
    totalAluguel->setCaption(FormatAmount(somaGeralAluguel));
    totalAdm->setCaption(FormatAmount(somaGeralTaxa));
    Valor->setCaption(FormatAmount(static_cast<long double>(somaGeralTaxa) * aliquotaIssqn));
    qrsAluguel->setCaption(FormatAmount(somaPaginaAluguel));
    qrsTaxa->setCaption(FormatAmount(somaPaginaTaxa));
    qrsOutros->setCaption(FormatAmount(somaPaginaOutros));
}
