/*
 * Drives the main window's data grid with scripted keys, clicks and clipboard text, then checks
 * the dataset's rows, current row and column, state letter, in-place editor text, box messages and
 * beeps. init builds the window, the data module and the print form anew for each test and links
 * the window's data source to the module; cleanup frees all of them. A timer firing every 5 ms
 * answers any modal message box, recording its text, so a script that raises an error or a
 * confirmation does not block. keys is table-driven from keys_data; the other slots each check one
 * behaviour, ending with Gerar reloading from a throwaway Firebird database.
 */
#include "window/untConfig.h"
#include "report/untImpressao.h"
#include "window/untTovmar.h"

#include "platform/forms/application.h"
#include "tests/window/longlived.h"
#include "platform/forms/componentlinks.h"
#include "data/dataModCad.h"
#include "platform/forms/datasource.h"
#include "platform/forms/dbgrid.h"
#include "tests/support/firebirdfixture.h"
#include "tests/support/datasetstate.h"
#include "platform/forms/inplaceedit.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A key and the modifiers QTest sends with it.
struct KeyStroke {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The keys a script names.
const QHash<QString, KeyStroke> &scriptKeys()
{
    // Built once on first use; "BTab" carries Shift, as a Shift+Tab press reaches widgets as
    // Key_Backtab with Shift held.
    static const QHash<QString, KeyStroke> keys{
        {u"Down"_s, {Qt::Key_Down, Qt::NoModifier}},
        {u"Up"_s, {Qt::Key_Up, Qt::NoModifier}},
        {u"Tab"_s, {Qt::Key_Tab, Qt::NoModifier}},
        {u"BTab"_s, {Qt::Key_Backtab, Qt::ShiftModifier}},
        {u"Left"_s, {Qt::Key_Left, Qt::NoModifier}},
        {u"Right"_s, {Qt::Key_Right, Qt::NoModifier}},
        {u"Home"_s, {Qt::Key_Home, Qt::NoModifier}},
        {u"End"_s, {Qt::Key_End, Qt::NoModifier}},
        {u"C-Left"_s, {Qt::Key_Left, Qt::ControlModifier}},
        {u"C-Right"_s, {Qt::Key_Right, Qt::ControlModifier}},
        {u"PgUp"_s, {Qt::Key_PageUp, Qt::NoModifier}},
        {u"PgDn"_s, {Qt::Key_PageDown, Qt::NoModifier}},
        {u"C-Home"_s, {Qt::Key_Home, Qt::ControlModifier}},
        {u"C-End"_s, {Qt::Key_End, Qt::ControlModifier}},
        {u"C-Up"_s, {Qt::Key_Up, Qt::ControlModifier}},
        {u"C-Down"_s, {Qt::Key_Down, Qt::ControlModifier}},
        {u"Enter"_s, {Qt::Key_Return, Qt::NoModifier}},
        {u"Esc"_s, {Qt::Key_Escape, Qt::NoModifier}},
        {u"F2"_s, {Qt::Key_F2, Qt::NoModifier}},
        {u"Ins"_s, {Qt::Key_Insert, Qt::NoModifier}},
        {u"S-Ins"_s, {Qt::Key_Insert, Qt::ShiftModifier}},
        {u"C-Del"_s, {Qt::Key_Delete, Qt::ControlModifier}},
        {u"Del"_s, {Qt::Key_Delete, Qt::NoModifier}},
        {u"Bksp"_s, {Qt::Key_Backspace, Qt::NoModifier}},
    };
    return keys;
}

} // namespace

// Each test slot starts from fresh globals set up by init and torn down by cleanup, so no dataset
// or focus state carries from one test to the next.
class tst_Editing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs before every test slot, keys once per data row.
    void init();
    void cleanup();

    void keys_data();
    void keys();
    void confirmationBox();
    void refusedAmountKeepsFocusAndStopsTheClick();
    void editorOpensWithTheDisplayText();
    void pagesAndVisibleRows();
    void scrollBarMovesTheCurrentRow();
    void indicatorFollowsTheState();
    void reportWalkStoresTheEditedRow();
    void anotherWindowIsNotLeaving();
    void gerarDropsEveryEdit();

private:
    // The helpers below share one small text notation: load and picture read and write rows the
    // same way, so an expected picture can be compared with a string.
    void load(const QString &rows);
    void run(const QString &script);
    QString picture() const;
    QChar state() const;
    QString editor() const;
    void answerBoxes();

    // Both read the program's globals, so they are only usable between init and cleanup.
    TClientDataSet *cds() const { return dmdCadastro->cdsTovmar; }
    TDBGrid *grid() const { return frmTovmar->dbgDados; }

    // Holds the settings file name given to the data module; nothing here writes a file into the
    // folder.
    QTemporaryDir m_config;
    // The text of each error box answered, in order; keys compares it whole.
    QStringList m_messages;
    // "OK", "Cancel" or "Esc"; any other value is answered as OK.
    QString m_answer = u"OK"_s;
    QStringList m_confirmations;
    // Counts the grid's beeped signals; a beep is how the grid refuses a typed character.
    int m_beeps = 0;
    // Polls for modal boxes; a box runs its own event loop, in which this timer still fires.
    QTimer m_boxes;
};

