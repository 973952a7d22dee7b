/*
 * Tests the TfrmTovmar window with QtTest, building a fresh window for every test function in init
 * and deleting it, with the dmdCadastro global, in cleanup, so no state carries from one test or
 * data row to the next. Table-driven tests pair a _data function, which adds named rows, with a
 * test that fetches each column by name. The checks cover the design (names, captions, geometry,
 * fonts), anchoring on resize, tab order, the two combo boxes' items, fit and drop-down, the
 * period FormShow derives from a clock injected with setClock, and the grid's columns and cells
 * once the data module binds. main fixes the DPI and the configuration directory before the
 * application exists, so every test sees the same metrics and no user settings.
 */
#include "window/untTovmar.h"

#include "platform/forms/application.h"
#include "platform/forms/componentlinks.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_untTovmar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void componentsAndCaptions();
    void geometry_data();
    void geometry();
    void fonts_data();
    void fonts();
    void anchorsFollowTheWindow();
    void tabOrderAndFirstFocus();
    void listsAsDesigned();
    void everyItemReadable_data();
    void everyItemReadable();
    void listsDropDown_data();
    void listsDropDown();
    void formShowPeriod_data();
    void formShowPeriod();
    void gridColumns();
    void gridCells();

private:
    TfrmTovmar *m_window = nullptr;
};

void tst_untTovmar::initTestCase()
{
    // A Brazilian default locale makes numbers format with a dot for thousands and a comma for
    // decimals, which the "1.500,00" cell in gridCells depends on.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void tst_untTovmar::init()
{
    m_window = new TfrmTovmar;
}

void tst_untTovmar::cleanup()
{
    // Deleting the window before the data module releases the grid's binding first; deleting a
    // null dmdCadastro does nothing, so tests that never create it are unaffected.
    delete m_window;
    m_window = nullptr;
    delete dmdCadastro;
    // Resetting to null lets the next window's dsTovmar find no module, which gridCells requires
    // at its start.
    dmdCadastro = nullptr;
}

void tst_untTovmar::componentsAndCaptions()
{
    TfrmTovmar &w = *m_window;
    QCOMPARE(w.objectName(), u"frmTovmar"_s);
    QCOMPARE(w.windowTitle(), u"Relatorio da Quintelora"_s);
    const QList<QPair<QObject *, QString>> named{
        {w.pnlEntrada, u"pnlEntrada"_s}, {w.pnlDados, u"pnlDados"_s},       {w.dbgDados, u"dbgDados"_s},
        {w.Label1, u"Label1"_s},         {w.cbxMes, u"cbxMes"_s},           {w.Label2, u"Label2"_s},
        {w.cbxAno, u"cbxAno"_s},         {w.btnSair, u"btnSair"_s},         {w.btnImprimir, u"btnImprimir"_s},
        {w.btnGerar, u"btnGerar"_s},     {w.dsTovmar, u"dsTovmar"_s},       {w.btnAdd, u"btnAdd"_s},
        {w.btnRem, u"btnRem"_s},         {w.btnSituacao, u"btnSituacao"_s},
    };
    // Guards the table itself, so a dropped entry fails here instead of silently shrinking the
    // loop below.
    QCOMPARE(named.size(), 14);
    for (const auto &[object, name] : named) {
        // The name as the message tells which member the form left null before objectName is
        // dereferenced.
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->objectName(), name);
    }
    QCOMPARE(w.Label1->text(), u"Período: "_s);
    QCOMPARE(w.Label2->text(), u"de"_s);
    QCOMPARE(w.btnSair->text(), u"Sair"_s);
    QCOMPARE(w.btnImprimir->text(), u"Imprimir"_s);
    QCOMPARE(w.btnGerar->text(), u"Gerar"_s);
    QCOMPARE(w.btnAdd->text(), u"+"_s);
    QCOMPARE(w.btnRem->text(), u"-"_s);
    QCOMPARE(w.btnSituacao->text(), u"Situação"_s);
    QCOMPARE(w.pnlEntrada->frameShadow(), QFrame::Raised);
    QCOMPARE(w.dbgDados->DataSource(), w.dsTovmar);
    QVERIFY(w.dsTovmar->AutoEdit());
    // Opens where it was designed, with the designed client area.
    QCOMPARE(w.pos(), QPoint(108, 254));
    QCOMPARE(w.size(), QSize(813, 569));
}

