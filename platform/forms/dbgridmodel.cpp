/*
 * Presents a dataset's rows as a Qt table for a grid, as a client of a data source that feeds it
 * change notices through dataEvent. The model keeps its own count of announced rows: inserts and
 * removals go through shiftRows, changed rows emit dataChanged, and any mismatch with the
 * dataset's own count falls back to a full reset. reset rebuilds everything in order: bindColumns
 * pairs each shown column with a field, then readDataSet takes the row count, current row and
 * state. The current row and dataset state drive the indicator in the vertical header, whose
 * redraws catchUpMarker limits to the rows whose mark changed.
 */
#include "platform/forms/dbgridmodel.h"

#include "platform/forms/datasource.h"

#include <utility>

TDBGridModel::TDBGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

TDBGridModel::~TDBGridModel()
{
    // m_dataSource is a QPointer, so a source destroyed first is null here and is not touched.
    if (m_dataSource)
        m_dataSource->removeClient(this);
}

void TDBGridModel::setDataSource(TDataSource *dataSource)
{
    // Setting the same source again skips the reset, so the view keeps its scroll and selection.
    if (m_dataSource == dataSource)
        return;
    if (m_dataSource)
        m_dataSource->removeClient(this);
    m_dataSource = dataSource;
    if (m_dataSource)
        m_dataSource->addClient(this);
    reset();
}

TDataSource *TDBGridModel::dataSource() const
{
    return m_dataSource;
}

TDataSet *TDBGridModel::dataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

void TDBGridModel::setColumns(std::vector<TDBGridColumn> columns)
{
    m_columns = std::move(columns);
    reset();
}

TField *TDBGridModel::columnField(int column) const
{
    // m_fields runs parallel to m_shown, so a shown column past its end or negative has no field.
    if (column < 0 || size_t(column) >= m_fields.size())
        return nullptr;
    return m_fields[size_t(column)];
}

int TDBGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A closed or empty dataset still gives one row: m_rows 0 reports 1, m_rows 5 reports 5.
    return m_rows > 0 ? m_rows : 1;
}

int TDBGridModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_shown.size());
}

QVariant TDBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TDBGridColumn &column = m_shown[size_t(index.column())];
    TField *field = columnField(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        TDataSet *ds = dataSet();
        // During a shift the view may still ask for rows by their old numbers; dataSetRow maps
        // them onto the already changed dataset.
        const int row = dataSetRow(index.row());
        // The placeholder row maps to -1 and so shows as empty text.
        if (!field || !ds || row < 0 || ds->rowIsNull(row, field))
            return QString();
        return ds->rowDisplayText(row, field);
    }
    case Qt::TextAlignmentRole: {
        Qt::Alignment alignment = Qt::AlignLeft;
        if (column.alignment)
            alignment = *column.alignment;
        else if (field)
            alignment = field->Alignment();
        return QVariant::fromValue(alignment | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || size_t(section) >= m_shown.size())
            return {};
        const TDBGridColumn &column = m_shown[size_t(section)];
        switch (role) {
        case Qt::DisplayRole:
            return column.title.isEmpty() ? column.fieldName : column.title;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column.titleAlignment | Qt::AlignVCenter);
        case Qt::FontRole:
            if (column.titleFont)
                return *column.titleFont;
            return {};
        default:
            return {};
        }
    }
    if (section < 0 || section >= rowCount())
        return {};
    if (role == IndicatorRole) {
        // Only the current row gets a mark, and never the placeholder, which isDataRow rejects.
        if (section != m_current || !isDataRow(section))
            return NoIndicator;
        switch (m_state) {
        case TDataSetState::dsEdit:
            return EditIndicator;
        case TDataSetState::dsInsert:
            return InsertIndicator;
        case TDataSetState::dsBrowse:
            return BrowseIndicator;
        case TDataSetState::dsInactive:
            return NoIndicator;
        }
    }
    // The indicator column shows marks, not row numbers.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TDBGridModel::dataEvent(const TDataChange &change)
{
    TDataSet *ds = dataSet();
    const int row = change.row;
    switch (change.kind) {
    case TDataChange::ActiveChanged:
        reset();
        return;
    case TDataChange::RowInserted:
        // An insert at m_rows itself is allowed, as that appends a row at the end.
        if (row >= 0 && row <= m_rows)
            shiftRows(row, 1);
        break;
    case TDataChange::RowRemoved:
        if (row >= 0 && row < m_rows)
            shiftRows(row, -1);
        break;
    case TDataChange::RowChanged:
        if (isDataRow(row) && columnCount() > 0)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    case TDataChange::Scrolled:
    case TDataChange::StateChanged:
        break;
    }
    // What the dataset says wins over what the events added up to: should the two ever differ,
    // the view starts afresh rather than show rows that are not there.
    if (ds && ds->Active() ? ds->rowCount() != m_rows : m_rows != 0) {
        reset();
        return;
    }
    if (m_dataSource && m_dataSource->relaying()) {
        // Told after the fact by a report walking the rows on its worker: the notice says where
        // the walk was, while the dataset's own position may be moving on under the walk.
        syncCurrent(change.kind == TDataChange::Scrolled ? change.row : m_current, true);
        return;
    }
    syncCurrent(ds && ds->Active() ? ds->currentRow() : -1);
}

