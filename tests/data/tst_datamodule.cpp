// The report data module against a real Firebird database: the month's rows copied through the
// provider, the procedure's result shapes the fields accept or refuse, and what is left open
// after a failure. Built twice: on embedded database files, and (TOVMAR_TEST_ON_SERVER) on the
// test server.

#include "data/dataModCad.h"
#include "tests/support/firebirdfixture.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace testsupport;

// Lets QTest data columns and QFETCH carry ProcedureShape values; addColumn and QFETCH need the
// type registered as a metatype.
Q_DECLARE_METATYPE(testsupport::ProcedureShape)

namespace {

// Counted in QChar units this is exactly fifty characters, with the accented letter as one. It is
// used as the owner of a mid-month row, so the owner field must hold a value of that full length.
const QString kFifty = QStringLiteral("Proprietário com um nome de exatamente cinquenta!!");

// January 2024, in the procedure's order, with rows just outside it on both sides.
std::vector<ReportRow> contractRows()
{
    std::vector<ReportRow> rows;
    // Appends a default row and returns a reference to it. Each reference is used up before the
    // next call, because a later emplace_back may reallocate the vector and leave earlier
    // references dangling.
    auto row = [&rows](QDate date) -> ReportRow & {
        rows.emplace_back();
        rows.back().date = date;
        return rows.back();
    };
    ReportRow &before = row(QDate(2023, 12, 31));
    before.proprietario = QStringLiteral("Dezembro");
    before.situacao = QStringLiteral("ATIVADO");

    ReportRow &a = row(QDate(2024, 1, 1));
    a.proprietario = QStringLiteral("José Antônio da Conceição");
    a.imovel = QStringLiteral("Rua das Acácias, 120 - ap. 31");
    a.inquilino = QStringLiteral("Maria Müller");
    a.aluguel = 1500.0;
    a.taxaAdm = 150.0;
    a.outros = 12.5;
    a.observacoes = QStringLiteral("reajuste em março");
    a.situacao = QStringLiteral("ATIVADO");
    a.codigo = 7;

    ReportRow &b = row(QDate(2024, 1, 10));
    b.proprietario = QStringLiteral("Ana");

    ReportRow &c = row(QDate(2024, 1, 15));
    c.proprietario = kFifty;
    // Ninety copies of the letter I, a property text much longer than the others.
    c.imovel = QString(90, u'I');
    c.inquilino = QStringLiteral("Çé");
    // Three decimals and a negative fraction. compareAmount reads them back through AsFloat, so
    // the amount fields must carry them as doubles rather than rounded amounts.
    c.aluguel = 1234567.891;
    c.taxaAdm = -0.005;
    c.outros = 0.0;
    c.observacoes = QStringLiteral("“aspas” – €");
    c.situacao = QStringLiteral("EXTRA JUDICIAL");

    ReportRow &d = row(QDate(2024, 1, 31));
    d.proprietario = QStringLiteral("Último dia");
    d.aluguel = -1234.5;
    d.situacao = QString();

    ReportRow &after = row(QDate(2024, 2, 1));
    after.proprietario = QStringLiteral("Fevereiro");
    return rows;
}

// The rows of January as the report rows must hold them.
std::vector<ReportRow> januaryRows()
{
    std::vector<ReportRow> all = contractRows();
    // Drops the first and the last element, the 31 December and 1 February rows, and leaves the
    // four January rows. This relies on contractRows keeping those two outside rows at its ends.
    return std::vector<ReportRow>(all.begin() + 1, all.end() - 1);
}

QString errorOf(const std::function<void()> &f)
{
    // Callers treat an empty result as a generation that raised nothing.
    return raisedMessage(f, QString());
}

// nullopt makes the fixture use embedded database files. In server builds it is whatever the
// environment names, which may be nothing; initTestCase then skips.
std::optional<FirebirdServer> target()
{
#ifdef TOVMAR_TEST_ON_SERVER
    return FirebirdServer::fromEnvironment();
#else
    return std::nullopt;
#endif
}

// The module gets only the throwaway database's path and credentials. It is not connected yet: the
// first generation connects it, as monthCopiedInOrder checks.
std::unique_ptr<TdmdCadastro> makeModule(const ThrowawayDatabase &db)
{
    TovmarSettings settings;
    settings.database = db.database();
    settings.userName = db.userName();
    settings.password = db.password();
    return std::make_unique<TdmdCadastro>(nullptr, settings);
}

// Generating a month as the main window does it.
void generate(TdmdCadastro &dm, QDate first, QDate last, const QString &text = TdmdCadastro::designCommandText())
{
    // Both datasets are closed first, so the command text and the parameters are set on a closed
    // query. The query is opened before the client dataset, which then takes its rows. Each call
    // of this function runs the procedure twice, as procedureRunsTwicePerOpen counts.
    dm.sqlTovmar->Close();
    dm.cdsTovmar->Close();
    dm.sqlTovmar->setCommandText(text);
    dm.sqlTovmar->ParamByName(QStringLiteral("DT_INI")).setAsDate(first);
    dm.sqlTovmar->ParamByName(QStringLiteral("DT_FIM")).setAsDate(last);
    dm.sqlTovmar->Open();
    dm.cdsTovmar->Open();
}

void generateJanuary(TdmdCadastro &dm)
{
    generate(dm, QDate(2024, 1, 1), QDate(2024, 1, 31));
}

// A null field still reads as an empty text. Both IsNull and the text are checked, so an unset
// expected value demands a real NULL and not an empty string.
void compareText(TField *f, const std::optional<QString> &expected)
{
    if (expected) {
        QVERIFY2(!f->IsNull(), qPrintable(f->Name()));
        QCOMPARE(f->AsString(), *expected);
    } else {
        QVERIFY2(f->IsNull(), qPrintable(f->Name()));
        QCOMPARE(f->AsString(), QString());
    }
}

// A null amount reads as 0.0, so a null and a stored zero differ here only through IsNull.
void compareAmount(TField *f, const std::optional<double> &expected)
{
    if (expected) {
        QVERIFY2(!f->IsNull(), qPrintable(f->Name()));
        QCOMPARE(f->AsFloat(), *expected);
    } else {
        QVERIFY2(f->IsNull(), qPrintable(f->Name()));
        QCOMPARE(f->AsFloat(), 0.0);
    }
}

// The client dataset holds exactly `rows`, in order; it is left on its last row.
void compareRows(TdmdCadastro &dm, const std::vector<ReportRow> &rows)
{
    TClientDataSet *cds = dm.cdsTovmar;
    QVERIFY(cds->Active());
    // The count is checked first, so a missing or extra row fails here before any field is
    // compared.
    QCOMPARE(cds->RecordCount(), int(rows.size()));
    cds->First();
    for (const ReportRow &r : rows) {
        QVERIFY(!cds->Eof());
        compareText(dm.cdsTovmarPROPRIETARIO, r.proprietario);
        // QVERIFY and QCOMPARE inside compareText return only from that helper. The caller
        // therefore checks for a failure itself and stops at the first bad row instead of
        // reporting every row after it.
        if (QTest::currentTestFailed())
            return;
        compareText(dm.cdsTovmarIMOVEL, r.imovel);
        compareText(dm.cdsTovmarINQUILINO, r.inquilino);
        compareAmount(dm.cdsTovmarALUGUEL, r.aluguel);
        compareAmount(dm.cdsTovmarTAXA_ADM, r.taxaAdm);
        compareAmount(dm.cdsTovmarOUTROS, r.outros);
        compareText(dm.cdsTovmarOBSERVACOES, r.observacoes);
        compareText(dm.cdsTovmarSITUACAO, r.situacao);
        if (QTest::currentTestFailed())
            return;
        cds->Next();
    }
    QVERIFY(cds->Eof());
}

// Everything a generation of January gives: the rows as the client dataset holds them, or the
// message it fails with.
QString januaryOutcome(TdmdCadastro &dm)
{
    // Flattens the outcome into one string: each row is its field texts joined by "|", with
    // "<null>" for NULL, and rows are joined by line feeds. Two outcomes compare equal only if the
    // rows, their order, the column order and the nulls all match.
    const QString message = errorOf([&] { generateJanuary(dm); });
    if (!message.isEmpty())
        return QStringLiteral("error: ") + message;
    QStringList rows;
    TClientDataSet *cds = dm.cdsTovmar;
    for (cds->First(); !cds->Eof(); cds->Next()) {
        QStringList values;
        for (const TField *f : cds->Fields())
            values << (f->IsNull() ? QStringLiteral("<null>") : f->AsString());
        rows << values.join(u'|');
    }
    return rows.join(u'\n');
}

// The attachment of the one connection other than the caller's: its id changes when the data
// module attaches again.
qint64 moduleAttachment(ThrowawayDatabase &db)
{
    // MAX takes the newest user attachment that is not the fixture's own. This is meaningful only
    // while the module is the one other attachment. A reattachment gets a new, higher id, which is
    // how a change is detected.
    return db.scalar(QStringLiteral("SELECT MAX(MON$ATTACHMENT_ID) FROM MON$ATTACHMENTS "
                                    "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"));
}

} // namespace

