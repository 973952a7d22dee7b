/*
 * Exercises a client dataset through scripted edits, field conversions, data-link notifications,
 * copying from a provider and SQL parameter parsing. Table builds a two-field dataset and turns a
 * step string into calls. It reports the outcome as a row picture, a state letter and the first
 * error. Recorder stands in for a grid: it logs each notification and writes a control's pending
 * text when asked. ListDataSet feeds fixed rows through a provider into a second dataset. Expected
 * texts assume the pt_BR default locale set in initTestCase.
 */
#include "platform/db/dbclient.h"
#include "tests/support/datasetstate.h"

#include <QLocale>
#include <QTest>

#include <optional>

// A small table with one text and one amount column, as the report rows have them.
struct Table {
    // Every dataset and field below is created with this owner as parent; Table never deletes the
    // raw pointers itself.
    TComponent owner;
    TClientDataSet *cds;
    TStringField *name;
    TFloatField *value;

    // Both fields are attached before CreateDataSet, so the dataset is built with NAME and VALUE.
    // Each row is appended and posted with only NAME set, so VALUE starts null in every row.
    explicit Table(const QStringList &rows = {})
    {
        cds = new TClientDataSet(&owner, QStringLiteral("cdsTest"));
        // Size 5 cuts longer texts: "abcdefgh" is stored as "abcde".
        name = new TStringField(&owner, QStringLiteral("cdsTestNAME"), QStringLiteral("NAME"), 5);
        name->setDataSet(cds);
        value = new TFloatField(&owner, QStringLiteral("cdsTestVALUE"), QStringLiteral("VALUE"));
        // Under pt_BR this shows 1234567.891 as "1.234.567,89": two decimals, dot thousands and a
        // comma for the decimal point.
        value->setDisplayFormat(QStringLiteral("###,##0.00"));
        value->setDataSet(cds);
        cds->CreateDataSet();
        for (const QString &r : rows) {
            cds->Append();
            name->setAsString(r);
            cds->Post();
        }
        // After the appends the last row is current, so First puts row 0 back in front. An empty
        // table is left as created.
        if (!rows.isEmpty())
            cds->First();
    }

    // Rows in order; the current one in brackets, a new row not stored yet as "*".
    QString picture() const
    {
        // Example: rows a b c after "next ins" give "a [*] b c". A closed dataset yields "", which
        // the closed-table cases expect.
        QStringList out;
        for (int r = 0; r < cds->rowCount(); ++r) {
            QString t = cds->rowText(r, name);
            // The star appears only for the current row while inserting with no name typed, so an
            // inserted row holding "n" shows as "[n]".
            if (r == cds->currentRow() && cds->State() == TDataSetState::dsInsert && t.isEmpty())
                t = QStringLiteral("*");
            out << (r == cds->currentRow() ? QLatin1Char('[') + t + QLatin1Char(']') : t);
        }
        return out.join(u' ');
    }

    // The letter is what the state column of editing_data is compared against.
    QChar state() const { return stateLetter(cds->State()); }

    // Runs space-separated steps; returns the first error's message, if any.
    QString run(const QString &steps)
    {
        // SkipEmptyParts lets doubled spaces pass. Steps run strictly in order, so "next ins"
        // inserts before row 1, not row 0.
        for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
            // One try per step: the first exception ends the run and skips the rest, leaving the
            // dataset as that step left it.
            try {
                // An unknown step calls qFatal and aborts the whole test binary instead of failing
                // one row.
                if (step == u"ins")
                    cds->Insert();
                else if (step == u"app")
                    cds->Append();
                else if (step == u"edit")
                    cds->Edit();
                else if (step == u"post")
                    cds->Post();
                else if (step == u"cancel")
                    cds->Cancel();
                else if (step == u"del")
                    cds->Delete();
                else if (step == u"first")
                    cds->First();
                else if (step == u"next")
                    cds->Next();
                else if (step == u"prior")
                    cds->Prior();
                else if (step == u"last")
                    cds->Last();
                else if (step == u"close")
                    cds->Close();
                else if (step == u"browse")
                    cds->CheckBrowseMode();
                else if (step.startsWith(u"name="))
                    name->setAsString(step.mid(5));
                else if (step.startsWith(u"value="))
                    value->setAsString(step.mid(6));
                else
                    qFatal("unknown step %s", qPrintable(step));
            } catch (const Exception &e) {
                // Only the message is returned. The state and picture after the failure are
                // checked separately by the caller.
                return e.message();
            }
        }
        // A null QString compares equal to the empty expected error, so rows given no error pass
        // here.
        return QString();
    }
};