void tst_Editing::initTestCase()
{
    // Amounts then show and are typed in Brazilian form: "," as the decimal mark and "." between
    // thousands, e.g. 1234567.891 shown as 1.234.567,89.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    connect(&m_boxes, &QTimer::timeout, this, &tst_Editing::answerBoxes);
    m_boxes.start(5);
}

void tst_Editing::init()
{
    // The window comes first and the module second; the link is resolved only once both exist.
    frmTovmar = new TfrmTovmar;
    dmdCadastro = new TdmdCadastro(nullptr, TovmarSettings::load(m_config.filePath(u"none.conf"_s)));
    // Nothing announces the module to the window's link here, as CreateForm would.
    ResolvePendingLinks();
    // Without this link every key in the grid would act on no dataset.
    QCOMPARE(frmTovmar->dsTovmar->DataSet(), dmdCadastro->cdsTovmar);
    frmImpressao = new TfrmImpressao;
    m_messages.clear();
    m_confirmations.clear();
    m_answer = u"OK"_s;
    m_beeps = 0;
    // Connected anew to each test's grid, so each test counts only its own beeps.
    connect(grid(), &TDBGrid::beeped, this, [this] { ++m_beeps; });
}

void tst_Editing::cleanup()
{
    FreeLongLivedObjects();
}

// Answers the box on the screen: the confirmation as the script asked, an error box with OK.
void tst_Editing::answerBoxes()
{
    // Any other kind of modal widget, or none, leaves the poll doing nothing.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Only the box named "ConfirmBox" takes the scripted answer; every other box counts as an
    // error box.
    if (box->objectName() != u"ConfirmBox"_s) {
        m_messages << box->text();
        box->button(QMessageBox::Ok)->click();
        return;
    }
    m_confirmations << box->text();
    // Esc and a Cancel click are kept apart so the tests can check that both refuse the delete.
    if (m_answer == u"Esc"_s)
        QTest::keyClick(box, Qt::Key_Escape);
    else if (m_answer == u"Cancel"_s)
        box->button(QMessageBox::Cancel)->click();
    else
        box->button(QMessageBox::Ok)->click();
}

// "closed", or the rows: a name, ":" and the rent when it has one; the current row in brackets.
void tst_Editing::load(const QString &rows)
{
    // The window must be shown and active before the grid can take the focus at the end.
    frmTovmar->show();
    frmTovmar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmTovmar));
    if (rows != u"closed"_s) {
        // "" gives an open empty table; "closed" skips this and leaves the dataset closed.
        cds()->CreateDataSet();
        int current = -1;
        const QStringList items = rows.split(u' ', Qt::SkipEmptyParts);
        for (int i = 0; i < items.size(); ++i) {
            QString item = items[i];
            // "[B:5]" marks row i as current and is cut down to "B:5".
            if (item.startsWith(u'[')) {
                current = i;
                item = item.mid(1, item.size() - 2);
            }
            // "B:5" gives the name B and rent 5; the rent goes through setAsString, so "-0,5" is
            // read with the Brazilian decimal comma.
            const QStringList parts = item.split(u':');
            cds()->Append();
            dmdCadastro->cdsTovmarPROPRIETARIO->setAsString(parts[0]);
            if (parts.size() > 1)
                dmdCadastro->cdsTovmarALUGUEL->setAsString(parts[1]);
            cds()->Post();
        }
        // With no bracketed item the first row is current.
        if (current >= 0)
            cds()->MoveTo(current);
        else
            cds()->First();
    }
    grid()->setFocus(Qt::OtherFocusReason);
    // Every script step then starts with the keys going to the grid.
    QCOMPARE(QApplication::focusWidget(), grid());
}

