#include "platform/forms/dbgrid.h"

#include "platform/forms/application.h"
#include "platform/forms/datasource.h"
#include "platform/forms/inplaceedit.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The indicator column: the current row's mark, drawn over an ordinary header section.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
    }

    // The indicator column has a fixed width; measuring every row's title for a size hint would
    // cost time in proportion to the rows on every insert and delete.
    QSize sizeHint() const override { return {TDBGrid::IndicatorWidth + TDBGrid::GridLineWidth, defaultSectionSize()}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        const int mark = model()->headerData(logicalIndex, Qt::Vertical, TDBGridModel::IndicatorRole).toInt();
        if (mark == TDBGridModel::NoIndicator)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QColor ink = palette().color(QPalette::WindowText);
        painter->setPen(ink);
        painter->setBrush(ink);
        const QPoint c = rect.center();
        switch (mark) {
        case TDBGridModel::BrowseIndicator: {
            // A small arrow pointing at the row.
            const QPoint points[3] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
            painter->drawPolygon(points, 3);
            break;
        }
        case TDBGridModel::EditIndicator:
            // An I-beam: the row's text is being changed.
            painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
            painter->drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
            painter->drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
            break;
        case TDBGridModel::InsertIndicator:
            // An asterisk: a new row.
            painter->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
            painter->drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
            painter->drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
            break;
        default:
            break;
        }
        painter->restore();
    }
};

} // namespace


// The grid's own link to the data source. It hears the dataset after the model has (it is added
// after the model), and the dataset asks it for the editor's pending text before a row is stored.
class TDBGrid::EditLink : public TDataLink
{
public:
    explicit EditLink(TDBGrid *grid)
        : m_grid(grid)
    {
    }
    void dataEvent(const TDataChange &change) override { m_grid->dataSetChanged(change); }
    void updateData() override { m_grid->updateData(); }

private:
    TDBGrid *m_grid;
};

// Marks what the grid is in the middle of until the scope ends, however it ends; an activity it
// interrupted goes on afterwards.
class TDBGrid::ActivityScope
{
public:
    ActivityScope(TDBGrid *grid, Activity activity)
        : m_grid(grid)
        , m_outer(std::exchange(grid->m_activity, activity))
    {
    }
    ~ActivityScope() { m_grid->m_activity = m_outer; }
    ActivityScope(const ActivityScope &) = delete;
    ActivityScope &operator=(const ActivityScope &) = delete;

private:
    TDBGrid *m_grid;
    Activity m_outer;
};

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TDBGridModel(this))
    , m_link(std::make_unique<EditLink>(this))
{
    setVerticalHeader(new IndicatorHeader(this));
    setModel(m_model);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // The grid opens its own editor; the view's editing machinery stays out of it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionsClickable(false);

    m_editor = new TInplaceEdit(this, viewport());
    connect(m_editor, &QLineEdit::textEdited, this, [this] { HandleExceptions(this, [this] { editorTextEdited(); }); });

    connect(m_model, &TDBGridModel::columnsChanged, this, &TDBGrid::applyLayout);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (m_activity != Activity::LayingOut && column >= 0 && size_t(column) < m_userSized.size())
            m_userSized[size_t(column)] = true;
        placeEditor();
    });
    connect(m_model, &TDBGridModel::currentRowChanged, this, &TDBGrid::followDataSet);
    m_catchUp.setSingleShot(true);
    m_catchUp.setInterval(CatchUpInterval);
    connect(&m_catchUp, &QTimer::timeout, this, [this] {
        m_model->catchUpMarker();
        followDataSet(m_model->currentRow());
    });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TDBGrid::scrollBarAction);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] {
        if (!m_userScroll)
            return;
        m_userScroll = false;
        keepCurrentRowVisible();
    });
    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusMoved);
    applyLayout();
}

TDBGrid::~TDBGrid()
{
    // The editor goes first and on its own: while the base classes tear the children down, a
    // focus notice must not reach a grid that is half gone.
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, &TDBGrid::focusMoved);
    stopSwallowing();
    setEditorState(EditorState::Closed);
    delete m_editor;
    m_editor = nullptr;
    if (TDataSource *source = m_model->dataSource())
        source->removeClient(m_link.get());
}

