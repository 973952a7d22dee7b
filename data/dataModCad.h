#pragma once

#include "platform/db/dbclient.h"
#include "platform/dbx/sqlexpr.h"

#include "data/settings.h"

// The report data: the connection, the month's query, the provider and the editable in-memory
// rows with their eight fields.
class TdmdCadastro : public TComponent
{
    Q_OBJECT
public:
    // Reads the connection settings from `settings`; nothing connects.
    explicit TdmdCadastro(TComponent *owner = nullptr, const TovmarSettings &settings = TovmarSettings::load());
    ~TdmdCadastro() override;

    TSQLConnection *sql;
    TSQLDataSet *sqlTovmar;
    TStringField *sqlTovmarPROPRIETARIO;
    TStringField *sqlTovmarIMOVEL;
    TStringField *sqlTovmarINQUILINO;
    TFloatField *sqlTovmarALUGUEL;
    TFloatField *sqlTovmarTAXA_ADM;
    TFloatField *sqlTovmarOUTROS;
    TStringField *sqlTovmarOBSERVACOES;
    TStringField *sqlTovmarSITUACAO;
    TDataSetProvider *dspTovmar;
    TClientDataSet *cdsTovmar;
    TStringField *cdsTovmarPROPRIETARIO;
    TStringField *cdsTovmarIMOVEL;
    TStringField *cdsTovmarINQUILINO;
    TFloatField *cdsTovmarALUGUEL;
    TFloatField *cdsTovmarTAXA_ADM;
    TFloatField *cdsTovmarOUTROS;
    TStringField *cdsTovmarOBSERVACOES;
    TStringField *cdsTovmarSITUACAO;

    // The query text the data module is designed with; every generation replaces it.
    static QString designCommandText();
};

// The single instance, set from the start of its creation until it is freed.
extern TdmdCadastro *dmdCadastro;