// Records what a grid would be told.
struct Recorder : TDataLink {
    // One entry per notification, as kind name plus row, for example "scroll1" or "active-1".
    QStringList events;
    // A null string means nothing is pending. updateData only writes when text is set.
    QString pending; // text a control still holds, written on updateData
    TField *target = nullptr;
    void dataEvent(const TDataChange &c) override
    {
        // Indexed by c.kind, so this order must follow the order of the change kinds.
        static const char *names[] = {"active", "ins", "rem", "chg", "scroll", "state"};
        events << QString::fromLatin1(names[c.kind]) + QString::number(c.row);
    }
    void updateData() override
    {
        // pending is cleared before the write. If setAsString throws, as with "abc", the control
        // is left holding nothing, and a second updateData writes nothing again.
        if (target && !pending.isNull()) {
            const QString text = pending;
            pending = QString();
            target->setAsString(text);
        }
    }
};

// A read-only dataset over a fixed list, standing where the month's query stands.
struct ListDataSet : TDataSet {
    // A null name or an empty optional value reads as a null field.
    struct Row {
        QString name;
        std::optional<double> value;
    };
    std::vector<Row> rows;
    // Counts InternalOpen calls. providerCopiesInOrder expects 2: one from the test's own Open and
    // one from the provider.
    int opens = 0;
    // Index of the current row, read by every field accessor below and reset by InternalFirst.
    int at = 0;
    using TDataSet::TDataSet;
    int RecordCount() const override { return int(rows.size()); }
    bool fieldIsNull(const TField *f) const override
    {
        // Field number 0 is taken as NAME and any other number as VALUE. This follows the
        // definition order returned by InternalOpen.
        return f->FieldNo() == 0 ? rows[size_t(at)].name.isNull() : !rows[size_t(at)].value;
    }
    // The field argument is ignored, so this serves only the NAME column.
    QString fieldText(const TField *) const override { return rows[size_t(at)].name; }
    // Dereferences the optional, so it must only be reached when fieldIsNull reported the value
    // present.
    double fieldDouble(const TField *) const override { return *rows[size_t(at)].value; }

protected:
    // NAME is declared with size 10. The copy's field is also size 10, so "Ágata Conceição"
    // arrives as "Ágata Conc".
    std::vector<TFieldDef> InternalOpen() override
    {
        ++opens;
        return {{QStringLiteral("NAME"), TFieldType::ftFixedChar, 10},
                {QStringLiteral("VALUE"), TFieldType::ftFloat, 0}};
    }
    void InternalClose() override { }
    bool InternalFirst() override
    {
        // Returns false on an empty list, so no row is read.
        at = 0;
        return !rows.empty();
    }
    bool InternalNext() override
    {
        // With 3 rows, at 2 gives false and at stays on the last row.
        if (at + 1 >= int(rows.size()))
            return false;
        ++at;
        return true;
    }
};

class tst_DataSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every expected amount text, such as "12,5" or "1.234.567,89", depends on this default
    // locale.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("pt_BR"))); }
    void editing_data();
    void editing();
    void closedDataset();
    void fieldValues();
    void amountText_data();
    void amountText();
    void pendingTextWrittenOnPost();
    void notifications();
    void providerCopiesInOrder();
    void missingProvider();
    void freeingAFieldClosesTheDataset();
    void paramMarkers_data();
    void paramMarkers();
};

