#pragma once

#include "platform/db/db.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>

#include <optional>
#include <vector>

class TDataSource;

// One column of a data-aware grid, bound to a field by name.
struct TDBGridColumn {
    QString fieldName;
    QString title;  // empty: the field's name
    int width = -1; // pixels without the grid line; -1: the field's default display width
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    std::optional<Qt::Alignment> alignment; // none: the field's own alignment
    std::optional<QFont> titleFont;         // none: the grid's title font
};

// The rows of a dataset as a table for a grid. Columns are the grid's column list (or every
// field, when the list is empty), rows the dataset's rows in its order; a closed or empty
// dataset shows one empty row under the titles, as the grid always keeps a row to stand on.
//
// Dataset changes come in through dataEvent() only, and the model keeps its own count of the
// rows it has announced, so that Qt's view never sees a row count that jumps.
class TDBGridModel : public QAbstractTableModel, private TDataLink
{
    Q_OBJECT
public:
    enum Role { IndicatorRole = Qt::UserRole + 1 };
    // The mark of the current row in the indicator column.
    enum Indicator { NoIndicator, BrowseIndicator, EditIndicator, InsertIndicator };

    explicit TDBGridModel(QObject *parent = nullptr);
    ~TDBGridModel() override;

    TDataSource *dataSource() const;
    void setDataSource(TDataSource *dataSource);
    TDataSet *dataSet() const;

    void setColumns(std::vector<TDBGridColumn> columns);
    const std::vector<TDBGridColumn> &columns() const { return m_shown; }
    // The field a column shows; nullptr when the dataset has no field of that name.
    TField *columnField(int column) const;

    // Rows that stand for a row of the dataset; the placeholder row under the titles does not.
    int dataRowCount() const { return m_rows; }
    bool isDataRow(int row) const { return row >= 0 && row < m_rows; }
    // The dataset's current row as last announced; -1 when there is none.
    int currentRow() const { return m_current; }
    // Redraws the row marker where a report's walk left it: moves relayed from the walk's worker
    // only move the current row, and the grid calls this each time it catches up with the walk.
    void catchUpMarker();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The dataset moved to another row (-1: none).
    void currentRowChanged(int row);
    // The columns or the fields behind them changed; default widths may differ.
    void columnsChanged();

private:
    void dataEvent(const TDataChange &change) override;
    void reset();
    void readDataSet();
    void bindColumns();
    // Takes in the dataset's state and `current` as its current row. A relayed move leaves the
    // marker to catchUpMarker: redrawing the row headers for each row of a walk took most of the
    // GUI thread's time while the walk ran.
    void syncCurrent(int current, bool relayed = false);
    // A row added (+1) or removed (-1) at `row`, announced to the view.
    void shiftRows(int row, int delta);
    // The dataset row that a row of the model stands for; -1 for none.
    int dataSetRow(int row) const;

    QPointer<TDataSource> m_dataSource;
    std::vector<TDBGridColumn> m_columns;
    std::vector<TDBGridColumn> m_shown;
    std::vector<QPointer<TField>> m_fields;
    int m_rows = 0;
    int m_current = -1;
    // The row and state the row headers were last told to show the marker for.
    int m_markedRow = -1;
    TDataSetState m_markedState = TDataSetState::dsInactive;
    // The dataset reports a row added or removed after the fact. While the model announces it,
    // the view must still see the rows as they stood, so the rows from there on are shifted.
    int m_shiftFrom = -1;
    int m_shift = 0;
    TDataSetState m_state = TDataSetState::dsInactive;
};