TDataSource *TDBGrid::DataSource() const
{
    return m_model->dataSource();
}

void TDBGrid::setDataSource(TDataSource *dataSource)
{
    TDataSource *old = m_model->dataSource();
    if (old == dataSource)
        return;
    if (old)
        old->removeClient(m_link.get());
    hideEditor();
    m_model->setDataSource(dataSource);
    if (dataSource)
        dataSource->addClient(m_link.get());
}

void TDBGrid::setColumns(std::vector<TDBGridColumn> columns)
{
    hideEditor();
    m_userSized.assign(columns.size(), false);
    m_model->setColumns(std::move(columns));
}

const std::vector<TDBGridColumn> &TDBGrid::Columns() const
{
    return m_model->columns();
}

TDataSet *TDBGrid::dataSet() const
{
    return m_model->dataSet();
}

bool TDBGrid::active() const
{
    const TDataSet *ds = dataSet();
    return ds && ds->Active();
}

TField *TDBGrid::currentField() const
{
    return m_model->columnField(currentIndex().column());
}

QFont TDBGrid::titleFont(int column) const
{
    const auto &columns = m_model->columns();
    if (column >= 0 && size_t(column) < columns.size() && columns[size_t(column)].titleFont)
        return columns[size_t(column)].titleFont->resolve(horizontalHeader()->font());
    return horizontalHeader()->font();
}

int TDBGrid::columnDisplayWidth(int column) const
{
    const auto &columns = m_model->columns();
    if (column < 0 || size_t(column) >= columns.size())
        return 0;
    const TDBGridColumn &c = columns[size_t(column)];
    if (c.width >= 0)
        return c.width;
    const TField *field = m_model->columnField(column);
    if (!field)
        return 64;
    const int cells = field->DisplayWidth() * QFontMetrics(font()).horizontalAdvance(u'0') + 4;
    const QString title = c.title.isEmpty() ? c.fieldName : c.title;
    const int titleWidth = QFontMetrics(titleFont(column)).horizontalAdvance(title) + 4;
    return std::max(cells, titleWidth);
}

int TDBGrid::defaultRowHeight() const
{
    return QFontMetrics(font()).height() + 3;
}

int TDBGrid::titleRowHeight() const
{
    int height = QFontMetrics(horizontalHeader()->font()).height();
    for (int i = 0; i < m_model->columnCount(); ++i)
        height = std::max(height, QFontMetrics(titleFont(i)).height());
    return height + 3;
}

void TDBGrid::applyLayout()
{
    {
        const ActivityScope scope(this, Activity::LayingOut);
        m_userSized.resize(size_t(m_model->columnCount()), false);
        for (int i = 0; i < m_model->columnCount(); ++i) {
            if (!m_userSized[size_t(i)])
                setColumnWidth(i, columnDisplayWidth(i) + GridLineWidth);
        }
        QHeaderView *rows = verticalHeader();
        rows->setMinimumSectionSize(0);
        rows->setDefaultSectionSize(defaultRowHeight() + GridLineWidth);
        rows->setFixedWidth(IndicatorWidth + GridLineWidth);
        horizontalHeader()->setFixedHeight(titleRowHeight() + GridLineWidth);
    }
    placeEditor();
}

bool TDBGrid::event(QEvent *event)
{
    // An item view, its headers too, redraws everything when its window gains or loses the
    // activation. Without the focus the grid looks the same either way, and a dialog opening over
    // it would otherwise wait, in the turn of its own first paint, for the grid to be redrawn and
    // sent to the display. Its parts are not told either: they look the same in both states.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const QWidget *focus = window()->focusWidget();
        if (focus != this && focus != m_editor)
            return true;
    }
    return QTableView::event(event);
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_editor->setFont(font());
        applyLayout();
    }
}

void TDBGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QTableView::initViewItemOption(option);
    // The current cell is marked only while the grid has the focus: without it, the cells are
    // drawn with the inactive colours, whose highlight is the cells' own background. Set on the
    // cells' colours, not on the grid's palette: a palette whose inactive colours differ makes
    // the whole grid redraw whenever its window gains or loses the activation.
    QPalette &colours = option->palette;
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
    if (!hasFocus() && !(m_editor && m_editor->hasFocus()))
        option->state &= ~QStyle::State_Active;
}

