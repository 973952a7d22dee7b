#include "dbgrid.h"

#include "application.h"
#include "datasource.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The indicator column: the current row's mark, drawn over an ordinary header section.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
    }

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

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TDBGridModel(this))
{
    setVerticalHeader(new IndicatorHeader(this));
    setModel(m_model);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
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

    // The current cell is marked only while the grid has the focus: without it, the grid is drawn
    // with the inactive colours, whose highlight is the cells' own background.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    connect(m_model, &TDBGridModel::columnsChanged, this, &TDBGrid::applyLayout);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (!m_layingOut && column >= 0 && size_t(column) < m_userSized.size())
            m_userSized[size_t(column)] = true;
    });
    connect(m_model, &TDBGridModel::currentRowChanged, this, &TDBGrid::followDataSet);
    applyLayout();
}

TDBGrid::~TDBGrid() = default;

TDataSource *TDBGrid::DataSource() const
{
    return m_model->dataSource();
}

void TDBGrid::setDataSource(TDataSource *dataSource)
{
    m_model->setDataSource(dataSource);
}

void TDBGrid::setColumns(std::vector<TDBGridColumn> columns)
{
    m_userSized.assign(columns.size(), false);
    m_model->setColumns(std::move(columns));
}

const std::vector<TDBGridColumn> &TDBGrid::Columns() const
{
    return m_model->columns();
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
    m_layingOut = true;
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
    m_layingOut = false;
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyLayout();
}

void TDBGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QTableView::initViewItemOption(option);
    if (!hasFocus())
        option->state &= ~QStyle::State_Active;
}

void TDBGrid::followDataSet(int row)
{
    if (m_model->columnCount() == 0)
        return;
    m_following = true;
    const int column = std::clamp(currentIndex().column(), 0, m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(std::max(row, 0), column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    TDataSet *ds = m_model->dataSet();
    if (!ds || !ds->Active() || !m_model->isDataRow(current.row()) || current.row() == ds->currentRow())
        return;
    HandleExceptions(this, [&] { ds->MoveTo(current.row()); });
    // Where the dataset did not follow (the row it stood on could not be left), the grid goes
    // back to the dataset's row.
    if (ds->currentRow() != current.row())
        followDataSet(ds->currentRow());
}
