#pragma once

#include "platform/forms/form.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace Ui {
class TfrmConfig;
}

// The contract-situation dialog: which situations the month's rows include. The ticks are the
// setting; they live as long as the dialog, which is only hidden between its uses.
class TfrmConfig : public TForm
{
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget *parent = nullptr);
    ~TfrmConfig() override;

    QGroupBox *GroupBox1;
    QCheckBox *chkAtivos;
    QCheckBox *chkExtraJudicial;
    QCheckBox *chkJuridico;
    QPushButton *btnFechar;

    void btnFecharClick(QObject *Sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmConfig> m_ui;
};

extern TfrmConfig *frmConfig;
