#include "platform/db/rowstore.h"

#include <QTest>

#include <atomic>
#include <random>
#include <string>
#include <thread>

// The table's rows are read back as they were written, whatever their length, however many of
// them share or outgrow a compressed block, however they were edited and whichever thread reads.
class tst_RowStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textLengths_data();
    void textLengths();
    void manyRowsAcrossChunks();
    void rowLargerThanAChunk();
    void editsKeepTheOtherRows();
    void matchesAPlainModel_data();
    void matchesAPlainModel();
    void readsFromTwoThreads();
    void repetitiveRowsTakeLessThanTheirRawSize();
};

namespace {

// Two texts around one amount, so that every text has a neighbour on either side.
TRowStore threeColumns()
{
    TRowStore store;
    store.setColumns({{QStringLiteral("A"), TFieldType::ftString, 0},
                      {QStringLiteral("N"), TFieldType::ftFloat, 0},
                      {QStringLiteral("B"), TFieldType::ftString, 0}});
    return store;
}

TRowStore::Record row(const std::optional<std::string> &a, std::optional<double> n, const std::optional<std::string> &b,
                      const TRowStore &store)
{
    TRowStore::Record r = store.emptyRecord();
    r.texts[0] = a;
    r.numbers[1] = n;
    r.texts[2] = b;
    return r;
}

std::string textOf(size_t length, char seed)
{
    std::string s(length, seed);
    for (size_t i = 0; i < length; i += 7)
        s[i] = char('a' + i % 26);
    return s;
}

// Columns of both kinds, texts first and last, so that every kind has neighbours of either kind.
std::vector<TFieldDef> mixedColumns()
{
    return {{QStringLiteral("NOME"), TFieldType::ftString, 0},
            {QStringLiteral("VALOR"), TFieldType::ftFloat, 0},
            {QStringLiteral("ENDERECO"), TFieldType::ftString, 0},
            {QStringLiteral("TAXA"), TFieldType::ftFloat, 0},
            {QStringLiteral("OBS"), TFieldType::ftString, 0}};
}

// Texts of every shape a column can hold: null, empty, short, accented, and long enough that
// one row of them outgrows a compressed block.
class RandomRows
{
public:
    explicit RandomRows(unsigned seed)
        : m_random(seed)
    {
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::optional<std::string> text()
    {
        static const char *const pieces[] = {
            "Rua das Palmeiras, ", "Proprietário ", "ção ", "€ 12,50 ", "São João ", "apto ", "Centro ", "日本 ", "x"};
        switch (below(20)) {
        case 0:
            return std::nullopt;
        case 1:
            return std::string();
        case 2: {
            std::string s; // past the one-byte length and, with a few like it, past a block
            const size_t length = size_t(250 + below(40000));
            while (s.size() < 64)
                s += pieces[below(9)];
            while (s.size() < length)
                s += s;
            s.resize(length);
            return s;
        }
        default: {
            std::string s;
            for (int i = below(6); i >= 0; --i)
                s += pieces[below(9)] + std::to_string(below(100000));
            return s;
        }
        }
    }

    std::optional<double> number()
    {
        if (below(8) == 0)
            return std::nullopt;
        return below(2000000) / 100.0 - 1000.0;
    }

    TRowStore::Record record(const TRowStore &store)
    {
        TRowStore::Record r = store.emptyRecord();
        for (size_t c = 0; c < store.columns().size(); ++c) {
            if (store.isText(int(c)))
                r.texts[c] = text();
            else
                r.numbers[c] = number();
        }
        return r;
    }

private:
    std::mt19937 m_random;
};

// Every row and column of the table against the model, through each way of reading a row.
void compareWithModel(const TRowStore &store, const std::vector<TRowStore::Record> &model)
{
    QCOMPARE(store.size(), int(model.size()));
    for (int row = 0; row < store.size(); ++row) {
        const TRowStore::Record &want = model[size_t(row)];
        const TRowStore::Record got = store.record(row);
        for (size_t c = 0; c < store.columns().size(); ++c) {
            const int col = int(c);
            if (store.isText(col)) {
                QCOMPARE(got.texts[c], want.texts[c]);
                QCOMPARE(store.isNull(row, col), !want.texts[c].has_value());
                QCOMPARE(store.text(row, col), want.texts[c].value_or(std::string()));
            } else {
                QCOMPARE(got.numbers[c], want.numbers[c]);
                QCOMPARE(store.isNull(row, col), !want.numbers[c].has_value());
                if (want.numbers[c])
                    QCOMPARE(store.number(row, col), *want.numbers[c]);
            }
        }
    }
}

void appendRows(TRowStore &store, std::vector<TRowStore::Record> &model, RandomRows &random, int rows)
{
    TRowStore::Appender appender(store);
    for (int i = 0; i < rows; ++i) {
        TRowStore::Record r = random.record(store);
        for (size_t c = 0; c < store.columns().size(); ++c) {
            const int col = int(c);
            if (store.isText(col) && r.texts[c])
                appender.setText(col, *r.texts[c]);
            else if (!store.isText(col) && r.numbers[c])
                appender.setNumber(col, *r.numbers[c]);
            else
                appender.setNull(col);
        }
        appender.finishRow();
        model.push_back(std::move(r));
    }
}

} // namespace

void tst_RowStore::textLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("longest short length") << 254;
    QTest::newRow("shortest long length") << 255;
    QTest::newRow("past one byte") << 256;
    QTest::newRow("longest") << 0xFFFF;
}