void tst_untTovmar::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("pnlEntrada") << u"pnlEntrada"_s << QRect(0, 1, 812, 34);
    QTest::newRow("pnlDados") << u"pnlDados"_s << QRect(0, 36, 812, 501);
    QTest::newRow("dbgDados") << u"dbgDados"_s << QRect(3, 16, 806, 442);
    QTest::newRow("cbxMes") << u"cbxMes"_s << QRect(60, 8, 78, 21);
    QTest::newRow("cbxAno") << u"cbxAno"_s << QRect(162, 7, 57, 21);
    QTest::newRow("btnSituacao") << u"btnSituacao"_s << QRect(222, 6, 65, 23);
    QTest::newRow("btnAdd") << u"btnAdd"_s << QRect(571, 5, 29, 25);
    QTest::newRow("btnRem") << u"btnRem"_s << QRect(601, 5, 30, 25);
    QTest::newRow("btnGerar") << u"btnGerar"_s << QRect(647, 5, 49, 25);
    QTest::newRow("btnImprimir") << u"btnImprimir"_s << QRect(698, 5, 52, 25);
    QTest::newRow("btnSair") << u"btnSair"_s << QRect(752, 5, 57, 25);
    // The labels size themselves to their text; only their place is fixed.
    QTest::newRow("Label1") << u"Label1"_s << QRect(8, 12, -1, -1);
    QTest::newRow("Label2") << u"Label2"_s << QRect(142, 12, -1, -1);
}

void tst_untTovmar::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    // A width of -1 marks the label rows, whose size must equal their size hint at any font, so
    // only the top-left corner is fixed.
    if (rect.width() < 0) {
        QCOMPARE(widget->pos(), rect.topLeft());
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), rect);
    }
}

void tst_untTovmar::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window") << u"frmTovmar"_s << 11 << false;
    QTest::newRow("Label1") << u"Label1"_s << 11 << true;
    QTest::newRow("cbxMes") << u"cbxMes"_s << 11 << true;
    QTest::newRow("Label2") << u"Label2"_s << 11 << true;
    QTest::newRow("cbxAno") << u"cbxAno"_s << 11 << true;
    QTest::newRow("btnSituacao") << u"btnSituacao"_s << 11 << false;
    QTest::newRow("btnAdd") << u"btnAdd"_s << 16 << true;
    QTest::newRow("btnRem") << u"btnRem"_s << 19 << true;
    QTest::newRow("btnGerar") << u"btnGerar"_s << 11 << false;
    QTest::newRow("btnImprimir") << u"btnImprimir"_s << 11 << false;
    QTest::newRow("btnSair") << u"btnSair"_s << 11 << false;
    QTest::newRow("dbgDados") << u"dbgDados"_s << 11 << false;
}

void tst_untTovmar::fonts()
{
    QFETCH(QString, name);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    // The window is not a child of itself, so findChild would never return it; its own row is
    // matched by objectName.
    QWidget *widget = name == m_window->objectName() ? m_window : m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->font().pixelSize(), pixels);
    QCOMPARE(widget->font().bold(), bold);
    // "MS Sans Serif" is drawn with its metric-near stand-in.
    QCOMPARE(QFontInfo(widget->font()).family(), u"Liberation Sans"_s);
}