void TDBGrid::followDataSet(int row)
{
    // A report walking the rows on its worker relays every move it makes, and following each one
    // scrolls the view, which asks the window system where the pointer is: a long run froze the
    // window. A relayed move only leaves the grid behind; it catches up at a steady pace with
    // the last row the model heard of, which ends as the walk's last row.
    const TDataSource *source = DataSource();
    if (source && source->relaying()) {
        if (!m_catchUp.isActive())
            m_catchUp.start();
        return;
    }
    m_catchUp.stop();
    if (m_model->columnCount() == 0)
        return;
    const int column = std::clamp(currentIndex().column(), 0, m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(std::clamp(row, 0, m_model->rowCount() - 1), column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The grid's own moves write or drop the editor's text before they change the cell; a cell
    // changed any other way (the rows reset under it) takes the editor with it.
    if (EditorMode() && current != previous)
        hideEditor();
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    placeEditor();
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    placeEditor();
}

// ------------------------------------------------------------------------------------------ keys

bool TDBGrid::isTypedText(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

void TDBGrid::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    if (processKey(event))
        event->accept();
    else
        event->ignore();
}

void TDBGrid::editorKey(QKeyEvent *event)
{
    if (processKey(event))
        event->accept();
    else
        event->ignore();
}

bool TDBGrid::processKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int column = currentIndex().column();
    const int lastColumn = m_model->columnCount() - 1;
    auto run = [this](auto &&action) {
        HandleExceptions(this, action);
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Tab:
        if (ctrl)
            return false;
        return run([&] { tabMove(!shift); });
    case Qt::Key_Backtab:
        if (ctrl)
            return false;
        return run([&] { tabMove(false); });
    case Qt::Key_Left:
        return run([&] { moveToColumn(ctrl ? 0 : column - 1); });
    case Qt::Key_Right:
        return run([&] { moveToColumn(ctrl ? lastColumn : column + 1); });
    case Qt::Key_Home:
        return run([&] {
            if (!ctrl)
                moveToColumn(0);
            else if (active())
                dataSet()->First();
        });
    case Qt::Key_End:
        return run([&] {
            if (!ctrl)
                moveToColumn(lastColumn);
            else if (active())
                dataSet()->Last();
        });
    case Qt::Key_Up:
        return run([&] { ctrl ? moveToRow(firstVisibleRow()) : moveUp(); });
    case Qt::Key_Down:
        return run([&] { ctrl ? moveToRow(lastVisibleRow()) : moveDown(); });
    case Qt::Key_PageUp:
        return run([&] { ctrl ? (void)moveToRow(firstVisibleRow()) : moveByPage(-1); });
    case Qt::Key_PageDown:
        return run([&] { ctrl ? (void)moveToRow(lastVisibleRow()) : moveByPage(1); });
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return run([&] { enterKey(); });
    case Qt::Key_Escape:
        return run([&] { escapeKey(); });
    case Qt::Key_F2:
        return run([&] {
            if (EditorMode()) {
                m_editor->deselect();
                m_editor->end(false);
            } else if (canShowEditor()) {
                showEditor();
            }
        });
    case Qt::Key_Insert:
        if (ctrl)
            return false;
        return run([&] { insertRow(); });
    case Qt::Key_Delete:
        // With the editor closed a plain Delete does nothing; Ctrl+Delete removes the row.
        return run([&] {
            if (ctrl)
                deleteRow();
        });
    default:
        break;
    }
    if (isTypedText(event))
        return run([&] { typeCharacter(event); });
    return false;
}

void TDBGrid::typeCharacter(QKeyEvent *event)
{
    const TDataSource *source = DataSource();
    if (!canShowEditor() || (!source->AutoEdit() && dataSet()->State() == TDataSetState::dsBrowse)) {
        beep();
        return;
    }
    const auto *amount = qobject_cast<const TFloatField *>(currentField());
    if (amount && !amount->acceptsTyped(event->text())) {
        beep();
        return;
    }
    showEditor();
    // The character replaces the editor's text, which opens selected.
    m_editor->typeKey(event);
}

// ---------------------------------------------------------------------------------------- editor

bool TDBGrid::canShowEditor() const
{
    if (!active() || !currentField())
        return false;
    const int row = currentIndex().row();
    const TDataSet *ds = dataSet();
    // The empty row under the titles of an open table without rows stands for the row that
    // typing there starts.
    return m_model->isDataRow(row) ? row == ds->currentRow() : ds->rowCount() == 0;
}

void TDBGrid::showEditor()
{
    if (EditorMode() || !canShowEditor())
        return;
    TField *field = currentField();
    const TDataSet *ds = dataSet();
    // Amounts have no editing format of their own: the editor takes the display text, thousands
    // separators and all.
    m_editorOriginal = ds->currentRow() >= 0 ? ds->rowDisplayText(ds->currentRow(), field) : QString();
    m_editor->setField(field);
    m_editor->setFont(font());
    m_editor->setText(m_editorOriginal);
    m_editor->setReadOnly(!DataSource()->AutoEdit() && ds->State() == TDataSetState::dsBrowse);
    setEditorState(EditorState::Open);
    placeEditor();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
}

void TDBGrid::hideEditor()
{
    if (!EditorMode())
        return;
    setEditorState(EditorState::Closed);
    // Hiding a focused editor would pass the focus on to the next control of the window.
    if (m_editor->hasFocus() || window()->focusWidget() == m_editor)
        setFocus(Qt::OtherFocusReason);
    m_editor->hide();
}

void TDBGrid::setEditorState(EditorState state)
{
    // Opened when closed, typed into when open, written back to open; closing drops what it held.
    Q_ASSERT(state == EditorState::Closed || (state == EditorState::Open && m_editorState != EditorState::Open)
             || (state == EditorState::Pending && m_editorState == EditorState::Open));
    m_editorState = state;
}

void TDBGrid::placeEditor()
{
    if (!EditorMode() || !m_editor)
        return;
    m_editor->setGeometry(visualRect(currentIndex()));
}

void TDBGrid::editorTextEdited()
{
    if (m_editorState != EditorState::Open)
        return;
    TDataSource *source = DataSource();
    TDataSet *ds = dataSet();
    auto revert = [this] {
        const QSignalBlocker quiet(m_editor);
        m_editor->setText(m_editorOriginal);
        m_editor->selectAll();
    };
    if (!source || !ds || !ds->Active()) {
        revert();
        beep();
        return;
    }
    // The first change to the text puts the row into editing (a new row in a table without rows).
    try {
        const ActivityScope scope(this, Activity::StartingEdit);
        source->Edit();
    } catch (...) {
        revert();
        throw;
    }
    if (ds->State() != TDataSetState::dsEdit && ds->State() != TDataSetState::dsInsert) {
        revert();
        beep();
        return;
    }
    setEditorState(EditorState::Pending);
}

void TDBGrid::writePending()
{
    if (m_editorState != EditorState::Pending)
        return;
    TField *field = m_editor->field();
    if (!field) {
        setEditorState(EditorState::Open);
        return;
    }
    // A refused text stays pending, in the open editor, until corrected or dropped with Esc.
    field->setAsString(m_editor->text());
    setEditorState(EditorState::Open);
    m_editorOriginal = m_editor->text();
}

void TDBGrid::updateData()
{
    // Only the GUI thread may look at the editor. A report walking the rows on its worker ends
    // the editing of a row the grid has already let go of: leaving the grid wrote its text.
    if (QThread::currentThread() != thread())
        return;
    writePending();
}

void TDBGrid::dataSetChanged(const TDataChange &change)
{
    if (m_activity == Activity::StartingEdit)
        return;
    const TDataSet *ds = dataSet();
    switch (change.kind) {
    case TDataChange::RowChanged:
        return;
    case TDataChange::StateChanged:
        if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
            return;
        break;
    default:
        break;
    }
    // Stored, dropped, moved, closed: whatever the editor still held has been written or is gone.
    hideEditor();
    // The model has taken the change in already (it hears first), also one relayed from a walk
    // whose dataset is not to be read here.
    followDataSet(m_model->currentRow());
}

// ----------------------------------------------------------------------------------------- moves

bool TDBGrid::untouchedNewRow() const
{
    const TDataSet *ds = dataSet();
    return ds && ds->State() == TDataSetState::dsInsert && !ds->Modified() && !hasPendingText();
}

bool TDBGrid::onLastRow() const
{
    const TDataSet *ds = dataSet();
    return ds && ds->currentRow() >= ds->rowCount() - 1;
}

void TDBGrid::moveToColumn(int column)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || column < 0 || column >= m_model->columnCount() || column == current.column())
        return;
    writePending();
    hideEditor();
    setCurrentIndex(m_model->index(current.row(), column));
}

