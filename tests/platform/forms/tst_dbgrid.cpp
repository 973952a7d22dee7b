#include "platform/db/amount.h"
#include "platform/forms/application.h"
#include "platform/forms/datasource.h"
#include "platform/db/dbclient.h"
#include "platform/forms/dbgrid.h"
#include "platform/forms/inplaceedit.h"
#include "tests/support/paintcounter.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>

#include <cfloat>
#include <cmath>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The report rows' shape: texts, amounts with the display format, and a situation nobody shows.
class Rows : public TComponent
{
public:
    Rows()
        : TComponent(nullptr, u"dmdRows"_s)
    {
        cds = new TClientDataSet(this, u"cdsRows"_s);
        auto text = [this](const QString &name, int size) {
            auto *f = new TStringField(this, u"cdsRows"_s + name, name, size);
            f->setDataSet(cds);
            return f;
        };
        auto amount = [this](const QString &name) {
            auto *f = new TFloatField(this, u"cdsRows"_s + name, name);
            f->setDisplayFormat(AmountFormat());
            f->setDataSet(cds);
            return f;
        };
        proprietario = text(u"PROPRIETARIO"_s, 50);
        aluguel = amount(u"ALUGUEL"_s);
        taxa = amount(u"TAXA_ADM"_s);
        situacao = text(u"SITUACAO"_s, 20);
    }

    void add(const QString &owner, std::optional<double> rent, const QString &situation = u"ATIVADO"_s)
    {
        cds->Append();
        proprietario->setAsString(owner);
        if (rent)
            aluguel->setAsFloat(*rent);
        situacao->setAsString(situation);
        cds->Post();
    }

    TClientDataSet *cds;
    TStringField *proprietario;
    TFloatField *aluguel;
    TFloatField *taxa;
    TStringField *situacao;
};

std::vector<TDBGridColumn> columns()
{
    QFont bold(u"MS Sans Serif"_s);
    bold.setPixelSize(11);
    bold.setBold(true);
    return {
        {u"PROPRIETARIO"_s, u"Locador"_s, 280, Qt::AlignLeft, std::nullopt, bold},
        {u"ALUGUEL"_s, u"Aluguel"_s, -1, Qt::AlignHCenter, std::nullopt, bold},
        {u"TAXA_ADM"_s, u"Taxa Adm."_s, 60, Qt::AlignHCenter, std::nullopt, bold},
    };
}

QString cell(const QAbstractItemModel *model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

} // namespace

class tst_DBGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void closedOrEmptyShowsOneEmptyRow();
    void columnsTitlesAndAlignment_data();
    void columnsTitlesAndAlignment();
    void cellsShowDisplayText();
    void modelFollowsEveryChange();
    void cancelledNewRowVanishes();
    void indicatorMarksCurrentRowState();
    void defaultWidthFromField();
    void gridAndDataSetShareCurrentRow();
    void dataSetFreedFirst();
    void walkOnAnotherThreadReachesControlsInOrder();
    void gridCatchesUpWithAWalkAtItsOwnPace();
    void currentCellMarkedOnlyWithTheFocus_data();
    void currentCellMarkedOnlyWithTheFocus();
    void autoEditOff();
    void editingGoesThroughTheDataLink();
    void editorTextGoesBackInEveryLocale_data();
    void editorTextGoesBackInEveryLocale();
    void shownNegativeTypedBack_data();
    void shownNegativeTypedBack();

private:
    // Builds the rows, the data source and the grid again under `locale`: an amount field takes
    // the characters it lets the user type from the locale in force when it is made.
    void rebuildIn(const QLocale &locale);
    void showGrid();
    std::unique_ptr<Rows> m_rows;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<TDBGrid> m_grid;
};

void tst_DBGrid::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void tst_DBGrid::init()
{
    m_rows = std::make_unique<Rows>();
    m_source = std::make_unique<TDataSource>(nullptr, u"dsRows"_s);
    m_source->setDataSet(m_rows->cds);
    m_grid = std::make_unique<TDBGrid>();
    QFont cells(u"MS Sans Serif"_s);
    cells.setPixelSize(11);
    m_grid->setFont(cells);
    m_grid->setDataSource(m_source.get());
    m_grid->setColumns(columns());
}

