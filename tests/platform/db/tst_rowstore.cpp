#include "rowstore.h"

#include <QTest>

#include <string>

// The table's rows are read back as they were written, whatever their length and however many
// of them share or outgrow the chunks they are carved from.
class tst_RowStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textLengths_data();
    void textLengths();
    void manyRowsAcrossChunks();
    void rowLargerThanAChunk();
    void editsKeepTheOtherRows();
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
    QCOMPARE(store.text(0, 0), std::string_view(a));
    QCOMPARE(store.number(0, 1), -12.75);
    QCOMPARE(store.text(0, 2), std::string_view(b));
    QVERIFY(store.isNull(1, 0));
    QVERIFY(store.isNull(1, 1));
    QVERIFY(!store.isNull(1, 2));
    QCOMPARE(store.text(1, 0), std::string_view());
    QCOMPARE(store.text(1, 2), std::string_view(a));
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
        QCOMPARE(store.text(i, 0), std::string_view("Rua das Palmeiras, " + std::to_string(i)));
        QCOMPARE(store.isNull(i, 1), i % 7 == 0);
        if (i % 7 != 0)
            QCOMPARE(store.number(i, 1), i * 1.25);
        QCOMPARE(store.text(i, 2), std::string_view(textOf(size_t(i % 300), char('A' + i % 26))));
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
            QCOMPARE(store.text(r, c), std::string_view(textOf(lengths[r], char('a' + c))));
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
    QCOMPARE(store.text(0, 0), std::string_view(std::string(300, 'z')));
    QVERIFY(store.isNull(0, 1));
    QVERIFY(store.isNull(0, 2));
    QCOMPARE(store.text(1, 2), std::string_view("b2"));
    QVERIFY(store.isNull(2, 0) && store.isNull(2, 1) && store.isNull(2, 2));
    QCOMPARE(store.number(3, 1), 3.0);
    QCOMPARE(store.text(4, 0), std::string_view("a4"));

    const TRowStore::Record back = store.record(0);
    QCOMPARE(back.texts[0].value(), std::string(300, 'z'));
    QVERIFY(!back.numbers[1].has_value());
    QVERIFY(!back.texts[2].has_value());

    store.clear();
    QCOMPARE(store.size(), 0);
    store.append(row("again", 1.5, "", store));
    QCOMPARE(store.text(0, 0), std::string_view("again"));
    QCOMPARE(store.text(0, 2), std::string_view(""));
}

QTEST_APPLESS_MAIN(tst_RowStore)
#include "tst_rowstore.moc"