void tst_DataSet::editing_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QChar>("state");
    QTest::addColumn<QString>("error");

    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QString none;
    // error defaults to "", meaning no exception expected.
    auto row = [&](const char *name, const QStringList &rows, const char *steps, const char *picture, char state,
                   const char *error = "") {
        QTest::newRow(name) << rows << QString::fromUtf8(steps) << QString::fromUtf8(picture)
                            << QChar::fromLatin1(state) << QString::fromUtf8(error);
    };
    row("insert stands before the current row", abc, "next ins", "a [*] b c", 'i');
    row("insert then post keeps its place", abc, "next ins name=n post", "a [n] b c", 'b');
    row("insert then cancel returns to the row before", abc, "next ins cancel", "a [b] c", 'b');
    row("append goes to the end", abc, "app name=z post", "a b c [z]", 'b');
    row("append cancelled leaves the last row current", abc, "app cancel", "a b [c]", 'b');
    row("moving ends an untouched new row", abc, "next ins first", "[a] b c", 'b');
    row("moving stores a changed new row", abc, "next ins name=n first", "[a] n b c", 'b');
    // A second insert while the first new row is untouched does not add another row.
    row("insert twice untouched is one new row", abc, "next ins ins", "a [*] b c", 'i');
    row("insert after typing stores the first", abc, "next ins name=n ins", "a [*] n b c", 'i');
    row("insert into an empty table", {}, "ins name=n post", "[n]", 'b');
    row("edit and cancel restores", abc, "edit name=q cancel", "[a] b c", 'b');
    row("edit and move stores", abc, "edit name=q next", "q [b] c", 'b');
    row("edit unchanged then move drops the edit", abc, "edit next", "a [b] c", 'b');
    // Assigning the name it already has still marks the row modified, so CheckBrowseMode posts it.
    row("writing the same value still counts as a change", abc, "edit name=a browse", "[a] b c", 'b');
    row("delete the last row makes the one before current", abc, "last del", "a [b]", 'b');
    row("delete twice at the end", abc, "last del del", "[a]", 'b');
    row("delete twice in the middle", abc, "next del del", "[a]", 'b');
    row("delete closes the gap", abc, "next del", "a [c]", 'b');
    row("delete the only row", {QStringLiteral("a")}, "del", "", 'b');
    // Dataset errors carry the dataset name as a prefix; the field conversion error at 215 does
    // not.
    row("delete on an empty table", {}, "del", "", 'b', "cdsTest: Cannot perform this operation on an empty dataset");
    row("delete while inserting only drops the new row", abc, "next ins name=n del", "a [b] c", 'b');
    row("delete while editing drops the changes with the row", abc, "edit name=q del", "[b] c", 'b');
    row("edit on an empty table starts a new row", {}, "edit", "[*]", 'i');
    row("post outside editing", abc, "post", "[a] b c", 'b', "cdsTest: Dataset not in edit or insert mode");
    row("writing a field in browse", abc, "name=q", "[a] b c", 'b', "cdsTest: Dataset not in edit or insert mode");
    row("text is cut to the field size", abc, "edit name=abcdefgh post", "[abcde] b c", 'b');
    row("next at the end stays on the last row", abc, "last next", "a b [c]", 'b');
    // name=q is already applied when value=x1 is refused, so the row shows q and stays in edit.
    row("a refused amount keeps the row editing", abc, "edit name=q value=x1", "[q] b c", 'e',
        "'x1' is not a valid floating point value for field 'VALUE'");
    row("closed table refuses insert", abc, "close ins", "", 'x',
        "cdsTest: Cannot perform this operation on a closed dataset");
    row("closed table refuses delete", abc, "close del", "", 'x',
        "cdsTest: Cannot perform this operation on a closed dataset");
    Q_UNUSED(none);
}

// Each data row gets a fresh Table, so cases cannot affect one another.
void tst_DataSet::editing()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, steps);
    QFETCH(QString, picture);
    QFETCH(QChar, state);
    QFETCH(QString, error);

    Table t(rows);
    QCOMPARE(t.run(steps), error);
    QCOMPARE(t.picture(), picture);
    QCOMPARE(t.state(), state);
}

// After Close, fields read as null or 0, the count is 0 and Eof is true.
void tst_DataSet::closedDataset()
{
    Table t({QStringLiteral("a")});
    t.cds->Close();
    QVERIFY(t.name->IsNull());
    QCOMPARE(t.value->AsFloat(), 0.0);
    QCOMPARE(t.cds->RecordCount(), 0);
    QVERIFY(t.cds->Eof());
}