void tst_DBGrid::cleanup()
{
    m_grid.reset();
    m_source.reset();
    m_rows.reset();
}

void tst_DBGrid::closedOrEmptyShowsOneEmptyRow()
{
    const TDBGridModel *model = m_grid->gridModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->columnCount(), 3);
    QVERIFY(!model->isDataRow(0));
    QCOMPARE(cell(model, 0, 0), QString());

    m_rows->cds->CreateDataSet();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->dataRowCount(), 0);

    m_rows->add(u"Ana"_s, 10);
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(model->isDataRow(0));
    QCOMPARE(cell(model, 0, 0), u"Ana"_s);

    m_rows->cds->Delete();
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(!model->isDataRow(0));
    QCOMPARE(cell(model, 0, 0), QString());
}

void tst_DBGrid::columnsTitlesAndAlignment_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("titleAlignment");
    QTest::addColumn<int>("cellAlignment");
    QTest::newRow("text") << 0 << u"Locador"_s << int(Qt::AlignLeft) << int(Qt::AlignLeft);
    QTest::newRow("amount") << 1 << u"Aluguel"_s << int(Qt::AlignHCenter) << int(Qt::AlignRight);
    QTest::newRow("amount with width") << 2 << u"Taxa Adm."_s << int(Qt::AlignHCenter) << int(Qt::AlignRight);
}

void tst_DBGrid::columnsTitlesAndAlignment()
{
    QFETCH(int, column);
    QFETCH(QString, title);
    QFETCH(int, titleAlignment);
    QFETCH(int, cellAlignment);
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 1);
    const TDBGridModel *model = m_grid->gridModel();
    QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), title);
    const auto hAlign = [](const QVariant &v) { return int(v.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask); };
    QCOMPARE(hAlign(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole)), titleAlignment);
    QCOMPARE(hAlign(model->data(model->index(0, column), Qt::TextAlignmentRole)), cellAlignment);
    const QFont titleFont = model->headerData(column, Qt::Horizontal, Qt::FontRole).value<QFont>();
    QVERIFY(titleFont.bold());
    QCOMPARE(titleFont.pixelSize(), 11);
    // The situation is a field of the rows but no column of the grid.
    for (int c = 0; c < model->columnCount(); ++c)
        QVERIFY(cell(model, 0, c) != u"ATIVADO"_s);
}

void tst_DBGrid::cellsShowDisplayText()
{
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 1234567.891);
    m_rows->add(u"Bia"_s, std::nullopt);
    m_rows->add(u"Caio"_s, -1234.5);
    m_rows->add(QString(), 0.004);
    const TDBGridModel *model = m_grid->gridModel();
    QCOMPARE(cell(model, 0, 1), u"1.234.567,89"_s);
    // An empty amount is an empty cell, not a zero.
    QCOMPARE(cell(model, 1, 1), QString());
    QCOMPARE(cell(model, 1, 2), QString());
    QCOMPARE(cell(model, 2, 1), u"-1.234,50"_s);
    QCOMPARE(cell(model, 3, 0), QString());
    QCOMPARE(cell(model, 3, 1), u"0,00"_s);
}

void tst_DBGrid::modelFollowsEveryChange()
{
    QAbstractItemModelTester tester(m_grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    TClientDataSet *cds = m_rows->cds;
    const TDBGridModel *model = m_grid->gridModel();
    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < model->dataRowCount(); ++r)
            out << cell(model, r, 0);
        return out;
    };

    cds->CreateDataSet();
    m_rows->add(u"A"_s, 1);
    m_rows->add(u"B"_s, 2);
    m_rows->add(u"C"_s, 3);
    QCOMPARE(shown(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));

    cds->MoveTo(1);
    cds->Insert();
    QCOMPARE(model->dataRowCount(), 4);
    m_rows->proprietario->setAsString(u"N"_s);
    cds->Post();
    QCOMPARE(shown(), (QStringList{u"A"_s, u"N"_s, u"B"_s, u"C"_s}));

    cds->MoveTo(2);
    cds->Edit();
    m_rows->proprietario->setAsString(u"B2"_s);
    cds->Post();
    QCOMPARE(shown(), (QStringList{u"A"_s, u"N"_s, u"B2"_s, u"C"_s}));

    while (!cds->IsEmpty())
        cds->Delete();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->dataRowCount(), 0);

    cds->Append();
    QCOMPARE(model->dataRowCount(), 1);
    m_rows->proprietario->setAsString(u"Y"_s);
    cds->Post();
    QCOMPARE(shown(), QStringList{u"Y"_s});
    cds->Delete();

    m_rows->add(u"Z"_s, 9);
    cds->Close();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(cell(model, 0, 0), QString());
}