// Space-separated steps: key names (scriptKeys), 'text typed, "+" and "-" clicked, "grid" and
// "leave" (the focus to the grid, to the year list), "click:row,column", "colN" (Home and N
// times Right), "paste:N" (N characters on the clipboard), "first" (the report's first move),
// and "=OK", "=Cancel", "=Esc": how the next confirmation is answered.
void tst_Editing::run(const QString &script)
{
    // Steps run in order; an unknown step fails the test with its name.
    for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
        // After a box the window gets the focus back once it is active again.
        if (!QApplication::focusWidget())
            QVERIFY(QTest::qWaitForWindowActive(frmTovmar));
        QWidget *focus = QApplication::focusWidget();
        if (step.startsWith(u'\'')) {
            QVERIFY(focus);
            // Goes to whichever widget has the focus, the grid or its open editor, one character
            // at a time.
            QTest::keyClicks(focus, step.mid(1));
        } else if (step == u"+") {
            QTest::mouseClick(frmTovmar->btnAdd, Qt::LeftButton);
        } else if (step == u"-") {
            QTest::mouseClick(frmTovmar->btnRem, Qt::LeftButton);
        } else if (step == u"grid") {
            grid()->setFocus(Qt::MouseFocusReason);
        } else if (step == u"leave") {
            frmTovmar->cbxAno->setFocus(Qt::MouseFocusReason);
        } else if (step.startsWith(u"click:")) {
            // "click:2,1" clicks the centre of row 2, column 1 of the grid's model.
            const QStringList at = step.mid(6).split(u',');
            const QModelIndex index = grid()->gridModel()->index(at[0].toInt(), at[1].toInt());
            QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(index).center());
        } else if (step.startsWith(u"col")) {
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_Home);
            for (int i = step.mid(3).toInt(); i > 0; --i)
                QTest::keyClick(focus, Qt::Key_Right);
        } else if (step.startsWith(u"paste:")) {
            // Only fills the clipboard; the paste itself is a later "S-Ins" step.
            QGuiApplication::clipboard()->setText(QString(step.mid(6).toInt(), u'p'));
        } else if (step == u"first") {
            // Goes through HandleExceptions with the dataset, unlike a plain First call.
            HandleExceptions(cds(), [this] { cds()->First(); });
        } else if (step.startsWith(u'=')) {
            // Holds for every later confirmation until changed; init resets it to OK.
            m_answer = step.mid(1);
        } else {
            QVERIFY2(scriptKeys().contains(step), qPrintable(step));
            QVERIFY(focus);
            const KeyStroke k = scriptKeys().value(step);
            QTest::keyClick(focus, k.key, k.modifiers);
        }
    }
}

// The rows in order as "name:rent" (the rent as stored, in C notation); the current one in brackets, an empty name on the new row
// being entered as "*" and elsewhere as "_"; "closed" for a closed table.
QString tst_Editing::picture() const
{
    if (!cds()->Active())
        return u"closed"_s;
    QStringList out;
    for (int r = 0; r < cds()->rowCount(); ++r) {
        // The empty name shows as "*" only on the current row in insert state; "+" on "A [B] C"
        // gives "A [*] B C".
        const bool current = r == cds()->currentRow();
        QString t = cds()->rowText(r, dmdCadastro->cdsTovmarPROPRIETARIO);
        if (t.isEmpty())
            t = current && cds()->State() == TDataSetState::dsInsert ? u"*"_s : u"_"_s;
        // QString::number ignores the locale: 2000.5 prints as "2000.5", 1000 as "1000", and 15
        // significant digits keep 1234.5678 whole.
        if (!cds()->rowIsNull(r, dmdCadastro->cdsTovmarALUGUEL))
            t += u':' + QString::number(cds()->rowDouble(r, dmdCadastro->cdsTovmarALUGUEL), 'g', 15);
        out << (current ? u'[' + t + u']' : t);
    }
    return out.join(u' ');
}

QChar tst_Editing::state() const
{
    return stateLetter(cds()->State());
}

// The open editor's text in brackets, with "*" when it is pending; empty when closed.
QString tst_Editing::editor() const
{
    if (!grid()->EditorMode())
        return QString();
    // "[Q]*" is an open editor holding typed text not yet written to the field.
    return u'[' + grid()->InplaceEditor()->text() + u']' + (grid()->hasPendingText() ? u"*"_s : QString());
}

