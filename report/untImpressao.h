#pragma once

#include "platform/report/quickrep.h"

#include <QPointer>
#include <QWidget>

// The monthly ISSQN statement. The form is never shown: it carries the report `qrep`, whose
// bands lay out an A4 page, and the handlers that keep the page and report totals while a run
// walks the rows of dmdCadastro.cdsTovmar.
class TfrmImpressao : public QWidget
{
    Q_OBJECT
public:
    // Binds the report and its data texts to dmdCadastro.cdsTovmar if the data module exists
    // by now; without it the report prints its empty form. EDatabaseError when a field the totals
    // add up is printed in no column.
    explicit TfrmImpressao(QWidget *parent = nullptr);
    ~TfrmImpressao() override;

    TQuickRep *qrep;
    TQRBand *Titulo;
    TQRBand *rodape;
    TQRBand *detalhe;
    TQRLabel *qrLocador;
    TQRLabel *qrpAluguel;
    TQRLabel *qrImovel;
    TQRLabel *qrObservacoes;
    TQRLabel *qrAluguel;
    TQRLabel *qrLocatario;
    TQRLabel *qrTaxa;
    TQRLabel *qrOutros;
    TQRDBText *qtProprietario;
    TQRDBText *qtInquilino;
    TQRDBText *qtImovel;
    TQRDBText *qtObservacoes;
    TQRDBText *qtAluguel;
    TQRDBText *qtTaxa;
    TQRDBText *qtOutros;
    TQRShape *QRShape1;
    TQRShape *QRShape2;
    TQRShape *QRShape3;
    TQRLabel *qrpTaxaAdm;
    TQRLabel *qrpOutros;
    TQRLabel *qrRazaoSocial;
    TQRSysData *sData;
    TQRLabel *qrDocumentos;
    TQRLabel *qrPeriodo;
    TQRLabel *qrRegime;
    TQRLabel *qrpTotalPagina;
    TQRShape *QRShape4;
    TQRShape *QRShape5;
    TQRBand *Sumario;
    TQRLabel *qrsAluguel;
    TQRLabel *qrsTaxa;
    TQRLabel *qrsOutros;
    TQRLabel *qrValorTaxa;
    TQRLabel *totalAdm;
    TQRLabel *qrAliquotaIss;
    TQRLabel *Aliquota;
    TQRLabel *qrValorIssqn;
    TQRLabel *Valor;
    TQRLabel *qrAssinatura;
    TQRLabel *qrsTotalPagina;
    TQRShape *QRShape6;
    TQRLabel *qrTotalPorPagina;
    TQRLabel *totalAluguel;
    TQRShape *QRShape7;
    TQRShape *QRShape8;
    TQRLabel *qrResponsavel;
    TQRLabel *QRLabel1;
    TQRDBText *QRDBText1;

    void qrepBeforePrint(TQuickRep *sender, bool &printReport);
    void detalheBeforePrint(TQRBand *sender, bool &printBand);
    void rodapeBeforePrint(TQRBand *sender, bool &printBand);
    void SumarioBeforePrint(TQRBand *sender, bool &printBand);

    // The ISSQN rate, with the 64-bit significand the tax amount is worked out in.
    static constexpr long double aliquotaIssqn = 0.02L;

private:
    double valorAtual(const TFloatField *campo) const;
    int linhaAtual() const;

    // Page sums: the rows printed on the current page and, from the moment a row fails to fit,
    // that row too. Report sums: every row walked in this run.
    double somaPaginaAluguel = 0;
    double somaPaginaTaxa = 0;
    double somaPaginaOutros = 0;
    double somaGeralAluguel = 0;
    double somaGeralTaxa = 0;

    QPointer<TDataSet> m_linhas;
    QPointer<TFloatField> m_aluguel;
    QPointer<TFloatField> m_taxaAdm;
    QPointer<TFloatField> m_outros;
    // The row whose amounts the detail handler added last (-1: none yet).
    int m_linhaSomada = -1;
};

extern TfrmImpressao *frmImpressao;