// Every slot but lowerCaseColumns works on the one database made in initTestCase. Slots that
// replace the report procedure put the designed one back with reportProcedure({}) before they end.
class tst_DataModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void monthCopiedInOrder();
    void procedureShapes_data();
    void procedureShapes();
    void lowerCaseColumns();
    void missingColumnThenFixed();
    void emptyMonth();
    void emptyDatabase();
    void procedureRunsTwicePerOpen();
    void secondGenerationDropsChanges();
    void procedureChangedWhileConnected_data();
    void procedureChangedWhileConnected();

private:
    void makeDatabase();

    // Created once by makeDatabase and shared by the slots that follow, so a procedure left
    // changed by one slot is what the next one sees.
    std::unique_ptr<ThrowawayDatabase> m_db;
};

void tst_DataModule::initTestCase()
{
#ifdef TOVMAR_TEST_ON_SERVER
    // In server builds, with no server configured, every slot is skipped.
    if (!target())
        QSKIP(noServerMessage());
#endif
    makeDatabase();
}

void tst_DataModule::makeDatabase()
{
    m_db = std::make_unique<ThrowawayDatabase>(target());
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorString()));
    // The designed schema plus all six rows of contractRows, including the two outside January
    // that each generation must leave out.
    QVERIFY2(m_db->runScript(reportSchemaScript() + reportRowsScript(contractRows())), qPrintable(m_db->errorString()));
}