void TDBGridModel::shiftRows(int row, int delta)
{
    // The placeholder row becomes the first row, or the last row becomes the placeholder: the
    // screen keeps its one row.
    if (delta > 0 ? m_rows == 0 : m_rows == 1) {
        m_rows += delta;
        Q_EMIT dataChanged(index(0, 0), index(0, columnCount() - 1));
        return;
    }
    // Set before begin*Rows so that data() asked for during the announcement still sees the old
    // layout.
    m_shiftFrom = row;
    m_shift = delta;
    if (delta > 0)
        beginInsertRows(QModelIndex(), row, row);
    else
        beginRemoveRows(QModelIndex(), row, row);
    m_rows += delta;
    // Cleared before end*Rows, because from then on the view uses the new layout, where model rows
    // and dataset rows match.
    m_shiftFrom = -1;
    m_shift = 0;
    if (delta > 0)
        endInsertRows();
    else
        endRemoveRows();
}

int TDBGridModel::dataSetRow(int row) const
{
    if (!isDataRow(row))
        return -1;
    // Example: an insert at 2 has already reached the dataset, so old model row 3 reads dataset
    // row 4 and row 1 reads row 1.
    if (m_shiftFrom < 0 || row < m_shiftFrom)
        return row;
    if (m_shift < 0 && row == m_shiftFrom)
        return -1; // the removed row: its values are gone already
    return row + m_shift;
}

void TDBGridModel::syncCurrent(int current, bool relayed)
{
    TDataSet *ds = dataSet();
    const int previous = m_current;
    m_current = current;
    m_state = ds ? ds->State() : TDataSetState::dsInactive;
    // A walk moves the row; should anything else change, the marker shows it at once.
    if (!relayed || previous == current)
        catchUpMarker();
    if (previous != current)
        Q_EMIT currentRowChanged(current);
}

void TDBGridModel::catchUpMarker()
{
    // Records the row and state the headers will show after this call, before comparing them with
    // what they showed.
    const int marked = std::exchange(m_markedRow, m_current);
    const bool stateChanged = std::exchange(m_markedState, m_state) != m_state;
    if (marked != m_current) {
        // Both the row that loses the mark and the one that gains it need a redraw; each is
        // checked against rowCount, as either may have gone away.
        if (marked >= 0 && marked < rowCount())
            Q_EMIT headerDataChanged(Qt::Vertical, marked, marked);
        if (m_current >= 0 && m_current < rowCount())
            Q_EMIT headerDataChanged(Qt::Vertical, m_current, m_current);
    } else if (stateChanged && m_current >= 0 && m_current < rowCount()) {
        Q_EMIT headerDataChanged(Qt::Vertical, m_current, m_current);
    }
}

void TDBGridModel::reset()
{
    beginResetModel();
    readDataSet();
    endResetModel();
    // Sent after the reset, so listeners read the new columns and fields.
    Q_EMIT columnsChanged();
    Q_EMIT currentRowChanged(m_current);
}

void TDBGridModel::readDataSet()
{
    TDataSet *ds = dataSet();
    bindColumns();
    const bool active = ds && ds->Active();
    m_rows = active ? ds->rowCount() : 0;
    // An inactive or missing dataset gives 0 rows and no current row.
    m_current = active ? ds->currentRow() : -1;
    m_state = ds ? ds->State() : TDataSetState::dsInactive;
    // A reset redraws all headers, so the marker counts as caught up.
    m_markedRow = m_current;
    m_markedState = m_state;
}

void TDBGridModel::bindColumns()
{
    TDataSet *ds = dataSet();
    m_shown = m_columns;
    if (m_shown.empty() && ds) {
        // Without a column list the grid shows every field, titled with its name.
        for (TField *field : ds->Fields())
            m_shown.push_back({field->FieldName(), QString(), -1, Qt::AlignLeft, std::nullopt, std::nullopt});
    }
    m_fields.clear();
    for (const TDBGridColumn &column : m_shown)
        m_fields.emplace_back(ds ? ds->FindField(column.fieldName) : nullptr);
}