void tst_DataSet::fieldValues()
{
    Table t({QStringLiteral("a")});
    QVERIFY(t.value->IsNull());
    QCOMPARE(t.value->AsFloat(), 0.0); // an empty amount counts as 0
    QCOMPARE(t.value->DisplayText(), QString());
    t.cds->Edit();
    t.value->setAsFloat(1234567.891);
    t.cds->Post();
    // Display uses the field's format rounded to cents; AsFloat still keeps the full stored value.
    QCOMPARE(t.value->DisplayText(), QStringLiteral("1.234.567,89"));
    QCOMPARE(t.value->AsFloat(), 1234567.891);
    // The plain text reads back as the same value: no thousands separator in it.
    QCOMPARE(t.value->AsString(), QStringLiteral("1234567,891"));
    t.cds->Edit();
    // Feeding AsString back must not lose precision: the value stays 1234567.891.
    t.value->setAsString(t.value->AsString());
    QCOMPARE(t.value->AsFloat(), 1234567.891);
    // The display text reads back to the cent.
    t.value->setAsString(t.value->DisplayText());
    // Reading the display text back drops the third decimal, giving 1234567.89.
    QCOMPARE(t.value->AsFloat(), 1234567.89);
    t.cds->Post();
    t.cds->Edit();
    // An empty string clears the amount to null, and Post keeps it null.
    t.value->setAsString(QString());
    QVERIFY(t.value->IsNull());
    t.cds->Post();
    QVERIFY(t.value->IsNull());
    // Amounts align right and texts left.
    QCOMPARE(t.value->Alignment(), Qt::AlignRight);
    QCOMPARE(t.name->Alignment(), Qt::AlignLeft);
}

void tst_DataSet::amountText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // The class name of the thrown exception, compared as text in amountText.
    QTest::addColumn<QString>("className");
    // The display text itself ("1.500,00") is read back; a thousands separator in any other
    // text is not.
    QTest::newRow("thousands separator") << QStringLiteral(
        "1.500") << QStringLiteral("'1.500' is not a valid floating point value for field 'VALUE'")
                                         << QStringLiteral("EConvertError");
    QTest::newRow("display text with a decimal more")
        << QStringLiteral("1.500,005")
        << QStringLiteral("'1.500,005' is not a valid floating point value for field 'VALUE'")
        << QStringLiteral("EConvertError");
    // 2e308 is above the largest double, so it is reported as overflow rather than as bad text.
    QTest::newRow("beyond a double") << QStringLiteral("2e308") << QStringLiteral("Floating point overflow")
                                     << QStringLiteral("EOverflow");
    QTest::newRow("beyond extended") << QStringLiteral("1e4933")
                                     << QStringLiteral("'1e4933' is not a valid floating point value for field 'VALUE'")
                                     << QStringLiteral("EConvertError");
}

// Each text must be refused. The row must then stay in edit and unmodified, proving nothing was
// half-written.
void tst_DataSet::amountText()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QString, className);
    Table t({QStringLiteral("a")});
    t.cds->Edit();
    try {
        t.value->setAsString(text);
        QFAIL("accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), error);
        QCOMPARE(QString::fromLatin1(e.className()), className);
    }
    QVERIFY(!t.cds->Modified());
    QCOMPARE(t.cds->State(), TDataSetState::dsEdit);
}

void tst_DataSet::pendingTextWrittenOnPost()
{
    Table t({QStringLiteral("a"), QStringLiteral("b")});
    Recorder link;
    // Recorder writes into VALUE when the dataset asks controls for their data.
    link.target = t.value;
    t.cds->addDataLink(&link);
    t.cds->Edit();
    link.pending = QStringLiteral("12,5");
    t.cds->Next(); // ending the edit writes what the control holds, then stores the row
    // Row 0 received the control's "12,5", parsed as 12.5 under pt_BR.
    QCOMPARE(t.cds->rowDouble(0, t.value), 12.5);

    // A refused text stops the move: the row stays in edit and the control keeps nothing new.
    t.cds->Edit();
    link.pending = QStringLiteral("abc");
    QVERIFY_THROWS_EXCEPTION(EConvertError, t.cds->First());
    // The failed First leaves row 1 current, the row Next moved to.
    QCOMPARE(t.cds->currentRow(), 1);
    QCOMPARE(t.cds->State(), TDataSetState::dsEdit);
    t.cds->removeDataLink(&link);
}

void tst_DataSet::notifications()
{
    Table t({QStringLiteral("a"), QStringLiteral("b")});
    Recorder link;
    t.cds->addDataLink(&link);
    t.cds->Next();
    t.cds->Insert();
    t.cds->Cancel();
    t.cds->Delete();
    t.cds->Close();
    // State and active events carry row -1. rem1 appears twice, once for the cancelled new row and
    // once for the deleted "b", both at row 1.
    QCOMPARE(link.events.join(u' '),
             QStringLiteral("scroll1 ins1 state-1 scroll1 rem1 state-1 scroll1 rem1 state-1 scroll0 active-1"));
    t.cds->removeDataLink(&link);
}