void tst_Editing::keys_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("column");
    QTest::addColumn<QChar>("state");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("beeps");

    // The common fixture: three rows with B current.
    const QString abc = u"A [B] C"_s;
    const QStringList none;
    // By default a row expects no open editor, no box messages and no beeps.
    auto row = [&](const char *name, const QString &rows, const char *script, const char *picture, int column,
                   char state, const char *editor = "", const QStringList &messages = {}, int beeps = 0) {
        QTest::newRow(name) << rows << QString::fromUtf8(script) << QString::fromUtf8(picture) << column
                            << QChar::fromLatin1(state) << QString::fromUtf8(editor) << messages << beeps;
    };
    // The dataset's own error texts, seen through the box answerer.
    const QStringList closed{u"cdsTovmar: Cannot perform this operation on a closed dataset."_s};
    const QStringList empty{u"cdsTovmar: Cannot perform this operation on an empty dataset."_s};

    // "+" and "-".
    row("- on the last row", u"A B [C]"_s, "-", "A [B]", 0, 'b');
    // Removing B leaves C current; removing C then leaves D.
    row("- twice in the middle", u"A [B] C D"_s, "- -", "A [D]", 0, 'b');
    // Removing the last row moves to the one before: C, then B, leave A.
    row("- twice at the end", u"A B [C]"_s, "- -", "[A]", 0, 'b');
    // The second "-" finds the table empty, so only the message and an empty picture remain.
    row("- on the only row and again", u"[A]"_s, "- -", "", 0, 'b', "", empty);
    // With the focus on the button after "+", "-" removes the new row and B is current again.
    row("+ then -", abc, "+ -", "A [B] C", 0, 'b');
    row("values typed into a new row then -", abc, "+ grid 'N -", "A [B] C", 0, 'b');
    // The click on "-" takes the focus from the grid, which drops the untouched new row; "-" then
    // removes B.
    row("untouched new row, leaving the grid, -", abc, "+ grid -", "A [C]", 0, 'b');
    row("Insert key, then -", abc, "Ins -", "A [C]", 0, 'b');
    row("+, a click into the new row, -", abc, "+ click:1,0 -", "A [C]", 0, 'b');
    // A second "+" on an untouched new row still leaves just one new row.
    row("+ twice", abc, "+ +", "A [*] B C", 0, 'i');
    row("+ after typing stores the typed row", abc, "+ grid 'N +", "A [*] N B C", 0, 'i');
    row("+ on an empty open table", u""_s, "+", "[*]", 0, 'i');
    // The report's move stores the new row, leaving browse state.
    row("+ on an empty table, stored", u""_s, "+ grid 'N first", "[N]", 0, 'b');
    row("+ before the first Gerar", u"closed"_s, "+", "closed", 0, 'x', "", closed);
    row("- before the first Gerar", u"closed"_s, "-", "closed", 0, 'x', "", closed);

    // Up and Down.
    row("Down on a changed last row stores it and appends", u"A B [C]"_s, "'X Down", "A B X [*]", 0, 'i');
    row("Down on the untouched appended row does nothing", u"A B [C]"_s, "'X Down Down", "A B X [*]", 0, 'i');
    // Up from an untouched appended row removes it without storing anything.
    row("Up from the untouched appended row only removes it", u"A B [C]"_s, "Down Up", "A B [C]", 0, 'b');
    row("Down on an unchanged last row appends", u"A B [C]"_s, "Down", "A B C [*]", 0, 'i');
    row("Down from an untouched new row in the middle", abc, "Ins Down", "A [B] C", 0, 'b');
    row("Up from an untouched new row in the middle", abc, "Ins Up", "[A] B C", 0, 'b');
    row("Down in an empty table starts a row", u""_s, "Down", "[*]", 0, 'i');
    row("Down moves and stores", abc, "'Q Down", "A Q [C]", 0, 'b');
    row("Up on the first row stores but stays", u"[A] B"_s, "'Q Up", "[Q] B", 0, 'b');
    // Typing then erasing counts as a change, so the row is stored with an empty name.
    row("a new row typed then erased is stored empty", abc, "Ins 'N Bksp Up", "[A] _ B C", 0, 'b');

    // Tab, columns, pages, table ends.
    row("Tab to the next cell", abc, "Tab Tab", "A [B] C", 2, 'b');
    row("Tab past the last column goes down", abc, "End Tab", "A B [C]", 0, 'b');
    row("Tab past the end appends", u"A B [C]"_s, "End Tab", "A B C [*]", 0, 'i');
    // The text is written into B's field, but the row stays in edit state.
    row("Tab writes the pending text", abc, "'Q Tab", "A [Q] C", 1, 'e');
    // Column 6 is the last one, as End reaches it in the next rows.
    row("Shift+Tab before the first column goes up", abc, "BTab", "[A] B C", 6, 'b');
    row("Shift+Tab on the first cell of the table", u"[A] B"_s, "BTab", "[A] B", 0, 'b');
    // Left at column 0 and Right at column 6 stay where they are.
    row("Left and Right stop at the ends", abc, "Left Right Right End Right", "A [B] C", 6, 'b');
    row("Home and Ctrl+Left", abc, "End Home Right C-Right C-Left", "A [B] C", 0, 'b');
    row("PgDn never appends", abc, "PgDn PgDn", "A B [C]", 0, 'b');
    row("PgUp", abc, "PgUp", "[A] B C", 0, 'b');
    row("Ctrl+End and Ctrl+Home", abc, "C-End", "A B [C]", 0, 'b');
    row("Ctrl+Home", abc, "C-Home", "[A] B C", 0, 'b');
    // All three rows are in sight, so Ctrl+Down reaches the last.
    row("Ctrl+Down and Ctrl+Up: the visible rows", abc, "C-Down", "A B [C]", 0, 'b');
    row("Ctrl+Up", abc, "C-Up", "[A] B C", 0, 'b');

    // Insert and delete keys.
    row("Insert", abc, "Ins", "A [*] B C", 0, 'i');
    row("Shift+Insert with the editor closed", abc, "S-Ins", "A [*] B C", 0, 'i');
    row("Insert stores a typed row first", abc, "'Q Ins", "A [*] Q C", 0, 'i');
    row("Ctrl+Delete answered OK", abc, "=OK C-Del", "A [C]", 0, 'b');
    row("Ctrl+Delete answered Cancel", abc, "=Cancel C-Del", "A [B] C", 0, 'b');
    row("Ctrl+Delete answered Esc", abc, "=Esc C-Del", "A [B] C", 0, 'b');
    // Deleting a new row cancels the insert; B, where it was inserted, is current again.
    row("Ctrl+Delete on a new row drops it", abc, "Ins 'N =OK C-Del", "A [B] C", 0, 'b');
    // No confirmation is asked and no message comes on an empty table.
    row("Ctrl+Delete on an empty table", u""_s, "C-Del", "", 0, 'b');
    row("Delete with the editor closed", abc, "Del", "A [B] C", 0, 'b');

    // The editor.
    row("F2 opens with the text selected", abc, "F2", "A [B] C", 0, 'b', "[B]");
    row("typing replaces the text and edits the row", abc, "'Q", "A [B] C", 0, 'e', "[Q]*");
    // The first F2 opens with the text selected, the second puts the caret after it.
    row("F2 twice puts the caret at the end", abc, "F2 F2 'x", "A [B] C", 0, 'e', "[Bx]*");
    row("Enter opens the editor", abc, "Enter", "A [B] C", 0, 'b', "[B]");
    row("Enter writes without storing", abc, "'Q Enter", "A [Q] C", 0, 'e');
    row("a click on the current cell opens the editor", abc, "click:1,0", "A [B] C", 0, 'b', "[B]");
    row("a click on another cell of the row writes", abc, "'Q click:1,2", "A [Q] C", 2, 'e');
    row("a click on another row writes and stores", abc, "'Q click:2,1", "A Q [C]", 1, 'b');
    row("a click below an untouched new row", abc, "Ins click:3,0", "A B [C]", 0, 'b');
    // Column 1 of B is empty; Left and Right move the caret inside the editor instead of changing
    // cells.
    row("Left and Right move the caret in the editor", abc, "Right F2 Left Right", "A [B] C", 1, 'b', "[]");
    row("Delete edits the open editor", abc, "F2 Home Del", "A [B] C", 0, 'e', "[]*");
    // The first Esc drops only R; Q, already written, keeps the row in edit state.
    row("Esc drops the pending text only", abc, "'Q Enter 'R Esc", "A [Q] C", 0, 'e');
    // With nothing pending, Esc cancels the row and B returns.
    row("Esc without pending text cancels the row", abc, "'Q Enter Esc", "A [B] C", 0, 'b');
    row("Esc twice after typing", abc, "'Q Esc Esc", "A [B] C", 0, 'b');
    row("Esc on a new row with values", abc, "Ins 'N Enter Esc", "A [B] C", 0, 'b');
    row("typing in an empty table starts a row", u""_s, "'N", "[*]", 0, 'i', "[N]*");
    // On a closed table typing beeps instead of raising a box.
    row("typing before the first Gerar", u"closed"_s, "'A", "closed", 0, 'x', "", none, 1);

    // Leaving the grid.
    row("leaving drops an untouched new row", abc, "Ins leave", "A [B] C", 0, 'b');
    row("leaving writes the pending text", abc, "Ins 'N leave", "A [N] B C", 0, 'i');
    row("leaving and the report's move store it", abc, "'Q leave first", "[A] Q C", 0, 'b');

    // Limits of the cells.
    const QString fifty(50, u'p');
    // S-Ins pastes the 60 characters and the editor keeps 50.
    row("a 60-character paste keeps 50", abc, "paste:60 F2 S-Ins Enter", qPrintable(u"A ["_s + fifty + u"] C"_s), 0,
        'e');
    row("typing stops at the field's size", abc, qPrintable(u"'"_s + QString(55, u'q') + u" Enter"_s),
        qPrintable(u"A ["_s + QString(50, u'q') + u"] C"_s), 0, 'e');
    // "-1,5e2" is read as -1.5 × 10², stored as -150.
    row("an amount takes digits, signs, E and the comma", abc, "col3 '-1,5e2 Enter", "A [B:-150] C", 3, 'e');
    // The full stop is refused at the key, so the row stays in browse state.
    row("a full stop in an amount beeps", abc, "col3 '.", "A [B] C", 3, 'b', "", none, 1);
    // The letter beeps but the digit before it stays, stored as 1.
    row("a letter in an open amount editor beeps", abc, "col3 '1x Enter", "A [B:1] C", 3, 'e', "", none, 1);
    row("more than two decimals are kept", abc, "col3 '1234,5678 Enter", "A [B:1234.5678] C", 3, 'e');
    row("an amount erased is empty", u"A [B:10] C"_s, "col3 F2 Bksp Enter", "A [B] C", 3, 'e');
    row("a pasted amount is not filtered", abc, "paste:3 col3 F2 S-Ins Enter", "A [B] C", 3, 'e', "[ppp]*",
        {u"'ppp' is not a valid floating point value for field 'ALUGUEL'"_s});
    // The display text of 1000 is "1.000,00"; appending 5 gives "1.000,005", which the field
    // refuses, so the editor stays open with it.
    row("1.000,00 changed in place is refused", u"A [B:1000] C"_s, "col3 F2 F2 '5 Enter", "A [B:1000] C", 3, 'e',
        "[1.000,005]*", {u"'1.000,005' is not a valid floating point value for field 'ALUGUEL'"_s});
    // Esc drops the refused text, and the plain "2000" is then accepted.
    row("the refused amount retyped is accepted", u"A [B:1000] C"_s, "col3 F2 F2 '5 Enter Esc '2000 Enter",
        "A [B:2000] C", 3, 'e', "", {u"'1.000,005' is not a valid floating point value for field 'ALUGUEL'"_s});
    // Down and Up each try to write the text and each raise the message, so it appears twice and
    // the row does not move.
    row("a refused amount stops the move to another row", u"A [B] C"_s, "col3 '1e5e Down Up", "A [B] C", 3, 'e',
        "[1e5e]*",
        {u"'1e5e' is not a valid floating point value for field 'ALUGUEL'"_s,
         u"'1e5e' is not a valid floating point value for field 'ALUGUEL'"_s});
    // 1e309 is beyond the largest double, about 1.8e308.
    row("an amount beyond a double", abc, "col3 '1e309 Enter", "A [B] C", 3, 'e', "[1e309]*",
        {u"Floating point overflow."_s});
}