void tst_DBGrid::cancelledNewRowVanishes()
{
    QAbstractItemModelTester tester(m_grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    TClientDataSet *cds = m_rows->cds;
    const TDBGridModel *model = m_grid->gridModel();
    cds->CreateDataSet();
    m_rows->add(u"A"_s, 1);
    m_rows->add(u"B"_s, 2);
    cds->MoveTo(1);
    cds->Insert();
    QCOMPARE(model->dataRowCount(), 3);
    cds->Cancel();
    QCOMPARE(model->dataRowCount(), 2);
    QCOMPARE(cell(model, 1, 0), u"B"_s);
    QCOMPARE(model->currentRow(), 1);
    // The last row of an empty table: the placeholder row comes back.
    while (!cds->IsEmpty())
        cds->Delete();
    cds->Append();
    cds->Delete();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->dataRowCount(), 0);
}

void tst_DBGrid::indicatorMarksCurrentRowState()
{
    const TDBGridModel *model = m_grid->gridModel();
    auto mark = [&](int row) { return model->headerData(row, Qt::Vertical, TDBGridModel::IndicatorRole).toInt(); };
    QCOMPARE(mark(0), int(TDBGridModel::NoIndicator));

    m_rows->cds->CreateDataSet();
    m_rows->add(u"A"_s, 1);
    m_rows->add(u"B"_s, 2);
    m_rows->cds->First();
    QCOMPARE(mark(0), int(TDBGridModel::BrowseIndicator));
    QCOMPARE(mark(1), int(TDBGridModel::NoIndicator));

    m_rows->cds->Next();
    m_rows->cds->Edit();
    QCOMPARE(mark(0), int(TDBGridModel::NoIndicator));
    QCOMPARE(mark(1), int(TDBGridModel::EditIndicator));
    m_rows->cds->Cancel();

    m_rows->cds->Insert();
    QCOMPARE(mark(1), int(TDBGridModel::InsertIndicator));
    QCOMPARE(mark(2), int(TDBGridModel::NoIndicator));
    // The indicator column carries no row numbers.
    QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QString());
}

void tst_DBGrid::defaultWidthFromField()
{
    // ALUGUEL has no stored width: ten digits of the cell font plus 4, at least its title.
    const QFontMetrics cells(m_grid->font());
    QFont bold = m_grid->font();
    bold.setBold(true);
    const int expected = std::max(10 * cells.horizontalAdvance(u'0') + 4,
                                  QFontMetrics(bold).horizontalAdvance(u"Aluguel"_s) + 4);
    QCOMPARE(m_grid->columnDisplayWidth(1), expected);
    QCOMPARE(m_grid->columnDisplayWidth(0), 280);
    QCOMPARE(m_grid->columnDisplayWidth(2), 60);
    // On screen each column also carries its grid line.
    QCOMPARE(m_grid->columnWidth(0), 281);
    QCOMPARE(m_grid->columnWidth(1), expected + 1);

    // A width the user dragged survives the dataset's reopening.
    m_grid->horizontalHeader()->resizeSection(0, 150);
    m_rows->cds->CreateDataSet();
    m_rows->cds->Close();
    QCOMPARE(m_grid->columnWidth(0), 150);
    QCOMPARE(m_grid->columnWidth(1), expected + 1);

    // A long title widens a column that has no stored width.
    auto wide = columns();
    wide[1].title = u"Aluguel do mês de referência, em reais"_s;
    m_grid->setColumns(wide);
    QCOMPARE(m_grid->columnDisplayWidth(1), QFontMetrics(bold).horizontalAdvance(wide[1].title) + 4);
}

