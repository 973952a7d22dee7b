/*
 * Builds the report's data module: a Firebird connection, a query over two date parameters, a
 * provider over that query and a client dataset that reaches the provider by its name, with the
 * same eight fields made on the query and on the client dataset. The constructor makes them in
 * that order and only sets them up. The global pointer names the first module made until that
 * module is freed.
 */
#include "data/dataModCad.h"

#include "platform/db/amount.h"

// Set by the first module made and cleared only by that module's destructor; modules made after it
// leave it alone.
TdmdCadastro *dmdCadastro = nullptr;

QString TdmdCadastro::designCommandText()
{
    return QStringLiteral("SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM)");
}

TdmdCadastro::TdmdCadastro(TComponent *owner, const TovmarSettings &settings)
    : TComponent(owner, QStringLiteral("dmdCadastro"))
{
    // Other objects find the client dataset by the path "dmdCadastro.cdsTovmar" from now on, or
    // through the global when they know this module's type. Made outside the application's
    // creation order (tests, benchmarks), the first module made is the one they find.
    RegisterGlobalRoot(this);
    if (!dmdCadastro)
        dmdCadastro = this;

    sql = new TSQLConnection(this, QStringLiteral("sql"));
    sql->DriverName = QStringLiteral("Interbase");
    sql->GetDriverFunc = QStringLiteral("fb_get_master_interface");
    sql->LibraryName = QStringLiteral("libfbclient.so.2");
    sql->VendorLib = QStringLiteral("libfbclient.so.2");
    sql->LoginPrompt = false;
    // Only Database, User_Name and Password come from the settings, taken as they are; every other
    // parameter is fixed here.
    sql->Params = QStringList{
        QStringLiteral("Database=") + settings.database,
        QStringLiteral("RoleName=RoleName"),
        QStringLiteral("User_Name=") + settings.userName,
        QStringLiteral("Password=") + settings.password,
        QStringLiteral("ServerCharSet="),
        QStringLiteral("SQLDialect=1"),
        QStringLiteral("BlobSize=-1"),
        QStringLiteral("CommitRetain=False"),
        QStringLiteral("WaitOnLocks=True"),
        QStringLiteral("ErrorResourceFile="),
        QStringLiteral("LocaleCode=0000"),
        QStringLiteral("Interbase TransIsolation=ReadCommited"),
        QStringLiteral("Trim Char=False"),
    };
    // With a refused password, every connection attempt throws EDatabaseError with the settings'
    // reason before the driver is reached. The text is copied into the lambda because `settings`
    // may be the temporary from the default argument, gone once the constructor returns.
    if (!settings.passwordRefused.isEmpty()) {
        const QString refused = settings.passwordRefused;
        sql->BeforeConnect = [refused] { throw EDatabaseError(refused); };
    }

    sqlTovmar = new TSQLDataSet(this, QStringLiteral("sqlTovmar"));
    sqlTovmar->setSQLConnection(sql);
    sqlTovmar->setCommandText(designCommandText());
    // Both parameters named in designCommandText are typed as dates here, before any caller gives
    // them values.
    sqlTovmar->ParamByName(QStringLiteral("DT_INI")).setDataType(TFieldType::ftDate);
    sqlTovmar->ParamByName(QStringLiteral("DT_FIM")).setDataType(TFieldType::ftDate);

    // The eight fields of the month's columns, alike on the query and on the client dataset; only
    // the client dataset's amounts show the amount format.
    struct MonthFields {
        // References to the module's own pointer members, so addMonthFields writes each new field
        // straight into the member it belongs to.
        TStringField *&PROPRIETARIO, *&IMOVEL, *&INQUILINO;
        TFloatField *&ALUGUEL, *&TAXA_ADM, *&OUTROS;
        TStringField *&OBSERVACOES, *&SITUACAO;
    };
    // Each field's name is the dataset's name plus the column, e.g. "sqlTovmar" + "ALUGUEL" gives
    // "sqlTovmarALUGUEL", the member it is stored in. The module owns the fields; the dataset only
    // holds them.
    auto addMonthFields = [this](TDataSet *ds, const MonthFields &fields, bool formatted) {
        auto text = [&](const QString &column, int size) {
            auto *f = new TStringField(this, ds->Name() + column, column, size);
            f->setDataSet(ds);
            return f;
        };
        auto amount = [&](const QString &column) {
            auto *f = new TFloatField(this, ds->Name() + column, column);
            if (formatted)
                f->setDisplayFormat(AmountFormat());
            f->setDataSet(ds);
            return f;
        };
        fields.PROPRIETARIO = text(QStringLiteral("PROPRIETARIO"), 50);
        fields.IMOVEL = text(QStringLiteral("IMOVEL"), 90);
        fields.INQUILINO = text(QStringLiteral("INQUILINO"), 50);
        fields.ALUGUEL = amount(QStringLiteral("ALUGUEL"));
        fields.TAXA_ADM = amount(QStringLiteral("TAXA_ADM"));
        fields.OUTROS = amount(QStringLiteral("OUTROS"));
        fields.OBSERVACOES = text(QStringLiteral("OBSERVACOES"), 50);
        fields.SITUACAO = text(QStringLiteral("SITUACAO"), TStringField::DefaultSize);
    };

    // `false`: the query's amounts keep no display format.
    addMonthFields(sqlTovmar,
                   {sqlTovmarPROPRIETARIO, sqlTovmarIMOVEL, sqlTovmarINQUILINO, sqlTovmarALUGUEL, sqlTovmarTAXA_ADM,
                    sqlTovmarOUTROS, sqlTovmarOBSERVACOES, sqlTovmarSITUACAO},
                   false);

    dspTovmar = new TDataSetProvider(this, QStringLiteral("dspTovmar"));
    dspTovmar->setDataSet(sqlTovmar);

    cdsTovmar = new TClientDataSet(this, QStringLiteral("cdsTovmar"));
    // The link to the provider is only its name, so it must stay "dspTovmar", the name given just
    // above.
    cdsTovmar->setProviderName(QStringLiteral("dspTovmar"));

    addMonthFields(cdsTovmar,
                   {cdsTovmarPROPRIETARIO, cdsTovmarIMOVEL, cdsTovmarINQUILINO, cdsTovmarALUGUEL, cdsTovmarTAXA_ADM,
                    cdsTovmarOUTROS, cdsTovmarOBSERVACOES, cdsTovmarSITUACAO},
                   true);
}

TdmdCadastro::~TdmdCadastro()
{
    // Undoes the registration made in the constructor.
    UnregisterGlobalRoot(this);
    if (dmdCadastro == this)
        dmdCadastro = nullptr;
}