void tst_Editing::keys()
{
    QFETCH(QString, rows);
    QFETCH(QString, script);
    QFETCH(QString, picture);
    QFETCH(int, column);
    QFETCH(QChar, state);
    QFETCH(QString, editor);
    QFETCH(QStringList, messages);
    QFETCH(int, beeps);

    // Checks the grid model's consistency throughout the test and fails through QtTest.
    QAbstractItemModelTester tester(grid()->gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    load(rows);
    run(script);
    QCOMPARE(this->picture(), picture);
    QCOMPARE(grid()->currentIndex().column(), column);
    QCOMPARE(this->state(), state);
    QCOMPARE(this->editor(), editor);
    QCOMPARE(m_messages, messages);
    QCOMPARE(m_beeps, beeps);
    // The grid stands on the dataset's row, whatever happened.
    QCOMPARE(grid()->currentIndex().row(), std::max(cds()->Active() ? cds()->currentRow() : 0, 0));
}

void tst_Editing::confirmationBox()
{
    load(u"A [B] C"_s);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    // Stops the shared answerer so this test can read the box before closing it.
    m_boxes.stop();
    // Looks until the box is up; if it never comes, the run ends without it and nothing is seen.
    QTimer waitForBox;
    connect(&waitForBox, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        waitForBox.stop();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(u'&');
        // Only the remove call strips the "&" that marks a shortcut letter.
        defaultButton = box->defaultButton()->text().remove(u'&');
        // Closing the box counts as Cancel.
        box->close();
    });
    waitForBox.start(5);
    // The key press returns only after the box's modal loop ends, so the values above are set by
    // then.
    run(u"C-Del"_s);
    m_boxes.start(5);
    QCOMPARE(title, u"Confirm"_s);
    QCOMPARE(text, u"Delete record?"_s);
    QCOMPARE(icon, QMessageBox::Question);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{u"Cancel"_s, u"OK"_s}));
    QCOMPARE(defaultButton, u"OK"_s);
    QCOMPARE(picture(), u"A [B] C"_s);
}