void tst_DBGrid::gridAndDataSetShareCurrentRow()
{
    m_grid->resize(500, 300);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    m_rows->cds->CreateDataSet();
    for (int i = 0; i < 5; ++i)
        m_rows->add(QString::number(i), i);

    m_rows->cds->MoveTo(3);
    QCOMPARE(m_grid->currentIndex().row(), 3);

    const QRect target = m_grid->visualRect(m_grid->gridModel()->index(1, 0));
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, target.center());
    QCOMPARE(m_rows->cds->currentRow(), 1);
    QCOMPARE(m_grid->currentIndex().row(), 1);

    QTest::keyClick(m_grid.get(), Qt::Key_Down);
    QCOMPARE(m_rows->cds->currentRow(), 2);

    m_rows->cds->Close();
    QCOMPARE(m_grid->currentIndex().row(), 0);
}

void tst_DBGrid::dataSetFreedFirst()
{
    QAbstractItemModelTester tester(m_grid->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_rows->cds->CreateDataSet();
    m_rows->add(u"A"_s, 1);
    m_rows.reset();
    QCOMPARE(m_source->DataSet(), nullptr);
    QCOMPARE(m_grid->gridModel()->rowCount(), 1);
    QCOMPARE(cell(m_grid->gridModel(), 0, 0), QString());
}

void tst_DBGrid::walkOnAnotherThreadReachesControlsInOrder()
{
    // A report walks the rows on its worker, as a preview run does; the controls must hear of
    // every move on their own thread, in the order the worker made them.
    struct Recorder : TDataLink {
        QThread *home = QThread::currentThread();
        std::vector<int> scrolled;
        bool elsewhere = false;
        void dataEvent(const TDataChange &change) override
        {
            elsewhere = elsewhere || QThread::currentThread() != home;
            if (change.kind == TDataChange::Scrolled)
                scrolled.push_back(change.row);
        }
    } recorder;
    m_rows->cds->CreateDataSet();
    constexpr int rows = 50;
    for (int i = 0; i < rows; ++i)
        m_rows->add(QString::number(i), i);
    m_source->addClient(&recorder);
    m_rows->cds->MoveTo(rows / 2);
    recorder.scrolled.clear();

    std::unique_ptr<QThread> walker(QThread::create([cds = m_rows->cds] {
        const std::lock_guard<std::recursive_mutex> walk(cds->walkLock());
        for (cds->First(); !cds->Eof(); cds->Next()) { }
    }));
    walker->start();
    QVERIFY(walker->wait(10000));
    QTRY_COMPARE(recorder.scrolled.size(), size_t(rows));
    m_source->removeClient(&recorder);

    std::vector<int> expected(rows);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(recorder.scrolled, expected);
    QVERIFY(!recorder.elsewhere);
    // The grid follows a walk at its own pace and ends on the walk's last row.
    QTRY_COMPARE(m_grid->currentIndex().row(), rows - 1);
}

void tst_DBGrid::gridCatchesUpWithAWalkAtItsOwnPace()
{
    // A walk on a worker that keeps moving while the GUI thread takes in the moves it relayed,
    // as a long preview run does: every scroll of the grid asks the window system where the
    // pointer is, so the grid must not scroll once per move, yet it ends on the walk's last row.
    // The worker walks the first half, then moves one row more for every move the GUI thread
    // hears of, so the rows go on moving under the queued notices.
    constexpr int half = 200;
    m_rows->cds->CreateDataSet();
    for (int i = 0; i < 2 * half; ++i)
        m_rows->add(QString::number(i), i);
    m_rows->cds->First();
    m_grid->resize(400, 8 * m_grid->defaultRowHeight());
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));

    std::mutex mutex;
    std::condition_variable changed;
    bool firstHalfWalked = false;
    int movesAsked = 0;
    int movesMade = 0;
    bool walked = false;
    struct Pacer : TDataLink {
        std::function<void()> heard;
        void dataEvent(const TDataChange &change) override
        {
            if (change.kind == TDataChange::Scrolled)
                heard();
        }
    } pacer;
    pacer.heard = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (walked || !firstHalfWalked)
            return;
        const int asked = ++movesAsked;
        changed.notify_all();
        changed.wait(lock, [&] { return movesMade >= asked || walked; });
    };
    m_source->addClient(&pacer);
    int scrolls = 0;
    connect(m_grid->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [&] { ++scrolls; });

    std::unique_ptr<QThread> walker(QThread::create([&, cds = m_rows->cds] {
        const std::lock_guard<std::recursive_mutex> walk(cds->walkLock());
        cds->First();
        for (int i = 1; i < half; ++i)
            cds->Next();
        std::unique_lock<std::mutex> lock(mutex);
        firstHalfWalked = true;
        changed.notify_all();
        while (movesMade < half) {
            changed.wait(lock, [&] { return movesAsked > movesMade; });
            lock.unlock();
            cds->Next();
            lock.lock();
            ++movesMade;
            changed.notify_all();
        }
        walked = true;
        changed.notify_all();
    }));
    {
        // Every move of the first half is queued before the GUI thread hears of any.
        std::unique_lock<std::mutex> lock(mutex);
        walker->start();
        changed.wait(lock, [&] { return firstHalfWalked; });
    }
    QTRY_VERIFY(walker->isFinished());
    QTRY_COMPARE(m_grid->currentIndex().row(), 2 * half - 1);
    m_source->removeClient(&pacer);

    // Caught up at the grid's own pace, not once per row: a few scrolls for the 400 moves.
    QVERIFY2(scrolls <= 4, qPrintable(u"%1 scrolls"_s.arg(scrolls)));
    QCOMPARE(m_grid->gridModel()->currentRow(), 2 * half - 1);
    const QRect last = m_grid->visualRect(m_grid->gridModel()->index(2 * half - 1, 0));
    QVERIFY(m_grid->viewport()->rect().contains(last));
}

