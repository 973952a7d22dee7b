#pragma once

#include "data/dataModCad.h"

// The month every benchmark prints and edits: `rows` contracts of typical lengths, an empty
// amount now and then, in a table of their own (no database).
inline void FillBenchRows(TdmdCadastro &dm, int rows)
{
    dm.cdsTovmar->Close();
    dm.cdsTovmar->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        dm.cdsTovmar->Append();
        dm.cdsTovmarPROPRIETARIO->setAsString(QStringLiteral("Proprietario numero %1").arg(i));
        dm.cdsTovmarIMOVEL->setAsString(QStringLiteral("Rua das Palmeiras, %1 - apto 12 - Centro").arg(i));
        dm.cdsTovmarINQUILINO->setAsString(QStringLiteral("Inquilino %1 da Silva").arg(i));
        dm.cdsTovmarALUGUEL->setAsFloat(1000 + (i % 900) * 1.25);
        dm.cdsTovmarTAXA_ADM->setAsFloat(80 + (i % 70) * 0.5);
        if (i % 7 != 0)
            dm.cdsTovmarOUTROS->setAsFloat(12.5);
        dm.cdsTovmarOBSERVACOES->setAsString(QStringLiteral("Obs %1").arg(i % 13));
        dm.cdsTovmarSITUACAO->setAsString(QStringLiteral("ATIVADO"));
        dm.cdsTovmar->Post();
    }
    dm.cdsTovmar->First();
}