void tst_Editing::refusedAmountKeepsFocusAndStopsTheClick()
{
    load(u"A [B] C"_s);
    int clicks = 0;
    connect(frmTovmar->btnAdd, &QPushButton::clicked, this, [&] { ++clicks; });
    // The click on "+" takes the focus from the editor; the refused text keeps the focus there and
    // the click never counts.
    run(u"col3 '1,2,3 +"_s);
    QCOMPARE(m_messages, QStringList{u"'1,2,3' is not a valid floating point value for field 'ALUGUEL'"_s});
    QCOMPARE(clicks, 0);
    QCOMPARE(picture(), u"A [B] C"_s);
    QCOMPARE(state(), u'e');
    QVERIFY(QTest::qWaitForWindowActive(frmTovmar));
    QCOMPARE(QApplication::focusWidget(), grid()->InplaceEditor());
    QCOMPARE(editor(), u"[1,2,3]*"_s);
    // A later click goes through once the text is right.
    run(u"Bksp Bksp +"_s);
    QCOMPARE(clicks, 1);
    QCOMPARE(picture(), u"A [*] B:1.2 C"_s);
    QCOMPARE(m_messages.size(), 1);
}

void tst_Editing::editorOpensWithTheDisplayText()
{
    // B's rent is stored as 1234567.891, yet the editor opens with the two-decimal display text.
    load(u"A [B:1234567,891] C:-0,5"_s);
    run(u"col3 F2"_s);
    QCOMPARE(editor(), u"[1.234.567,89]"_s);
    QCOMPARE(grid()->InplaceEditor()->selectedText(), u"1.234.567,89"_s);
    // The editor lies over the current cell, amounts to the right.
    const QRect cell = grid()->visualRect(grid()->currentIndex());
    QCOMPARE(grid()->InplaceEditor()->geometry(), cell);
    QVERIFY(grid()->InplaceEditor()->alignment() & Qt::AlignRight);
    // 32767 is QLineEdit's default length, so the amount editor sets no limit of its own.
    QCOMPARE(grid()->InplaceEditor()->maxLength(), 32767);
    run(u"Esc Down F2"_s);
    QCOMPARE(editor(), u"[-0,50]"_s);
    run(u"Esc col1 F2"_s);
    // Column 1's editor takes up to 90 characters.
    QCOMPARE(grid()->InplaceEditor()->maxLength(), 90);
    QVERIFY(grid()->InplaceEditor()->alignment() & Qt::AlignLeft);
}

