#pragma once

#include "dbgridmodel.h"

#include <QTableView>

class TDataSource;

// A data-aware grid: a title row, an indicator column marking the current row and its state, one
// column per entry of the column list, and the rows of the data source's dataset. The grid
// follows the dataset's current row, and moving to another row in the grid moves the dataset.
// Cells are read-only for now; in-place editing goes through the model's edit role and the
// data source's AutoEdit.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    // Indicator column and grid lines as the grid was designed with them.
    static constexpr int IndicatorWidth = 11;
    static constexpr int GridLineWidth = 1;

    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *dataSource);

    void setColumns(std::vector<TDBGridColumn> columns);
    const std::vector<TDBGridColumn> &Columns() const;

    TDBGridModel *gridModel() const { return m_model; }

    // A column's width on screen, without its grid line: the stored width, or else the field's
    // display width in digits of the cell font plus 4, at least the title's width plus 4.
    int columnDisplayWidth(int column) const;
    // Height of a data row and of the title row, without the grid line.
    int defaultRowHeight() const;
    int titleRowHeight() const;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;

private:
    QFont titleFont(int column) const;
    void applyLayout();
    void followDataSet(int row);

    TDBGridModel *m_model;
    bool m_following = false;
    bool m_layingOut = false;
    // Columns whose width the user set by dragging; a reopened dataset leaves them alone.
    std::vector<bool> m_userSized;
};
