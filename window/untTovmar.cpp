#include "window/untTovmar.h"
#include "ui_untTovmar.h"

#include "platform/forms/application.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"
#include "data/dataModCad.h"
#include "window/untConfig.h"
#include "report/untImpressao.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

TfrmTovmar *frmTovmar = nullptr;

namespace {

QFont titleFont()
{
    QFont font(u"MS Sans Serif"_s);
    font.setPixelSize(DesignPointsToPixels(8));
    font.setBold(true);
    return font;
}

// The grid's columns, whatever fields the dataset has; SITUACAO is only copied, never shown.
std::vector<TDBGridColumn> gridColumns()
{
    const QFont bold = titleFont();
    auto column = [&](const char16_t *field, const char16_t *title, int width, Qt::Alignment titleAlignment) {
        return TDBGridColumn{
            QString::fromUtf16(field), QString::fromUtf16(title), width, titleAlignment, std::nullopt, bold};
    };
    return {
        column(u"PROPRIETARIO", u"Locador", 280, Qt::AlignLeft),
        column(u"IMOVEL", u"Imóvel", 300, Qt::AlignLeft),
        column(u"INQUILINO", u"Locatário", 280, Qt::AlignLeft),
        column(u"ALUGUEL", u"Aluguel", -1, Qt::AlignHCenter),
        column(u"TAXA_ADM", u"Taxa Adm.", 60, Qt::AlignHCenter),
        column(u"OUTROS", u"Outros", -1, Qt::AlignHCenter),
        column(u"OBSERVACOES", u"Observações", 100, Qt::AlignLeft),
    };
}

// The room the style leaves for the selected item's text, as it lays the list out.
QRect textArea(const QComboBox *list)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    return list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
}

int widestItem(const QComboBox *list, const QFont &font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->itemText(i);
        const QRect ink = metrics.boundingRect(text);
        widest = std::max({widest, metrics.horizontalAdvance(text), ink.x() + ink.width()});
    }
    return widest;
}

// The designed lists are narrow: in 78 pixels the style's frame and arrow leave about seven bold
// capitals, and "NOVEMBRO" needs nine. The list keeps its designed size, family and weight and
// is condensed just enough for its widest item to fit the text area of the style in force (which
// also draws the text a pixel in from each side), so a roomier style leaves it as designed.
void condenseToFit(QComboBox *list)
{
    constexpr int Narrowest = 50; // per cent; any narrower and the capitals run together
    QFont font = list->font();
    font.setStretch(QFont::AnyStretch);
    const int room = textArea(list).width() - 2;
    const int designed = widestItem(list, font);
    if (designed > room && room > 0) {
        int stretch = std::clamp(100 * room / designed, Narrowest, 100);
        font.setStretch(stretch);
        // Advances are whole pixels, so the scaled width is only close to proportional.
        while (stretch > Narrowest && widestItem(list, font) > room)
            font.setStretch(--stretch);
    }
    list->setFont(font);
}