void tst_DataSet::providerCopiesInOrder()
{
    TComponent owner;
    // The source's fields must exist before Open, since ListDataSet reads them by field number.
    auto *source = new ListDataSet(&owner, QStringLiteral("sqlTest"));
    source->rows = {{QStringLiteral("a"), {}}, {QStringLiteral("b"), 2.5}, {QStringLiteral("Ágata Conceição"), {}}};
    (new TStringField(&owner, QStringLiteral("sqlTestNAME"), QStringLiteral("NAME"), 10))->setDataSet(source);
    (new TFloatField(&owner, QStringLiteral("sqlTestVALUE"), QStringLiteral("VALUE")))->setDataSet(source);
    source->Open(); // the run the caller opened is closed unread and run again
    auto *provider = new TDataSetProvider(&owner, QStringLiteral("dspTest"));
    provider->setDataSet(source);
    auto *copy = new TClientDataSet(&owner, QStringLiteral("cdsCopy"));
    copy->setProviderName(QStringLiteral("DSPTEST")); // found without regard to letter case
    // The copy's field is named in lower case and still receives the NAME column.
    auto *name = new TStringField(&owner, QStringLiteral("cdsCopyNAME"), QStringLiteral("name"), 10);
    name->setDataSet(copy);
    auto *value = new TFloatField(&owner, QStringLiteral("cdsCopyVALUE"), QStringLiteral("VALUE"));
    value->setDataSet(copy);
    copy->Open();

    QVERIFY(!source->Active()); // the provider closes what it opened
    QCOMPARE(source->opens, 2);
    QCOMPARE(copy->RecordCount(), 3);
    QCOMPARE(copy->currentRow(), 0);
    // Null amounts print as "null"; the others use pt_BR text, so 2.5 reads "2,5".
    QStringList names;
    for (copy->First(); !copy->Eof(); copy->Next())
        names << name->AsString() + QLatin1Char('/') + (value->IsNull() ? QStringLiteral("null") : value->AsString());
    QCOMPARE(names,
             (QStringList{QStringLiteral("a/null"), QStringLiteral("b/2,5"), QStringLiteral("Ágata Conc/null")}));
}

void tst_DataSet::missingProvider()
{
    TComponent owner;
    auto *cds = new TClientDataSet(&owner, QStringLiteral("cdsTovmar"));
    // No provider with this name exists under the owner, so Open must throw and leave the dataset
    // inactive.
    cds->setProviderName(QStringLiteral("dspTovmar"));
    try {
        cds->Open();
        QFAIL("opened");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("cdsTovmar: Missing data provider or data packet"));
    }
    QVERIFY(!cds->Active());
}

void tst_DataSet::freeingAFieldClosesTheDataset()
{
    Table t({QStringLiteral("a")});
    t.cds->Edit();
    t.name->setAsString(QStringLiteral("z"));
    // Deleting a field while editing closes the dataset and leaves only VALUE. name is reset so
    // Table holds no pointer to the freed field.
    delete t.name;
    t.name = nullptr;
    QVERIFY(!t.cds->Active());
    QCOMPARE(t.cds->Fields().size(), size_t(1));
}