void tst_DataModule::monthCopiedInOrder()
{
    auto dm = makeModule(*m_db);
    // Making the module does not connect it.
    QVERIFY(!dm->sql->Connected());
    generateJanuary(*dm);
    compareRows(*dm, januaryRows());
    // The copy closed the query; the connection stays for the next generation.
    QVERIFY(!dm->sqlTovmar->Active());
    QVERIFY(dm->sql->Connected());
}

void tst_DataModule::procedureShapes_data()
{
    // An empty error means the generation must succeed and give the January rows. Otherwise it
    // must fail with exactly that message, which starts with the query's name.
    QTest::addColumn<ProcedureShape>("shape");
    QTest::addColumn<QString>("error");
    using Amount = ProcedureShape::Amount;
    QTest::newRow("as designed") << ProcedureShape{} << QString();
    QTest::newRow("extra CODIGO is ignored") << ProcedureShape{.codigo = true} << QString();
    QTest::newRow("PROPRIETARIO declared 60 long") << ProcedureShape{.proprietarioLength = 60} << QString();
    QTest::newRow("no OBSERVACOES") << ProcedureShape{.observacoes = false}
                                    << QStringLiteral("sqlTovmar: Field 'OBSERVACOES' not found");
    QTest::newRow("ALUGUEL as INTEGER")
        << ProcedureShape{.aluguel = Amount::Integer}
        << QStringLiteral("sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: Integer");
    QTest::newRow("ALUGUEL as NUMERIC(9,2)")
        << ProcedureShape{.aluguel = Amount::Numeric9_2}
        << QStringLiteral("sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: BCD");
    // In dialect 1 a NUMERIC this wide is kept as a double with a scale: still a decimal.
    QTest::newRow("ALUGUEL as NUMERIC(15,2)")
        << ProcedureShape{.aluguel = Amount::Numeric15_2}
        << QStringLiteral("sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: BCD");
}

void tst_DataModule::procedureShapes()
{
    QFETCH(ProcedureShape, shape);
    QFETCH(QString, error);
    // The procedure is replaced before the module exists, so the module first meets the new shape.
    m_db->execute(reportProcedure(shape));
    auto dm = makeModule(*m_db);
    const QString message = errorOf([&] { generateJanuary(*dm); });
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        compareRows(*dm, januaryRows());
    } else {
        // After a refused shape both datasets are closed, but the connection is kept for the next
        // generation.
        QVERIFY(!dm->sqlTovmar->Active());
        QVERIFY(!dm->cdsTovmar->Active());
        QVERIFY(dm->sql->Connected());
    }
    m_db->execute(reportProcedure({}));
}