bool TDBGrid::moveDown()
{
    if (!active())
        return false;
    TDataSet *ds = dataSet();
    if (untouchedNewRow()) {
        // Nothing to go down to from an empty new row at the end; elsewhere the row vanishes and
        // the one that followed it is current again.
        if (onLastRow())
            return false;
        ds->Cancel();
        return true;
    }
    if (onLastRow()) {
        ds->Append();
        return true;
    }
    ds->Next();
    return true;
}

bool TDBGrid::moveUp()
{
    if (!active())
        return false;
    TDataSet *ds = dataSet();
    if (untouchedNewRow() && onLastRow()) {
        // Leaving an empty new row at the end only removes it.
        ds->Cancel();
        return true;
    }
    const int before = ds->currentRow();
    ds->Prior();
    return ds->currentRow() != before;
}

bool TDBGrid::moveToRow(int row)
{
    if (!active() || row < 0)
        return false;
    TDataSet *ds = dataSet();
    const int current = ds->currentRow();
    if (row == current)
        return true;
    // `row` is where the user pointed on screen. An untouched new row that is left vanishes,
    // and the rows below it move up with it.
    const int before = ds->rowCount();
    ds->CheckBrowseMode();
    if (ds->rowCount() < before && row > current)
        --row;
    if (ds->rowCount() == 0)
        return false;
    row = std::clamp(row, 0, ds->rowCount() - 1);
    if (row != ds->currentRow())
        ds->MoveTo(row);
    return ds->currentRow() == row;
}

