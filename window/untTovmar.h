#pragma once

#include "platform/forms/form.h"

#include <QDate>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TDBGrid;
class TDataSource;

namespace Ui {
class TfrmTovmar;
}

// The main window: the period choice, the commands and the grid of the month's report rows.
class TfrmTovmar : public TForm
{
    Q_OBJECT
public:
    explicit TfrmTovmar(QWidget *parent = nullptr);
    ~TfrmTovmar() override;

    QFrame *pnlEntrada;
    QFrame *pnlDados;
    TDBGrid *dbgDados;
    QLabel *Label1;
    QComboBox *cbxMes;
    QLabel *Label2;
    QComboBox *cbxAno;
    QPushButton *btnSair;
    QPushButton *btnImprimir;
    QPushButton *btnGerar;
    TDataSource *dsTovmar;
    QPushButton *btnAdd;
    QPushButton *btnRem;
    QPushButton *btnSituacao;

    void btnSairClick(QObject *Sender);
    void btnGerarClick(QObject *Sender);
    void btnImprimirClick(QObject *Sender);
    void btnAddClick(QObject *Sender);
    void btnRemClick(QObject *Sender);
    void btnSituacaoClick(QObject *Sender);
    void FormShow(QObject *Sender);

    // Where FormShow takes today's date from; the computer's local clock unless replaced.
    void setClock(std::function<QDate()> today) { m_today = std::move(today); }

private:
    std::unique_ptr<Ui::TfrmTovmar> m_ui;
    std::function<QDate()> m_today;
};

extern TfrmTovmar *frmTovmar;