void tst_Editing::pagesAndVisibleRows()
{
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names << QString::number(i);
    load(names.join(u' '));
    QHeaderView *rowsHeader = grid()->verticalHeader();
    // Whole rows that fit in the viewport: e.g. 300 px at 20 px a row gives 15.
    const int page = grid()->viewport()->height() / rowsHeader->defaultSectionSize();
    QVERIFY(page > 3 && page < 100);

    run(u"PgDn"_s);
    // PgDn from row 0 moves by one page, onto row `page`.
    QCOMPARE(cds()->currentRow(), page);
    run(u"C-Up"_s);
    // Ctrl+Up goes to the first visible row.
    const int top = grid()->rowAt(0);
    QCOMPARE(cds()->currentRow(), top);
    run(u"C-Down"_s);
    const int bottom = cds()->currentRow();
    QVERIFY(bottom > top);
    // The last row seen whole.
    QVERIFY(grid()->rowViewportPosition(bottom) + grid()->rowHeight(bottom) <= grid()->viewport()->height());
    QVERIFY(grid()->rowViewportPosition(bottom + 1) + grid()->rowHeight(bottom + 1) > grid()->viewport()->height());
    // Neither PgDn at the last row appends.
    run(u"C-End PgDn PgDn"_s);
    QCOMPARE(cds()->currentRow(), 99);
    QCOMPARE(cds()->rowCount(), 100);
    QCOMPARE(state(), u'b');
    run(u"PgUp"_s);
    QCOMPARE(cds()->currentRow(), 99 - page);
    run(u"C-Home PgUp"_s);
    QCOMPARE(cds()->currentRow(), 0);
}

void tst_Editing::scrollBarMovesTheCurrentRow()
{
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names << QString::number(i);
    load(names.join(u' '));
    QScrollBar *bar = grid()->verticalScrollBar();
    // One scroll-bar step moves the current row by one.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(cds()->currentRow(), 1);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(cds()->currentRow(), 99);
    // Never appends.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(cds()->currentRow(), 99);
    QCOMPARE(cds()->rowCount(), 100);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QVERIFY(cds()->currentRow() < 99);
    // Dragging the rows away takes the current row along, on a row in sight.
    bar->setSliderPosition(0);
    const int height = grid()->viewport()->height();
    // rowAt on the bottom pixel may give a row cut off by the edge; then the one above is the last
    // seen whole.
    int lastWhole = grid()->rowAt(height - 1);
    if (grid()->rowViewportPosition(lastWhole) + grid()->rowHeight(lastWhole) > height)
        --lastWhole;
    // Scrolling to the top pulls the current row from the end onto the last row in sight.
    QCOMPARE(cds()->currentRow(), lastWhole);
    QCOMPARE(grid()->currentIndex().row(), cds()->currentRow());
    QCOMPARE(state(), u'b');
}

void tst_Editing::indicatorFollowsTheState()
{
    load(u"A [B] C"_s);
    const TDBGridModel *model = grid()->gridModel();
    // The indicator each row shows in the vertical header.
    auto mark = [&](int row) { return model->headerData(row, Qt::Vertical, TDBGridModel::IndicatorRole).toInt(); };
    QCOMPARE(mark(1), int(TDBGridModel::BrowseIndicator));
    run(u"'Q"_s);
    QCOMPARE(mark(1), int(TDBGridModel::EditIndicator));
    // The first Esc drops the pending Q, the second cancels the edit; Ins then puts a new row at
    // 1, moving B to row 2.
    run(u"Esc Esc Ins"_s);
    QCOMPARE(mark(1), int(TDBGridModel::InsertIndicator));
    QCOMPARE(mark(2), int(TDBGridModel::NoIndicator));
    // Up drops the untouched new row and moves to A.
    run(u"Up"_s);
    QCOMPARE(mark(0), int(TDBGridModel::BrowseIndicator));
}

