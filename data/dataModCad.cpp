#include "dataModCad.h"

#include "amount.h"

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
    if (!settings.passwordRefused.isEmpty()) {
        const QString refused = settings.passwordRefused;
        sql->BeforeConnect = [refused] { throw EDatabaseError(refused); };
    }

    sqlTovmar = new TSQLDataSet(this, QStringLiteral("sqlTovmar"));
    sqlTovmar->setSQLConnection(sql);
    sqlTovmar->setCommandText(designCommandText());
    sqlTovmar->ParamByName(QStringLiteral("DT_INI")).setDataType(TFieldType::ftDate);
    sqlTovmar->ParamByName(QStringLiteral("DT_FIM")).setDataType(TFieldType::ftDate);

    auto text = [this](TDataSet *ds, const QString &prefix, const QString &column, int size) {
        auto *f = new TStringField(this, prefix + column, column, size);
        f->setDataSet(ds);
        return f;
    };
    auto amount = [this](TDataSet *ds, const QString &prefix, const QString &column, bool formatted) {
        auto *f = new TFloatField(this, prefix + column, column);
        if (formatted)
            f->setDisplayFormat(AmountFormat());
        f->setDataSet(ds);
        return f;
    };

    const QString q = QStringLiteral("sqlTovmar");
    sqlTovmarPROPRIETARIO = text(sqlTovmar, q, QStringLiteral("PROPRIETARIO"), 50);
    sqlTovmarIMOVEL = text(sqlTovmar, q, QStringLiteral("IMOVEL"), 90);
    sqlTovmarINQUILINO = text(sqlTovmar, q, QStringLiteral("INQUILINO"), 50);
    sqlTovmarALUGUEL = amount(sqlTovmar, q, QStringLiteral("ALUGUEL"), false);
    sqlTovmarTAXA_ADM = amount(sqlTovmar, q, QStringLiteral("TAXA_ADM"), false);
    sqlTovmarOUTROS = amount(sqlTovmar, q, QStringLiteral("OUTROS"), false);
    sqlTovmarOBSERVACOES = text(sqlTovmar, q, QStringLiteral("OBSERVACOES"), 50);
    sqlTovmarSITUACAO = text(sqlTovmar, q, QStringLiteral("SITUACAO"), TStringField::DefaultSize);

    dspTovmar = new TDataSetProvider(this, QStringLiteral("dspTovmar"));
    dspTovmar->setDataSet(sqlTovmar);

    cdsTovmar = new TClientDataSet(this, QStringLiteral("cdsTovmar"));
    cdsTovmar->setProviderName(QStringLiteral("dspTovmar"));

    const QString c = QStringLiteral("cdsTovmar");
    cdsTovmarPROPRIETARIO = text(cdsTovmar, c, QStringLiteral("PROPRIETARIO"), 50);
    cdsTovmarIMOVEL = text(cdsTovmar, c, QStringLiteral("IMOVEL"), 90);
    cdsTovmarINQUILINO = text(cdsTovmar, c, QStringLiteral("INQUILINO"), 50);
    cdsTovmarALUGUEL = amount(cdsTovmar, c, QStringLiteral("ALUGUEL"), true);
    cdsTovmarTAXA_ADM = amount(cdsTovmar, c, QStringLiteral("TAXA_ADM"), true);
    cdsTovmarOUTROS = amount(cdsTovmar, c, QStringLiteral("OUTROS"), true);
    cdsTovmarOBSERVACOES = text(cdsTovmar, c, QStringLiteral("OBSERVACOES"), 50);
    cdsTovmarSITUACAO = text(cdsTovmar, c, QStringLiteral("SITUACAO"), TStringField::DefaultSize);
}

TdmdCadastro::~TdmdCadastro()
{
    UnregisterGlobalRoot(this);
    if (dmdCadastro == this)
        dmdCadastro = nullptr;
}