void tst_DataModule::lowerCaseColumns()
{
    // Dialect 1 has no quoted names, so the procedure is made while the database is still in
    // dialect 3 and the database is then turned into dialect 1.
    ThrowawayDatabase db(target(), 3);
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    ProcedureShape shape;
    shape.lowerCase = true;
    // The second argument runs the script in dialect 3, the only dialect in which the lower-case
    // quoted names can be created.
    QVERIFY2(db.runScript(reportSchemaScript(shape) + reportRowsScript(contractRows()), 3),
             qPrintable(db.errorString()));
    QVERIFY2(db.setDialect(1), qPrintable(db.errorString()));
    auto dm = makeModule(db);
    generateJanuary(*dm);
    compareRows(*dm, januaryRows());
}

void tst_DataModule::missingColumnThenFixed()
{
    m_db->execute(reportProcedure({.observacoes = false}));
    auto dm = makeModule(*m_db);
    int connects = 0;
    // Counts the module's connects. A count of 1 at the end shows that mending the procedure
    // needed no new connection.
    dm->sql->BeforeConnect = [&connects] { ++connects; };

    QCOMPARE(errorOf([&] { generateJanuary(*dm); }), QStringLiteral("sqlTovmar: Field 'OBSERVACOES' not found"));
    QVERIFY(!dm->sqlTovmar->Active());
    QVERIFY(!dm->cdsTovmar->Active());
    QVERIFY(dm->sql->Connected());

    // Mended while the program still holds its connection.
    m_db->execute(reportProcedure({}));
    generateJanuary(*dm);
    compareRows(*dm, januaryRows());
    QCOMPARE(connects, 1);
}

void tst_DataModule::emptyMonth()
{
    auto dm = makeModule(*m_db);
    // contractRows has nothing in June 2023. An empty month is not an error: the dataset opens
    // with no rows, and a null field reads as 0.0.
    QCOMPARE(errorOf([&] { generate(*dm, QDate(2023, 6, 1), QDate(2023, 6, 30)); }), QString());
    QVERIFY(dm->cdsTovmar->Active());
    QCOMPARE(dm->cdsTovmar->RecordCount(), 0);
    QVERIFY(dm->cdsTovmar->Eof());
    QVERIFY(dm->cdsTovmarALUGUEL->IsNull());
    QCOMPARE(dm->cdsTovmarALUGUEL->AsFloat(), 0.0);
}

void tst_DataModule::emptyDatabase()
{
    // Only the password is set, so there is no database to connect to. The failure comes before
    // any connection, and everything stays closed.
    TovmarSettings settings;
    settings.password = m_db->password();
    TdmdCadastro dm(nullptr, settings);
    QCOMPARE(errorOf([&] { generateJanuary(dm); }), QStringLiteral("Connection name missing"));
    QVERIFY(!dm.sql->Connected());
    QVERIFY(!dm.sqlTovmar->Active());
    QVERIFY(!dm.cdsTovmar->Active());
}

void tst_DataModule::procedureRunsTwicePerOpen()
{
    auto dm = makeModule(*m_db);
    // reportRuns reads how many times the procedure has run so far. Each generation adds two, even
    // for the empty June month.
    const qint64 before = reportRuns(*m_db);
    generateJanuary(*dm);
    QCOMPARE(reportRuns(*m_db), before + 2);
    generate(*dm, QDate(2023, 6, 1), QDate(2023, 6, 30));
    QCOMPARE(reportRuns(*m_db), before + 4);
}

void tst_DataModule::secondGenerationDropsChanges()
{
    auto dm = makeModule(*m_db);
    int connects = 0;
    dm->sql->BeforeConnect = [&connects] { ++connects; };
    generateJanuary(*dm);
    // The first row is renamed, then deleted, in the client dataset only, leaving three of the
    // four rows. The next generation must bring back all four unchanged, on the same connection.
    dm->cdsTovmar->First();
    dm->cdsTovmar->Edit();
    dm->cdsTovmarPROPRIETARIO->setAsString(QStringLiteral("alterado na grade"));
    dm->cdsTovmar->Post();
    dm->cdsTovmar->Delete();
    QCOMPARE(dm->cdsTovmar->RecordCount(), int(januaryRows().size()) - 1);

    generateJanuary(*dm);
    compareRows(*dm, januaryRows());
    QCOMPARE(connects, 1);
}