void tst_DataSet::paramMarkers_data()
{
    // The markers' names as they stand, the text as a server takes it, and the parameter list.
    QTest::addColumn<QString>("sql");
    // Every marker in order, with names as written, repeats included.
    QTest::addColumn<QStringList>("markers");
    QTest::addColumn<QString>("placeholders");
    // ParseNames gives each name once, case aside, in first-seen order: ":A=(:B,:A)" gives A, B.
    QTest::addColumn<QStringList>("names");
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    QTest::newRow("procedure call") << QStringLiteral("SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM)")
                                    << QStringList{QStringLiteral("DT_INI"), QStringLiteral("DT_FIM")}
                                    << QStringLiteral("SELECT * FROM REL_QUINTELORA(?, ?)")
                                    << QStringList{QStringLiteral("DT_INI"), QStringLiteral("DT_FIM")};
    // Markers inside string literals, doubled quotes included, are left alone.
    QTest::newRow("literals and doubled quotes")
        << QStringLiteral("SELECT ':X' FROM T WHERE A = :A AND B = 'it''s :B'") << QStringList{a}
        << QStringLiteral("SELECT ':X' FROM T WHERE A = ? AND B = 'it''s :B'") << QStringList{a};
    QTest::newRow("quoted identifier") << QStringLiteral("SELECT \"a\"\":b\" FROM T WHERE \":C\" = :A")
                                       << QStringList{a} << QStringLiteral("SELECT \"a\"\":b\" FROM T WHERE \":C\" = ?")
                                       << QStringList{a};
    QTest::newRow("repeated name, letter case aside")
        << QStringLiteral("WHERE A = :A OR B = :a") << QStringList{a, QStringLiteral("a")}
        << QStringLiteral("WHERE A = ? OR B = ?") << QStringList{a};
    // Text after "--" up to the line end is skipped, quote included.
    QTest::newRow("line comment") << QStringLiteral("SELECT 1 -- :D 'x\nFROM T WHERE X = :A") << QStringList{a}
                                  << QStringLiteral("SELECT 1 -- :D 'x\nFROM T WHERE X = ?") << QStringList{a};
    QTest::newRow("block comment") << QStringLiteral("SELECT 1 /* :C\n-- ' */ FROM T WHERE X = :A") << QStringList{a}
                                   << QStringLiteral("SELECT 1 /* :C\n-- ' */ FROM T WHERE X = ?") << QStringList{a};
    // An unclosed block comment hides every marker after it.
    QTest::newRow("open block comment") << QStringLiteral("X = :A /* :B") << QStringList{a}
                                        << QStringLiteral("X = ? /* :B") << QStringList{a};
    QTest::newRow("open literal") << QStringLiteral("X = :A AND Y = ':B") << QStringList{a}
                                  << QStringLiteral("X = ? AND Y = ':B") << QStringList{a};
    // "::" is a cast, not a marker. In ":::B" the first two colons are the cast and ":B" is a
    // marker.
    QTest::newRow("cast") << QStringLiteral("SELECT :A::INTEGER, X:::B FROM T") << QStringList{a, b}
                          << QStringLiteral("SELECT ?::INTEGER, X::? FROM T") << QStringList{a, b};
    QTest::newRow("start, end and punctuation")
        << QStringLiteral(":A=(:B,:A)") << QStringList{a, b, a} << QStringLiteral("?=(?,?)") << QStringList{a, b};
    // A colon followed by a space or by the end of the text is no marker.
    QTest::newRow("colon without a name")
        << QStringLiteral("X = : A OR Y = :") << QStringList{} << QStringLiteral("X = : A OR Y = :") << QStringList{};
    // Digits, "_", "$" and accented letters continue a name; "+" ends it.
    QTest::newRow("name characters") << QStringLiteral("X = :DT_2$X+:DATA_INÍCIO")
                                     << QStringList{QStringLiteral("DT_2$X"), QStringLiteral("DATA_INÍCIO")}
                                     << QStringLiteral("X = ?+?")
                                     << QStringList{QStringLiteral("DT_2$X"), QStringLiteral("DATA_INÍCIO")};
    QTest::newRow("no parameters") << QStringLiteral("SELECT 1 FROM RDB$DATABASE") << QStringList{}
                                   << QStringLiteral("SELECT 1 FROM RDB$DATABASE") << QStringList{};
}

void tst_DataSet::paramMarkers()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, markers);
    QFETCH(QString, placeholders);
    QFETCH(QStringList, names);
    QStringList found;
    for (const TParamMarker &marker : TParams::markers(sql)) {
        // Each marker's start and length must cover exactly the colon and its name in the original
        // text.
        QCOMPARE(sql.mid(marker.start, marker.length), u':' + marker.name);
        found << marker.name;
    }
    QCOMPARE(found, markers);
    QStringList placed;
    QCOMPARE(TParams::placeholderText(sql, placed), placeholders);
    // placeholderText fills placed with the same ordered names that markers returns.
    QCOMPARE(placed, markers);
    QCOMPARE(TParams::ParseNames(sql), names);
}

// Runs with a core application, no GUI.
QTEST_GUILESS_MAIN(tst_DataSet)
#include "tst_dataset.moc"