void tst_untTovmar::anchorsFollowTheWindow()
{
    TfrmTovmar &w = *m_window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Growing by 100 by 40 shows which edges are anchored: the panels and grid widen by 100 (812
    // to 912, 806 to 906), pnlDados and dbgDados grow 40 taller (501 to 541, 442 to 482), and the
    // right-hand buttons move 100 right (752 to 852, 571 to 671).
    w.resize(813 + 100, 569 + 40);
    QCOMPARE(w.pnlEntrada->geometry(), QRect(0, 1, 912, 34));
    QCOMPARE(w.pnlDados->geometry(), QRect(0, 36, 912, 541));
    QCOMPARE(w.dbgDados->geometry(), QRect(3, 16, 906, 482));
    QCOMPARE(w.btnSair->geometry(), QRect(852, 5, 57, 25));
    QCOMPARE(w.btnAdd->geometry(), QRect(671, 5, 29, 25));
    // The period controls and "Situação" stay at the left.
    QCOMPARE(w.cbxMes->geometry(), QRect(60, 8, 78, 21));
    QCOMPARE(w.btnSituacao->geometry(), QRect(222, 6, 65, 23));
    // Back at the designed size the anchored controls must return exactly, so anchoring keeps
    // offsets and does not accumulate drift.
    w.resize(813, 569);
    QCOMPARE(w.btnSair->geometry(), QRect(752, 5, 57, 25));
    QCOMPARE(w.dbgDados->geometry(), QRect(3, 16, 806, 442));
}

void tst_untTovmar::tabOrderAndFirstFocus()
{
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // The window gives cbxMes the focus when activated; each Tab below is sent to whichever widget
    // has focus and must land on the next entry, ending on the grid.
    QCOMPARE(QApplication::focusWidget(), m_window->cbxMes);
    const QList<QWidget *> expected{m_window->cbxAno, m_window->btnSair, m_window->btnImprimir, m_window->btnGerar,
                                    m_window->btnAdd, m_window->btnRem,  m_window->btnSituacao, m_window->dbgDados};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void tst_untTovmar::listsAsDesigned()
{
    const QStringList months{u"JANEIRO"_s, u"FEVEREIRO"_s, u"MARÇO"_s,    u"ABRIL"_s,   u"MAIO"_s,     u"JUNHO"_s,
                             u"JULHO"_s,   u"AGOSTO"_s,    u"SETEMBRO"_s, u"OUTUBRO"_s, u"NOVEMBRO"_s, u"DEZEMBRO"_s};
    QStringList items;
    for (int i = 0; i < m_window->cbxMes->count(); ++i)
        items << m_window->cbxMes->itemText(i);
    QCOMPARE(items, months);
    QCOMPARE(m_window->cbxMes->currentIndex(), 0);
    QVERIFY(!m_window->cbxMes->isEditable());
    QVERIFY(!m_window->cbxAno->isEditable());
    QCOMPARE(m_window->cbxMes->maxVisibleItems(), 8);
    // Before the first show the stored years are there; FormShow replaces them.
    QCOMPARE(m_window->cbxAno->count(), 3);
    QCOMPARE(m_window->cbxAno->currentText(), u"2005"_s);
}

namespace {

// The first and last columns of `area` in which `image` has ink, or an empty pair.
std::pair<int, int> inkColumns(const QImage &image, const QRect &area)
{
    // -1 in both results means no column had ink; callers check first >= 0 for that case.
    int first = -1;
    int last = -1;
    // Clipping to the image keeps pixel() in range when the style's area reaches past the grabbed
    // image.
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            // A pixel darker than mid-grey counts as ink; the break moves to the next column,
            // since one dark pixel is enough to mark a column.
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

void tst_untTovmar::everyItemReadable_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("index");
    const QStringList months{u"JANEIRO"_s, u"FEVEREIRO"_s, u"MARÇO"_s,    u"ABRIL"_s,   u"MAIO"_s,     u"JUNHO"_s,
                             u"JULHO"_s,   u"AGOSTO"_s,    u"SETEMBRO"_s, u"OUTUBRO"_s, u"NOVEMBRO"_s, u"DEZEMBRO"_s};
    for (int i = 0; i < months.size(); ++i)
        QTest::newRow(qPrintable(months[i])) << u"cbxMes"_s << i;
    // Rows 2024 to 2026 match the years FormShow lists for the test's fixed clock in 2026, year-2
    // through year; only the index is used, the row name is a label.
    for (int i = 0; i < 3; ++i)
        QTest::newRow(qPrintable(QString::number(2024 + i))) << u"cbxAno"_s << i;
}

void tst_untTovmar::everyItemReadable()
{
    QFETCH(QString, list);
    QFETCH(int, index);
    // The clock is fixed so the year list is the same on any day the test runs.
    m_window->setClock([] { return QDate(2026, 12, 14); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *box = m_window->findChild<QComboBox *>(list);
    QVERIFY(box);
    box->setCurrentIndex(index);
    const QString text = box->currentText();

    // The designed size and font stay.
    QCOMPARE(box->size(), list == u"cbxMes" ? QSize(78, 21) : QSize(57, 21));
    QCOMPARE(box->font().pixelSize(), 11);
    QVERIFY(box->font().bold());
    QCOMPARE(QFontInfo(box->font()).family(), u"Liberation Sans"_s);

    // The text fits the room the style lays out for it, which it enters a pixel in from each side.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const QRect area = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QFontMetrics metrics(box->font());
    // The two pixels subtracted match the one pixel the style's text is inset from each side, the
    // same margin condenseToFit subtracts.
    QVERIFY2(metrics.horizontalAdvance(text) <= area.width() - 2,
             qPrintable(u"%1 pixels in %2"_s.arg(metrics.horizontalAdvance(text)).arg(area.width())));

    // And as drawn: all of the text's ink is there, ending before the edge it would be cut at.
    QImage alone(200, 40, QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        painter.setFont(box->font());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 28), text);
    }
    const auto [aloneFirst, aloneLast] = inkColumns(alone, alone.rect());
    // grab() renders in widget coordinates, the same ones subControlRect returned, so the area can
    // be applied to the image directly.
    const QImage shown = box->grab().toImage();
    const auto [first, last] = inkColumns(shown, area);
    QVERIFY(first >= 0);
    QVERIFY2(last < area.right(), qPrintable(u"ink up to column %1 of %2"_s.arg(last).arg(area.right())));
    // Spans within one column of each other, e.g. 60 against 61, mean no glyph was clipped; one
    // pixel allows for anti-aliasing at the edges.
    QVERIFY2(
        std::abs((last - first) - (aloneLast - aloneFirst)) <= 1,
        qPrintable(u"%1 columns of ink where the text has %2"_s.arg(last - first + 1).arg(aloneLast - aloneFirst + 1)));
}

void tst_untTovmar::listsDropDown_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("shown");
    // Both lists allow eight visible items; cbxAno has only three, so all of them show and no
    // scroll bar is needed.
    QTest::newRow("twelve months, eight at a time") << u"cbxMes"_s << 8;
    QTest::newRow("three years, all of them") << u"cbxAno"_s << 3;
}

// Opened as the user opens it, the list shows as many items as were designed to drop down, and
// scrolls to the others.
void tst_untTovmar::listsDropDown()
{
    QFETCH(QString, list);
    QFETCH(int, shown);
    m_window->setClock([] { return QDate(2026, 12, 14); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *box = m_window->findChild<QComboBox *>(list);
    QVERIFY(box);
    QCOMPARE(box->maxVisibleItems(), 8);
    box->setCurrentIndex(0);
    // F4 opens the list from the keyboard, as a user would, rather than calling showPopup.
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));

    // The rows whose whole height the list shows.
    auto whollyShown = [&] {
        QList<int> rows;
        const QRect viewport = view->viewport()->rect();
        for (int row = 0; row < box->count(); ++row) {
            const QRect item = view->visualRect(box->model()->index(row, 0));
            // Only rows entirely inside the viewport count, so a half-visible ninth month makes
            // the comparison fail.
            if (item.top() >= viewport.top() && item.bottom() <= viewport.bottom())
                rows << row;
        }
        return rows;
    };
    QList<int> first;
    for (int row = 0; row < shown; ++row)
        first << row;
    QCOMPARE(whollyShown(), first);

    // With a scroll bar for the rest, as long as there is a rest.
    QCOMPARE(view->verticalScrollBar()->isVisible(), box->count() > shown);
    const int last = box->count() - 1;
    // Scrolled to the end, the list must still show exactly `shown` whole rows, now including the
    // last.
    view->scrollTo(box->model()->index(last, 0));
    QCOMPARE(whollyShown().size(), shown);
    QVERIFY(whollyShown().contains(last));
    // Closing the popup before the test ends keeps the popup window from outliving its box in
    // cleanup.
    box->hidePopup();
    QTRY_VERIFY(!view->isVisible());
}

void tst_untTovmar::formShowPeriod_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QStringList>("years");
    // FormShow selects index month-2, so February (2) gives 0, JANEIRO, and three years ending
    // with the current one.
    QTest::newRow("February") << QDate(2024, 2, 29) << u"JANEIRO"_s << QStringList{u"2022"_s, u"2023"_s, u"2024"_s};
    QTest::newRow("March") << QDate(2025, 3, 1) << u"FEVEREIRO"_s << QStringList{u"2023"_s, u"2024"_s, u"2025"_s};
    QTest::newRow("April") << QDate(2026, 4, 15) << u"MARÇO"_s << QStringList{u"2024"_s, u"2025"_s, u"2026"_s};
    QTest::newRow("December") << QDate(2025, 12, 31) << u"NOVEMBRO"_s << QStringList{u"2023"_s, u"2024"_s, u"2025"_s};
    // In January the month goes back to December but the year stays the current one.
    QTest::newRow("January") << QDate(2026, 1, 1) << u"DEZEMBRO"_s << QStringList{u"2024"_s, u"2025"_s, u"2026"_s};
    // QString::number writes year 998 without padding, so a three-digit year lists as "998".
    QTest::newRow("year 1000") << QDate(1000, 6, 1) << u"MAIO"_s << QStringList{u"998"_s, u"999"_s, u"1000"_s};
}

void tst_untTovmar::formShowPeriod()
{
    QFETCH(QDate, today);
    QFETCH(QString, month);
    QFETCH(QStringList, years);
    m_window->setClock([today] { return today; });
    int changes = 0;
    // Counting index changes shows that FormShow's signal blockers keep its refill from emitting;
    // the count must stay 0.
    connect(m_window->cbxMes, &QComboBox::currentIndexChanged, this, [&] { ++changes; });
    connect(m_window->cbxAno, &QComboBox::currentIndexChanged, this, [&] { ++changes; });
    // The checks right after show need the OnShow handler to have run inside show().
    m_window->show();
    QCOMPARE(m_window->cbxMes->currentText(), month);
    QStringList shown;
    for (int i = 0; i < m_window->cbxAno->count(); ++i)
        shown << m_window->cbxAno->itemText(i);
    QCOMPARE(shown, years);
    QCOMPARE(m_window->cbxAno->currentIndex(), 2);
    QCOMPARE(changes, 0);

    // Shown once per run: a later day does not touch the lists again.
    m_window->setClock([] { return QDate(2030, 8, 1); });
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->cbxMes->currentText(), month);
    QCOMPARE(m_window->cbxAno->currentText(), years.last());
}