void tst_DBGrid::currentCellMarkedOnlyWithTheFocus_data()
{
    QTest::addColumn<bool>("gridFocused");
    QTest::newRow("focus in the grid") << true;
    QTest::newRow("focus on a button beside it") << false;
}

void tst_DBGrid::currentCellMarkedOnlyWithTheFocus()
{
    // The current cell is marked while the grid has the focus in the active window, and drawn
    // as any other cell otherwise. A grid without the focus is not drawn again when its window
    // loses the activation (as when a dialog opens over it): it looks the same either way.
    QFETCH(bool, gridFocused);
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 10);
    m_rows->add(u"Bia"_s, 20);
    m_rows->cds->First();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TDBGrid *grid = m_grid.release(); // the window owns it now
    auto *button = new QPushButton(u"OK"_s);
    layout->addWidget(grid);
    layout->addWidget(button);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (gridFocused)
        grid->setFocus(Qt::OtherFocusReason);
    else
        button->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(gridFocused ? grid->hasFocus() : button->hasFocus());

    // A point of the cell clear of its text, in the current row and in the next.
    const auto colourAt = [grid](int row) {
        const QRect cell = grid->visualRect(grid->gridModel()->index(row, 0));
        return grid->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
    };
    const QColor plain = colourAt(1);
    QCOMPARE(colourAt(0) == plain, !gridFocused);

    // Whatever the window still had to draw is drawn before the counting starts.
    QCoreApplication::sendPostedEvents();
    int paints = 0;
    testsupport::PaintCounter counter([&] { ++paints; });
    for (QWidget *part : {grid->viewport(), grid->horizontalHeader()->viewport(), grid->verticalHeader()->viewport()})
        part->installEventFilter(&counter);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    QCOMPARE(paints > 0, gridFocused);
    QCOMPARE(colourAt(0), plain);
}