void tst_RowStore::textLengths()
{
    QFETCH(int, length);
    TRowStore store = threeColumns();
    const std::string a = textOf(size_t(length), 'x');
    const std::string b = textOf(size_t(length) / 2 + 3, 'y');
    TRowStore::Appender appender(store);
    appender.setText(0, a);
    appender.setNumber(1, -12.75);
    appender.setText(2, b);
    appender.finishRow();
    appender.setNull(0);
    appender.setNull(1);
    appender.setText(2, a);
    appender.finishRow();

    QCOMPARE(store.size(), 2);
    QVERIFY(!store.isNull(0, 0));
    QCOMPARE(store.text(0, 0), std::string(a));
    QCOMPARE(store.number(0, 1), -12.75);
    QCOMPARE(store.text(0, 2), std::string(b));
    QVERIFY(store.isNull(1, 0));
    QVERIFY(store.isNull(1, 1));
    QVERIFY(!store.isNull(1, 2));
    QCOMPARE(store.text(1, 0), std::string());
    QCOMPARE(store.text(1, 2), std::string(a));
}

void tst_RowStore::manyRowsAcrossChunks()
{
    TRowStore store = threeColumns();
    constexpr int kRows = 50000; // several megabytes: chunks of every size, the last one many times
    size_t raw = 0;
    {
        TRowStore::Appender appender(store);
        for (int i = 0; i < kRows; ++i) {
            const std::string a = "Rua das Palmeiras, " + std::to_string(i);
            const std::string b = textOf(size_t(i % 300), char('A' + i % 26));
            appender.setText(0, a);
            if (i % 7 == 0)
                appender.setNull(1);
            else
                appender.setNumber(1, i * 1.25);
            appender.setText(2, b);
            appender.finishRow();
            raw += a.size() + 8 + b.size();
        }
    }
    QCOMPARE(store.size(), kRows);
    for (int i = 0; i < kRows; ++i) {
        QCOMPARE(store.text(i, 0), std::string("Rua das Palmeiras, " + std::to_string(i)));
        QCOMPARE(store.isNull(i, 1), i % 7 == 0);
        if (i % 7 != 0)
            QCOMPARE(store.number(i, 1), i * 1.25);
        QCOMPARE(store.text(i, 2), std::string(textOf(size_t(i % 300), char('A' + i % 26))));
    }
    // Rows packed one after the other: a few bytes of lengths and mask a row, the row index, and
    // at most the unused end of the last chunk.
    QVERIFY2(store.memoryUsage() < raw + size_t(kRows) * 24 + (size_t(1) << 20),
             std::to_string(store.memoryUsage()).c_str());
}

void tst_RowStore::rowLargerThanAChunk()
{
    TRowStore store;
    std::vector<TFieldDef> columns;
    for (int c = 0; c < 24; ++c)
        columns.push_back({QStringLiteral("T%1").arg(c), TFieldType::ftString, 0});
    store.setColumns(columns);
    TRowStore::Appender appender(store);
    auto add = [&](size_t length) {
        for (int c = 0; c < 24; ++c)
            appender.setText(c, textOf(length, char('a' + c)));
        appender.finishRow();
    };
    add(10);
    add(60000); // 1.4 MB in one row
    add(11);
    add(60000);
    add(12);
    const size_t lengths[] = {10, 60000, 11, 60000, 12};
    QCOMPARE(store.size(), 5);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 24; ++c)
            QCOMPARE(store.text(r, c), std::string(textOf(lengths[r], char('a' + c))));
    }
}

void tst_RowStore::editsKeepTheOtherRows()
{
    TRowStore store = threeColumns();
    for (int i = 0; i < 5; ++i)
        store.append(row("a" + std::to_string(i), i, "b" + std::to_string(i), store));
    store.replace(1, row(std::string(300, 'z'), std::nullopt, std::nullopt, store));
    store.insert(3, store.emptyRecord());
    store.remove(0);

    QCOMPARE(store.size(), 5);
    QCOMPARE(store.text(0, 0), std::string(std::string(300, 'z')));
    QVERIFY(store.isNull(0, 1));
    QVERIFY(store.isNull(0, 2));
    QCOMPARE(store.text(1, 2), std::string("b2"));
    QVERIFY(store.isNull(2, 0) && store.isNull(2, 1) && store.isNull(2, 2));
    QCOMPARE(store.number(3, 1), 3.0);
    QCOMPARE(store.text(4, 0), std::string("a4"));

    const TRowStore::Record back = store.record(0);
    QCOMPARE(back.texts[0].value(), std::string(300, 'z'));
    QVERIFY(!back.numbers[1].has_value());
    QVERIFY(!back.texts[2].has_value());

    store.clear();
    QCOMPARE(store.size(), 0);
    store.append(row("again", 1.5, "", store));
    QCOMPARE(store.text(0, 0), std::string("again"));
    QCOMPARE(store.text(0, 2), std::string(""));
}

