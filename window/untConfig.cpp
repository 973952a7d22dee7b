#include "untConfig.h"
#include "ui_untConfig.h"

TfrmConfig *frmConfig = nullptr;

TfrmConfig::TfrmConfig(QWidget *parent)
    : TForm(parent)
    , m_ui(std::make_unique<Ui::TfrmConfig>())
{
    m_ui->setupUi(this);
    GroupBox1 = m_ui->GroupBox1;
    chkAtivos = m_ui->chkAtivos;
    chkExtraJudicial = m_ui->chkExtraJudicial;
    chkJuridico = m_ui->chkJuridico;
    btnFechar = m_ui->btnFechar;
    loadDesign();
}

TfrmConfig::~TfrmConfig() = default;