void tst_DataModule::procedureChangedWhileConnected_data()
{
    // The error column has three meanings. Empty means a fresh module must get the rows from
    // before, reversed when shape.newestFirst is set. "fresh" means a fresh module must fail with
    // a message naming the procedure. Any other text is the exact outcome expected. sameAttachment
    // says whether the module's attachment id must survive the change.
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("error"); // empty: the rows of `shape`
    QTest::addColumn<ProcedureShape>("shape");
    QTest::addColumn<bool>("sameAttachment");
    using Amount = ProcedureShape::Amount;
    const QString drop = dropReportProcedure();
    const QString missing = QStringLiteral("error: sqlTovmar: Field 'OBSERVACOES' not found");

    QTest::newRow("unchanged") << QStringList{} << QString() << ProcedureShape{} << true;
    QTest::newRow("altered to the same") << QStringList{reportProcedure({})} << QString() << ProcedureShape{} << true;
    QTest::newRow("altered: OBSERVACOES dropped")
        << QStringList{reportProcedure({.observacoes = false})} << missing << ProcedureShape{} << false;
    QTest::newRow("altered: ALUGUEL an INTEGER")
        << QStringList{reportProcedure({.aluguel = Amount::Integer})}
        << QStringLiteral("error: sqlTovmar: Type mismatch for field 'ALUGUEL', expecting: Float actual: Integer")
        << ProcedureShape{} << false;
    QTest::newRow("altered: columns reordered")
        << QStringList{reportProcedure({.reversed = true})} << QString() << ProcedureShape{} << false;
    QTest::newRow("altered: PROPRIETARIO longer")
        << QStringList{reportProcedure({.proprietarioLength = 60})} << QString() << ProcedureShape{} << false;
    QTest::newRow("altered: another body") << QStringList{reportProcedure({.newestFirst = true})} << QString()
                                           << ProcedureShape{.newestFirst = true} << false;
    QTest::newRow("dropped and created again")
        << QStringList{drop, reportProcedure({})} << QString() << ProcedureShape{} << false;
    QTest::newRow("dropped and created again without OBSERVACOES")
        << QStringList{drop, reportProcedure({.observacoes = false})} << missing << ProcedureShape{} << false;
    QTest::newRow("dropped for good") << QStringList{drop} << QStringLiteral("fresh") << ProcedureShape{} << false;
}

void tst_DataModule::procedureChangedWhileConnected()
{
    QFETCH(QStringList, change);
    QFETCH(QString, error);
    QFETCH(ProcedureShape, shape);
    QFETCH(bool, sameAttachment);

    auto dm = makeModule(*m_db);
    int connects = 0;
    dm->sql->BeforeConnect = [&connects] { ++connects; };
    // The first generation must succeed, so that later differences come only from the change.
    const QString before = januaryOutcome(*dm);
    QVERIFY2(!before.startsWith(QStringLiteral("error: ")), qPrintable(before));
    const qint64 attachment = moduleAttachment(*m_db);

    // The statements run in the list's order, so drop comes before create again.
    if (!change.isEmpty())
        m_db->execute(change);
    const QString after = januaryOutcome(*dm);
    const bool kept = moduleAttachment(*m_db) == attachment;

    // What a program started now gets, on an attachment of its own.
    QString fresh;
    {
        // The block's end destroys the fresh module before the designed procedure is restored
        // below.
        auto freshModule = makeModule(*m_db);
        fresh = januaryOutcome(*freshModule);
    }
    m_db->execute(reportProcedure({}));
    if (error == u"fresh") {
        QVERIFY2(fresh.startsWith(QStringLiteral("error: ")), qPrintable(fresh));
        QVERIFY2(fresh.contains(QStringLiteral("REL_QUINTELORA")), qPrintable(fresh));
    } else if (error.isEmpty()) {
        // newestFirst gives the same rows in the opposite order: the four January rows reversed.
        QStringList rows = before.split(u'\n');
        if (shape.newestFirst)
            std::reverse(rows.begin(), rows.end());
        QCOMPARE(fresh, rows.join(u'\n'));
    } else {
        QCOMPARE(fresh, error);
    }
    // The module that saw the change must end up where a program started after it would.
    QCOMPARE(after, fresh);
    QCOMPARE(kept, sameAttachment);
    // Attaching again is nobody's business but the connection's.
    QCOMPARE(connects, 1);
    QVERIFY(dm->sql->Connected());

    // And the next generation, against the procedure as designed, is right again.
    QCOMPARE(januaryOutcome(*dm), before);
    QCOMPARE(connects, 1);
}

#if defined(__SANITIZE_THREAD__)
// Altering a procedure that another attachment in the same process has loaded takes the embedded
// engine through lock handling that trips the deadlock detector's own consistency check (a CHECK
// failure inside the sanitizer, not a finding). Nothing in this test locks on its own, so only
// that detector is off here; races are still reported.
extern "C" const char *__tsan_default_options()
{
    return "detect_deadlocks=0";
}
#endif

QTEST_GUILESS_MAIN(tst_DataModule)
#include "tst_datamodule.moc"