void tst_untTovmar::gridColumns()
{
    const TDBGridModel *model = m_window->dbgDados->gridModel();
    const QStringList titles{u"Locador"_s,   u"Imóvel"_s, u"Locatário"_s,  u"Aluguel"_s,
                             u"Taxa Adm."_s, u"Outros"_s, u"Observações"_s};
    const QStringList fields{u"PROPRIETARIO"_s, u"IMOVEL"_s, u"INQUILINO"_s,  u"ALUGUEL"_s,
                             u"TAXA_ADM"_s,     u"OUTROS"_s, u"OBSERVACOES"_s};
    QCOMPARE(model->columnCount(), 7);
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
        QCOMPARE(model->columns()[size_t(c)].fieldName, fields[c]);
        const QFont font = model->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>();
        QVERIFY(font.bold());
        QCOMPARE(font.pixelSize(), 11);
    }
    // -1 marks ALUGUEL and OUTROS, which gridColumns gives no width; their width comes from the
    // field, checked in gridCells.
    const std::vector<int> widths{280, 300, 280, -1, 60, -1, 100};
    for (int c = 0; c < 7; ++c) {
        if (widths[size_t(c)] >= 0)
            QCOMPARE(m_window->dbgDados->columnDisplayWidth(c), widths[size_t(c)]);
    }
    // Closed rows: the titles over one empty row.
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(!model->isDataRow(0));
}