// The designed lists drop down under their box as a list of at most `maxVisibleItems` items that
// scrolls for the rest. Qt's styles, Fusion among them, open a list that cannot be typed into as
// a pop-up over the box instead, tall enough for every item, whatever `maxVisibleItems` says.
void dropDownAsList(QComboBox *list)
{
    list->setStyleSheet(u"QComboBox { combobox-popup: 0; }"_s);
    // Made under the pop-up style, the list switched its scroll bar off for good.
    list->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Ties a window opened from `owner` to it: the window manager keeps it above its owner, gives it
// no task-bar entry of its own and minimises it along with the owner.
void tieToOwner(QWidget *window, const QWidget *owner)
{
    window->winId();
    owner->window()->winId();
    window->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

} // namespace

TfrmTovmar::TfrmTovmar(QWidget *parent)
    : TForm(parent)
    , m_ui(std::make_unique<Ui::TfrmTovmar>())
    , m_today(&QDate::currentDate)
{
    m_ui->setupUi(this);
    pnlEntrada = m_ui->pnlEntrada;
    pnlDados = m_ui->pnlDados;
    dbgDados = m_ui->dbgDados;
    Label1 = m_ui->Label1;
    cbxMes = m_ui->cbxMes;
    Label2 = m_ui->Label2;
    cbxAno = m_ui->cbxAno;
    btnSair = m_ui->btnSair;
    btnImprimir = m_ui->btnImprimir;
    btnGerar = m_ui->btnGerar;
    btnAdd = m_ui->btnAdd;
    btnRem = m_ui->btnRem;
    btnSituacao = m_ui->btnSituacao;

    // The data module is built after this window, so the link waits for it.
    dsTovmar = new TDataSource(this, u"dsTovmar"_s);
    dsTovmar->setDataSetPath(u"dmdCadastro.cdsTovmar"_s);
    dbgDados->setDataSource(dsTovmar);
    dbgDados->setColumns(gridColumns());

    loadDesign();
    // Before the lists are condensed: the text area is the style's.
    dropDownAsList(cbxMes);
    dropDownAsList(cbxAno);
    condenseToFit(cbxMes);
    condenseToFit(cbxAno);

    OnShow = [this](QObject *sender) { FormShow(sender); };
    BindEvent(btnSair, &QPushButton::clicked, this, &TfrmTovmar::btnSairClick);
    BindEvent(btnGerar, &QPushButton::clicked, this, &TfrmTovmar::btnGerarClick);
    BindEvent(btnImprimir, &QPushButton::clicked, this, &TfrmTovmar::btnImprimirClick);
    BindEvent(btnAdd, &QPushButton::clicked, this, &TfrmTovmar::btnAddClick);
    BindEvent(btnRem, &QPushButton::clicked, this, &TfrmTovmar::btnRemClick);
    BindEvent(btnSituacao, &QPushButton::clicked, this, &TfrmTovmar::btnSituacaoClick);
}

TfrmTovmar::~TfrmTovmar() = default;

void TfrmTovmar::btnSairClick(QObject *)
{
    Halt();
}

void TfrmTovmar::btnGerarClick(QObject *)
{
    // The filter holds only these fixed values, quoted as SQL literals; nothing the user types
    // reaches the statement, and the period travels as typed date parameters.
    QString lista;
    auto add = [&lista](const QString &value) {
        if (!lista.isEmpty())
            lista += u", "_s;
        lista += QuotedStr(value);
    };
    if (frmConfig->chkAtivos->isChecked())
        add(u"ATIVADO"_s);
    if (frmConfig->chkExtraJudicial->isChecked())
        add(u"EXTRA JUDICIAL"_s);
    if (frmConfig->chkJuridico->isChecked())
        add(u"JURIDICO"_s);
    const QString filtroSituacao = u"("_s + lista + u")"_s;

    // The period is worked out before anything is closed, so a period that is no date leaves
    // the rows, and any edit in progress, as they were.
    const int mes = cbxMes->currentIndex() + 1;
    const int ano = StrToInt(cbxAno->currentText());
    const QDate dtIni = EncodeDate(ano, mes, 1);
    const QDate dtFim = dtIni.addMonths(1).addDays(-1);

    // A preview closed early may still be printing its last row from these rows; the rows are
    // closed only once that run has stopped. The windows keep painting meanwhile.
    frmImpressao->qrep->waitUntilIdle();

    TSQLDataSet *query = dmdCadastro->sqlTovmar;
    TClientDataSet *rows = dmdCadastro->cdsTovmar;
    query->Close();
    rows->Close();
    query->setCommandText(u"SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM) WHERE (SITUACAO IN "_s + filtroSituacao
                          + u") OR (SITUACAO IS NULL) OR (SITUACAO='')"_s);
    query->ParamByName(u"DT_INI"_s).setAsDate(dtIni);
    query->ParamByName(u"DT_FIM"_s).setAsDate(dtFim);
    query->Open();
    rows->Open();
}

// "+": a new row before the current one. No question, no focus change; a closed table says so.
void TfrmTovmar::btnAddClick(QObject *)
{
    dmdCadastro->cdsTovmar->Insert();
}

// "-": the current row goes at once, without a question; a new row being entered is dropped.
void TfrmTovmar::btnRemClick(QObject *)
{
    dmdCadastro->cdsTovmar->Delete();
}

void TfrmTovmar::btnImprimirClick(QObject *)
{
    TQuickRep *qrep = frmImpressao->qrep;
    // A run of an earlier preview closed early may still be printing page headers from the
    // period label: then nothing is written and no preview opens until it has stopped.
    if (qrep->Busy())
        return;
    frmImpressao->qrPeriodo->setCaption(u"Referênte ao mês de "_s + cbxMes->currentText() + u" de "_s
                                        + cbxAno->currentText());
    qrep->Preview();
}

void TfrmTovmar::btnSituacaoClick(QObject *)
{
    tieToOwner(frmConfig, this);
    frmConfig->ShowModal();
}

void TfrmTovmar::FormShow(QObject *)
{
    // Nothing listens to the lists' changes; the blockers keep it so should anything start to.
    const QSignalBlocker blockYears(cbxAno);
    const QSignalBlocker blockMonths(cbxMes);

    cbxAno->clear();
    const QDate today = m_today();
    const int year = today.year();
    const int month = today.month();
    for (int y = year - 2; y <= year; ++y)
        cbxAno->addItem(QString::number(y));
    cbxAno->setCurrentIndex(2);
    condenseToFit(cbxAno);

    // The month before this one; in January that is December, and the year stays this year.
    cbxMes->setCurrentIndex(month >= 2 ? month - 2 : 11);
}