void tst_Editing::reportWalkStoresTheEditedRow()
{
    // What "Imprimir" relies on: the click takes the focus, which writes the text; the walk's
    // first move stores the row; an untouched new row is gone before the walk.
    load(u"A [B:5] C"_s);
    // Leaving writes 7 into the field, but the row stays in edit state until a move stores it.
    run(u"col3 '7 leave"_s);
    QCOMPARE(state(), u'e');
    cds()->First();
    QCOMPARE(picture(), u"[A] B:7 C"_s);
    // The untouched new row is dropped by the First call before the picture is taken.
    run(u"grid Ins"_s);
    cds()->First();
    QCOMPARE(picture(), u"[A] B:7 C"_s);
    QStringList walked;
    for (cds()->First(); !cds()->Eof(); cds()->Next())
        walked << dmdCadastro->cdsTovmarPROPRIETARIO->AsString();
    QCOMPARE(walked, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    // After a complete walk the last row is current: "+" goes before it, "-" removes it.
    run(u"+"_s);
    QCOMPARE(picture(), u"A B:7 [*] C"_s);
    // The first "-" removes the new row and the second removes C.
    run(u"- -"_s);
    QCOMPARE(picture(), u"A [B:7]"_s);
}

void tst_Editing::anotherWindowIsNotLeaving()
{
    load(u"A [B] C"_s);
    run(u"Ins"_s);
    // Another window taking the activation does not count as leaving the grid: the new row stays.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(picture(), u"A [*] B C"_s);
    other.close();
    frmTovmar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmTovmar));
    run(u"'N"_s);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The pending text stays pending while the other window is active.
    QCOMPARE(editor(), u"[N]*"_s);
    QCOMPARE(state(), u'i');
}

void tst_Editing::gerarDropsEveryEdit()
{
    using namespace testsupport;
    // An embedded database in dialect 1, dropped when the test ends.
    ThrowawayDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    auto contract = [](const char *name, double aluguel) {
        ReportRow r;
        r.date = QDate(2026, 11, 10);
        r.proprietario = QString::fromUtf8(name);
        r.aluguel = aluguel;
        r.situacao = u"ATIVADO"_s;
        return r;
    };
    QVERIFY2(db.runScript(reportSchemaScript()
                          + reportRowsScript({contract("Ana", 1500), contract("Bia", 2000.5), contract("Caio", 800)})),
             qPrintable(db.errorString()));
    // The module is replaced with one reading the throwaway database; the window's data source is
    // then pointed at the new module's dataset by path.
    delete dmdCadastro;
    TovmarSettings settings;
    settings.database = db.database();
    dmdCadastro = new TdmdCadastro(nullptr, settings);
    frmTovmar->dsTovmar->setDataSetPath(u"dmdCadastro.cdsTovmar"_s);
    QCOMPARE(frmTovmar->dsTovmar->DataSet(), dmdCadastro->cdsTovmar);
    frmConfig = new TfrmConfig;
    // The window's clock is fixed, so Gerar does not depend on today's date.
    frmTovmar->setClock([] { return QDate(2026, 12, 14); });
    load(u"closed"_s);

    // Gerar opens the table with the three contracts, in insert order, and raises no box.
    QTest::mouseClick(frmTovmar->btnGerar, Qt::LeftButton);
    QCOMPARE(m_messages, QStringList());
    QCOMPARE(picture(), u"[Ana:1500] Bia:2000.5 Caio:800"_s);

    // Correct a rent, add a row, remove one: all in the grid only.
    grid()->setFocus(Qt::MouseFocusReason);
    // Bia becomes 2100; Down to Caio stores it; Ins puts Davi before Caio; Down stores Davi;
    // Ctrl+Delete on Caio leaves Davi current.
    run(u"Down col3 '2100 Enter Down Ins col0 'Davi Down =OK C-Del"_s);
    QCOMPARE(picture(), u"Ana:1500 Bia:2100 [Davi]"_s);
    // Leaves a pending edit of Davi's name open when Gerar is clicked.
    run(u"'Carlos"_s);
    QTest::mouseClick(frmTovmar->btnGerar, Qt::LeftButton);
    QCOMPARE(m_messages, QStringList());
    // Gerar reloads the stored contracts, dropping every grid change and the open editor.
    QCOMPARE(picture(), u"[Ana:1500] Bia:2000.5 Caio:800"_s);
    QCOMPARE(state(), u'b');
    QVERIFY(!grid()->EditorMode());
    // None of the grid's changes reached the database.
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM CONTRATOS_TESTE"_s), 3);
}

int main(int argc, char **argv)
{
    // Fixes the DPI so row heights and page sizes do not depend on the screen.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    // Keep the user's own settings out of reach.
    QTemporaryDir config;
    // Set before TApplication exists, so nothing in the run reads the user's configuration folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TApplication app(argc, argv);
    tst_Editing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editing.moc"
