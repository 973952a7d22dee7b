#include "window/untConfig.h"
#include "ui_untConfig.h"

#include "platform/forms/application.h"

#include <QKeyEvent>

TfrmConfig *frmConfig = nullptr;

TfrmConfig::TfrmConfig(QWidget *parent)
    : TForm(parent)
    , m_ui(std::make_unique<Ui::TfrmConfig>())
{
    // A dialog window: X11 tells the window manager whose window it belongs to only for those.
    // The title bar keeps the full set of boxes a window has.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);
    GroupBox1 = m_ui->GroupBox1;
    chkAtivos = m_ui->chkAtivos;
    chkExtraJudicial = m_ui->chkExtraJudicial;
    chkJuridico = m_ui->chkJuridico;
    btnFechar = m_ui->btnFechar;
    loadDesign();

    // Enter presses "Fechar" only while it has the focus: it is no default button, and the
    // dialog has no cancel button, so Esc does nothing.
    btnFechar->setAutoDefault(true);
    btnFechar->setDefault(false);
    for (QCheckBox *box : {chkAtivos, chkExtraJudicial, chkJuridico})
        box->installEventFilter(this);
    // The first showing of a run puts the focus on the first box; later ones where it was left.
    chkAtivos->setFocus();

    BindEvent(btnFechar, &QPushButton::clicked, this, &TfrmConfig::btnFecharClick);
}

void TfrmConfig::btnFecharClick(QObject *)
{
    Close();
}

bool TfrmConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // The arrows go round the three boxes, as a radio group's would, but each box keeps its
        // own tick.
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QCheckBox *boxes[] = {chkAtivos, chkExtraJudicial, chkJuridico};
        int at = -1;
        for (int i = 0; i < 3; ++i) {
            if (boxes[i] == watched)
                at = i;
        }
        if (at >= 0) {
            int step = 0;
            if (key == Qt::Key_Right || key == Qt::Key_Down)
                step = 1;
            else if (key == Qt::Key_Left || key == Qt::Key_Up)
                step = 2;
            else if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
            if (step) {
                const_cast<QCheckBox *>(boxes[(at + step) % 3])->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return TForm::eventFilter(watched, event);
}

TfrmConfig::~TfrmConfig() = default;