void tst_RowStore::matchesAPlainModel_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2") << 2u;
    QTest::newRow("seed 3") << 3u;
}

// A bulk copy over many blocks, then edits of every kind at random places, read back between
// them at random rows (which moves the cached blocks around) and in full at the end.
void tst_RowStore::matchesAPlainModel()
{
    QFETCH(unsigned, seed);
    RandomRows random(seed);
    TRowStore store;
    store.setColumns(mixedColumns());
    std::vector<TRowStore::Record> model;
    appendRows(store, model, random, 2000);
    compareWithModel(store, model);

    for (int step = 0; step < 2000; ++step) {
        const int size = int(model.size());
        switch (random.below(4)) {
        case 0: {
            const int at = random.below(size + 1);
            TRowStore::Record r = random.record(store);
            store.insert(at, r);
            model.insert(model.begin() + at, std::move(r));
            break;
        }
        case 1:
            if (size > 0) {
                const int at = random.below(size);
                TRowStore::Record r = random.record(store);
                store.replace(at, r);
                model[size_t(at)] = std::move(r);
            }
            break;
        case 2:
            if (size > 0) {
                const int at = random.below(size);
                store.remove(at);
                model.erase(model.begin() + at);
            }
            break;
        default:
            if (size > 0) {
                const int at = random.below(size);
                QCOMPARE(store.record(at).texts, model[size_t(at)].texts);
                QCOMPARE(store.record(at).numbers, model[size_t(at)].numbers);
            }
        }
    }
    compareWithModel(store, model);

    // The table stays usable after a bulk copy following edits, and after being emptied.
    appendRows(store, model, random, 500);
    compareWithModel(store, model);
    store.clear();
    model.clear();
    appendRows(store, model, random, 200);
    compareWithModel(store, model);
}

// A report walks the rows on its own thread while the grid reads them on the GUI thread: both
// read at once, each from blocks the other keeps pushing out of the cache.
void tst_RowStore::readsFromTwoThreads()
{
    RandomRows random(7);
    TRowStore store;
    store.setColumns(mixedColumns());
    std::vector<TRowStore::Record> model;
    appendRows(store, model, random, 4000);

    std::atomic<int> wrong = 0;
    auto walk = [&](bool backwards) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < store.size(); ++i) {
                const int row = backwards ? store.size() - 1 - i : i;
                const TRowStore::Record got = store.record(row);
                const TRowStore::Record &want = model[size_t(row)];
                const std::string text = store.text(row, 2);
                if (got.texts != want.texts || got.numbers != want.numbers
                    || text != want.texts[2].value_or(std::string()))
                    ++wrong;
            }
        }
    };
    std::thread report(walk, false);
    std::thread grid(walk, true);
    report.join();
    grid.join();
    QCOMPARE(wrong.load(), 0);
}

// A month's rows repeat their streets, names and amounts: packed, the table holds them in less
// than their raw bytes, counting everything it holds.
void tst_RowStore::repetitiveRowsTakeLessThanTheirRawSize()
{
    TRowStore store;
    store.setColumns(mixedColumns());
    size_t raw = 0;
    {
        TRowStore::Appender appender(store);
        for (int i = 0; i < 100000; ++i) {
            const std::string name = "Proprietario numero " + std::to_string(i);
            const std::string street = "Rua das Palmeiras, " + std::to_string(i) + " - apto 12 - Centro";
            const std::string obs = "Obs " + std::to_string(i % 13);
            appender.setText(0, name);
            appender.setNumber(1, 1000 + (i % 900) * 1.25);
            appender.setText(2, street);
            appender.setNumber(3, 80 + (i % 70) * 0.5);
            appender.setText(4, obs);
            appender.finishRow();
            raw += name.size() + street.size() + obs.size() + 16;
        }
    }
    QVERIFY2(store.memoryUsage() < raw, (std::to_string(store.memoryUsage()) + " of " + std::to_string(raw)).c_str());
    QCOMPARE(store.text(54321, 2), std::string("Rua das Palmeiras, 54321 - apto 12 - Centro"));
}

QTEST_APPLESS_MAIN(tst_RowStore)
#include "tst_rowstore.moc"