void TDBGrid::moveByPage(int direction)
{
    if (!active())
        return;
    const TDataSet *ds = dataSet();
    const int current = ds->currentRow();
    // A page never runs past the last row, so it never appends.
    if (current < 0)
        return;
    moveToRow(std::clamp(current + direction * pageRows(), 0, ds->rowCount() - 1));
}

void TDBGrid::tabMove(bool forward)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const int lastColumn = m_model->columnCount() - 1;
    if (forward) {
        if (current.column() < lastColumn)
            moveToColumn(current.column() + 1);
        else if (moveDown())
            setCurrentIndex(m_model->index(currentIndex().row(), 0));
    } else {
        if (current.column() > 0)
            moveToColumn(current.column() - 1);
        else if (moveUp())
            setCurrentIndex(m_model->index(currentIndex().row(), lastColumn));
    }
}

void TDBGrid::enterKey()
{
    if (!EditorMode()) {
        showEditor();
        return;
    }
    // Written, not stored: the row stays in editing until it is left.
    writePending();
    hideEditor();
}

void TDBGrid::escapeKey()
{
    if (hasPendingText()) {
        hideEditor();
        return;
    }
    hideEditor();
    if (active())
        dataSet()->Cancel();
}

void TDBGrid::insertRow()
{
    if (active())
        dataSet()->Insert();
}

void TDBGrid::deleteRow()
{
    if (!active() || dataSet()->rowCount() == 0)
        return;
    QMessageBox box(QMessageBox::Question, u"Confirm"_s, u"Delete record?"_s, QMessageBox::Ok | QMessageBox::Cancel,
                    window());
    box.setObjectName(u"ConfirmBox"_s);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    QPointer<QWidget> focus = QApplication::focusWidget();
    const int answer = box.exec();
    // As after the error box: the user is back where the question found him.
    if (focus) {
        if (!focus->isActiveWindow())
            focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    }
    if (answer != QMessageBox::Ok)
        return;
    // The answer took a while: the rows may have been closed meanwhile.
    if (active() && dataSet()->rowCount() > 0)
        dataSet()->Delete();
}

int TDBGrid::pageRows() const
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
}

int TDBGrid::firstVisibleRow() const
{
    if (m_model->dataRowCount() == 0)
        return -1;
    const int row = rowAt(0);
    return row < 0 ? 0 : std::min(row, m_model->dataRowCount() - 1);
}