void tst_untTovmar::gridCells()
{
    // The window is built before the data module; its grid binds when the module comes.
    QCOMPARE(m_window->dsTovmar->DataSet(), nullptr);
    const QTemporaryDir config;
    // The settings path names a file never written, in a fresh temporary directory, so the module
    // gets whatever load gives for a missing file.
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings::load(config.filePath(u"none.conf"_s)));
    // Nothing announces the module to the links here, as CreateForm would; do what it does.
    ResolvePendingLinks();
    // The link stored as "dmdCadastro.cdsTovmar" resolves only once the module exists and pending
    // links are resolved.
    QCOMPARE(m_window->dsTovmar->DataSet(), dmdCadastro->cdsTovmar);

    TClientDataSet *cds = dmdCadastro->cdsTovmar;
    cds->CreateDataSet();
    cds->Append();
    dmdCadastro->cdsTovmarPROPRIETARIO->setAsString(u"Maria"_s);
    dmdCadastro->cdsTovmarALUGUEL->setAsFloat(1500);
    dmdCadastro->cdsTovmarSITUACAO->setAsString(u"JURIDICO"_s);
    cds->Post();

    const TDBGridModel *model = m_window->dbgDados->gridModel();
    QCOMPARE(model->dataRowCount(), 1);
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->data(model->index(0, c)).toString();
    // SITUACAO is set but no column shows it, so seven cells come back, and 1500 reads "1.500,00"
    // under the locale set in initTestCase.
    QCOMPARE(cells, (QStringList{u"Maria"_s, QString(), QString(), u"1.500,00"_s, QString(), QString(), QString()}));
    // The default width of ALUGUEL now comes from its field.
    QVERIFY(m_window->dbgDados->columnDisplayWidth(3) > 0);
    // ALUGUEL and OUTROS both take their width from their fields, and the test expects those
    // widths to be equal.
    QCOMPARE(m_window->dbgDados->columnDisplayWidth(3), m_window->dbgDados->columnDisplayWidth(5));
}

int main(int argc, char **argv)
{
    // Fixed at 96 DPI before the application exists, the design's 8-point fonts come out as the 11
    // pixels the font tests expect (8 × 96 / 72 ≈ 10.7).
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    // Keep the user's own settings out of reach.
    QTemporaryDir config;
    // Set before TApplication is built so anything it reads or writes under the configuration
    // directory goes to the temporary one, removed when main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TApplication app(argc, argv);
    tst_untTovmar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_untTovmar.moc"