void tst_DBGrid::autoEditOff()
{
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 10);
    m_source->setAutoEdit(false);
    m_grid->show();
    m_grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_grid.get()));
    int beeps = 0;
    connect(m_grid.get(), &TDBGrid::beeped, this, [&] { ++beeps; });

    // Typing does not put the row into editing; the editor opens, but only to read.
    QTest::keyClick(m_grid.get(), Qt::Key_X);
    QCOMPARE(beeps, 1);
    QCOMPARE(m_rows->cds->State(), TDataSetState::dsBrowse);
    QTest::keyClick(m_grid.get(), Qt::Key_F2);
    QVERIFY(m_grid->EditorMode());
    QVERIFY(m_grid->InplaceEditor()->isReadOnly());
    QTest::keyClicks(m_grid->InplaceEditor(), u"Bia"_s);
    QCOMPARE(m_grid->InplaceEditor()->text(), u"Ana"_s);
    QCOMPARE(m_rows->cds->State(), TDataSetState::dsBrowse);

    // A row put into editing by the program takes typing as usual.
    QTest::keyClick(m_grid->InplaceEditor(), Qt::Key_Escape);
    m_rows->cds->Edit();
    QTest::keyClicks(m_grid.get(), u"Bia"_s);
    QVERIFY(m_grid->hasPendingText());
    m_rows->cds->Post();
    QCOMPARE(cell(m_grid->gridModel(), 0, 0), u"Bia"_s);
    QVERIFY(!m_grid->EditorMode());
}

void tst_DBGrid::editingGoesThroughTheDataLink()
{
    // Whatever ends the row's editing asks the grid for its pending text first; a refusal stops
    // it and leaves the row as it was.
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 10);
    m_rows->add(u"Bia"_s, 20);
    m_rows->cds->First();
    m_grid->show();
    m_grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_grid.get()));
    m_grid->setCurrentIndex(m_grid->gridModel()->index(0, 1));
    QTest::keyClicks(m_grid.get(), u"12,5"_s);
    QVERIFY(m_grid->hasPendingText());
    QCOMPARE(m_rows->aluguel->AsFloat(), 10.0);
    m_rows->cds->Post();
    QCOMPARE(m_rows->cds->rowDouble(0, m_rows->aluguel), 12.5);

    QTest::keyClicks(m_grid.get(), u"1e"_s);
    QVERIFY_THROWS_EXCEPTION(EConvertError, m_rows->cds->Next());
    QCOMPARE(m_rows->cds->State(), TDataSetState::dsEdit);
    QCOMPARE(m_rows->cds->currentRow(), 0);
    QVERIFY(m_grid->hasPendingText());
    // Deleting the row does not write it first.
    m_rows->cds->Delete();
    QVERIFY(!m_grid->EditorMode());
    QCOMPARE(cell(m_grid->gridModel(), 0, 0), u"Bia"_s);
}

void tst_DBGrid::rebuildIn(const QLocale &locale)
{
    cleanup();
    QLocale::setDefault(locale);
    init();
}

void tst_DBGrid::showGrid()
{
    m_grid->show();
    m_grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_grid.get()));
}