int TDBGrid::lastVisibleRow() const
{
    const int rows = m_model->dataRowCount();
    if (rows == 0)
        return -1;
    const int height = viewport()->height();
    int row = rowAt(height - 1);
    if (row < 0)
        return rows - 1;
    // The last row seen whole, unless not even one is.
    if (row > firstVisibleRow() && rowViewportPosition(row) + rowHeight(row) > height)
        --row;
    return std::min(row, rows - 1);
}

void TDBGrid::scrollBarAction(int action)
{
    QScrollBar *bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum:
        // The scroll bar moves the current row, and the rows scroll to keep it in sight.
        bar->setSliderPosition(bar->value());
        HandleExceptions(this, [&] {
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                if (!onLastRow())
                    moveDown();
                break;
            case QAbstractSlider::SliderSingleStepSub:
                moveUp();
                break;
            case QAbstractSlider::SliderPageStepAdd:
                moveByPage(1);
                break;
            case QAbstractSlider::SliderPageStepSub:
                moveByPage(-1);
                break;
            case QAbstractSlider::SliderToMinimum:
                if (active())
                    dataSet()->First();
                break;
            default:
                if (active())
                    dataSet()->Last();
                break;
            }
        });
        scrollTo(currentIndex());
        break;
    case QAbstractSlider::SliderMove:
        m_userScroll = true;
        break;
    default:
        break;
    }
}

void TDBGrid::keepCurrentRowVisible()
{
    if (!active())
        return;
    const int current = dataSet()->currentRow();
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    if (current < 0 || first < 0)
        return;
    const int target = std::clamp(current, first, std::max(first, last));
    if (target == current)
        return;
    HandleExceptions(this, [&] { moveToRow(target); });
}

// ----------------------------------------------------------------------------------------- mouse

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!hasFocus() && !m_editor->hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    HandleExceptions(this, [&] { clickCell(index); });
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    // No drag selection: a single cell is current, and only a click makes another one current.
    event->accept();
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TDBGrid::clickCell(const QModelIndex &index)
{
    const QModelIndex current = currentIndex();
    if (index.row() == current.row()) {
        if (index.column() == current.column())
            showEditor();
        else
            moveToColumn(index.column());
        return;
    }
    if (!m_model->isDataRow(index.row()))
        return;
    if (moveToRow(index.row()))
        setCurrentIndex(m_model->index(currentIndex().row(), index.column()));
}

// ------------------------------------------------------------------------------- leaving the grid

void TDBGrid::focusMoved(QWidget *old, QWidget *now)
{
    // Another program taking over, or a box of our own over the window, is not leaving the grid.
    if (m_activity == Activity::Leaving || !old || !now || now->window() != window())
        return;
    if (old != this && !isAncestorOf(old))
        return;
    if (now == this || isAncestorOf(now))
        return;
    bool refused = false;
    {
        const ActivityScope scope(this, Activity::Leaving);
        HandleExceptions(this, [&] {
            try {
                leaveGrid();
            } catch (...) {
                refused = true;
                // The refused text stays in the editor, and so does the user.
                if (EditorMode())
                    m_editor->setFocus(Qt::OtherFocusReason);
                else
                    setFocus(Qt::OtherFocusReason);
                throw;
            }
        });
    }
    // The click that took the focus away must not go on to do what it was for.
    if (refused)
        swallowPressOn(now);
}

void TDBGrid::leaveGrid()
{
    if (!active()) {
        hideEditor();
        return;
    }
    if (untouchedNewRow()) {
        hideEditor();
        dataSet()->Cancel();
        return;
    }
    // Written, not stored: the row stays in editing.
    writePending();
    hideEditor();
}

void TDBGrid::swallowPressOn(QWidget *target)
{
    stopSwallowing();
    m_swallowTarget = target;
    qApp->installEventFilter(this);
    // Only the press on its way now: once the loop runs again, nothing more is swallowed.
    QTimer::singleShot(0, this, &TDBGrid::stopSwallowing);
}

void TDBGrid::stopSwallowing()
{
    // The target may be gone already; the filter is taken off all the same.
    m_swallowTarget = nullptr;
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (m_swallowTarget && watched->isWidgetType()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == m_swallowTarget || m_swallowTarget->isAncestorOf(widget)) {
            stopSwallowing();
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}