void tst_DBGrid::editorTextGoesBackInEveryLocale_data()
{
    QTest::addColumn<QString>("locale");
    for (const char *name :
         {"pt_BR", "C", "en_US", "de_DE", "sv_SE", "nb_NO", "fi_FI", "fr_FR", "de_CH", "ar_EG", "fa_IR", "hi_IN"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_DBGrid::editorTextGoesBackInEveryLocale()
{
    // The editor opens on the amount's display text. Changed and changed back, that text is the
    // cell's pending text; written into the field it must give the value to the cent and show
    // the same text again, in whatever locale the program runs.
    QFETCH(QString, locale);
    const QLocale previous;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    rebuildIn(QLocale(locale));
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 0);
    showGrid();
    const QModelIndex amountCell = m_grid->gridModel()->index(0, 1);
    TInplaceEdit *editor = m_grid->InplaceEditor();

    std::mt19937_64 rng(qHash(locale));
    QList<double> values{-1234.5, 1234567.891, 999.995, -0.004, 12345678901234567.0, 0.125};
    for (int i = 0; i < 400; ++i) {
        // 16 or 17 significant digits, from hundredths to about 1E16, either sign.
        const int digits = 16 + int(rng() % 2);
        const std::uint64_t low = digits == 16 ? 1000000000000000ULL : 10000000000000000ULL;
        const double v = double(low + rng() % (9 * low)) * std::pow(10.0, int(rng() % 19) - 2 - digits + 1);
        values << (rng() % 2 ? -v : v);
    }
    int beeps = 0;
    connect(m_grid.get(), &TDBGrid::beeped, this, [&] { ++beeps; });
    for (const double v : std::as_const(values)) {
        m_rows->cds->Edit();
        m_rows->aluguel->setAsFloat(v);
        m_rows->cds->Post();
        const QString shown = cell(m_grid->gridModel(), 0, 1);
        m_grid->setCurrentIndex(amountCell);
        QTest::keyClick(m_grid.get(), Qt::Key_F2);
        QVERIFY(m_grid->EditorMode());
        QCOMPARE(editor->text(), shown);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_1, Qt::NoModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QVERIFY(m_grid->hasPendingText());
        QCOMPARE(editor->text(), shown);
        m_rows->cds->Post(); // a refused text throws here
        QVERIFY(!m_grid->hasPendingText());
        const double back = m_rows->aluguel->AsFloat();
        QVERIFY2(std::fabs(back - v) <= 0.005 + std::fabs(v) * DBL_EPSILON,
                 qPrintable(u"%1 shown as %2 came back as %3"_s.arg(v, 0, 'g', 17).arg(shown).arg(back, 0, 'g', 17)));
        QCOMPARE(cell(m_grid->gridModel(), 0, 1), shown);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!m_grid->EditorMode());
    }
    QCOMPARE(beeps, 0);
}

void tst_DBGrid::shownNegativeTypedBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value");
    // As the grid shows the amount, as the locale's keyboard or its own number format writes it.
    QTest::newRow("sv_SE hyphen") << u"sv_SE"_s << u"-1234,5"_s << -1234.5;
    QTest::newRow("sv_SE minus sign") << u"sv_SE"_s << u"\u22121234,5"_s << -1234.5;
    QTest::newRow("nb_NO minus sign") << u"nb_NO"_s << u"\u221212,25"_s << -12.25;
    QTest::newRow("fi_FI minus sign") << u"fi_FI"_s << u"\u22120,5"_s << -0.5;
    QTest::newRow("ar_EG ASCII digits") << u"ar_EG"_s << u"-12\u066b5"_s << -12.5;
    QTest::newRow("ar_EG own digits") << u"ar_EG"_s << u"-\u0661\u0662\u066b\u0665"_s << -12.5;
    QTest::newRow("fa_IR own digits and minus") << u"fa_IR"_s << u"\u2212\u06f1\u06f2\u066b\u06f5"_s << -12.5;
    QTest::newRow("hi_IN") << u"hi_IN"_s << u"-1234.5"_s << -1234.5;
    QTest::newRow("pt_BR") << u"pt_BR"_s << u"-1234,5"_s << -1234.5;
}

void tst_DBGrid::shownNegativeTypedBack()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(double, value);
    const QLocale previous;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    rebuildIn(QLocale(locale));
    m_rows->cds->CreateDataSet();
    m_rows->add(u"Ana"_s, 10);
    showGrid();
    int beeps = 0;
    connect(m_grid.get(), &TDBGrid::beeped, this, [&] { ++beeps; });
    m_grid->setCurrentIndex(m_grid->gridModel()->index(0, 1));
    // One key per character, as a keyboard sends them.
    for (const QChar c : typed) {
        QWidget *target = m_grid->EditorMode() ? static_cast<QWidget *>(m_grid->InplaceEditor()) : m_grid.get();
        const auto key = c.unicode() < 0x80 ? Qt::Key(QTest::asciiToKey(char(c.unicode()))) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
    }
    QCOMPARE(beeps, 0);
    QVERIFY(m_grid->hasPendingText());
    QCOMPARE(m_grid->InplaceEditor()->text(), typed);
    m_rows->cds->Post();
    QCOMPARE(m_rows->aluguel->AsFloat(), value);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_DBGrid test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbgrid.moc"
