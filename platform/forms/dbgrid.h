#pragma once

#include "platform/forms/dbgridmodel.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <memory>

class QKeyEvent;
class TDataSource;
class TInplaceEdit;

// A data-aware grid: a title row, an indicator column marking the current row and its state, one
// column per entry of the column list, and the rows of the data source's dataset.
//
// The dataset leads: every move the user makes is a move of the dataset, and the grid follows
// the dataset's current row. Cells are edited in place by a one-line editor that opens on
// demand (F2, Enter, a click on the current cell, a typed character). Text typed into it is
// pending until it is written into its field: on Enter, on moving to another cell or row, when
// the focus leaves the grid, and whenever the row's editing is ended (the dataset asks through
// its data link). The keys are those of the classic data-aware grid with editing, insert, append,
// delete with confirmation, Tab between cells and an untouched new row dropped on leaving.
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

    // The in-place editor: whether it is open, the widget, and whether it holds text that has
    // not reached its field yet.
    bool EditorMode() const { return m_editorState != EditorState::Closed; }
    TInplaceEdit *InplaceEditor() const { return m_editor; }
    bool hasPendingText() const { return m_editorState == EditorState::Pending; }

    // Refuses a key audibly.
    void beep();

    // A key that types text into a cell (no Ctrl, Alt or Meta; printable).
    static bool isTypedText(const QKeyEvent *event);

Q_SIGNALS:
    // A key was refused with a beep.
    void beeped();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TInplaceEdit;
    class EditLink;

    // The in-place editor: closed, open over its field's text, or holding text typed since that
    // has not reached the field yet.
    enum class EditorState { Closed, Open, Pending };
    // What the grid is in the middle of doing: the notices its own work sends back to it are
    // read against this, so that they do not undo the work that caused them.
    enum class Activity {
        Idle,
        // Sizing the columns from the design: those resizes are not the user's.
        LayingOut,
        // Putting the row into editing for the editor's first change: the state notices must not
        // close the editor whose typing caused them.
        StartingEdit,
        // Writing the editor's text as the focus leaves the grid: the focus moves that this
        // causes are not another departure.
        Leaving,
    };
    class ActivityScope;

    // The editor's only way from one state to another.
    void setEditorState(EditorState state);

    TDataSet *dataSet() const;
    bool active() const;
    TField *currentField() const;

    QFont titleFont(int column) const;
    void applyLayout();
    void followDataSet(int row);

    // Keys, from the grid itself or handed over by the open editor. False: not a grid key.
    bool processKey(QKeyEvent *event);
    void editorKey(QKeyEvent *event);
    void typeCharacter(QKeyEvent *event);

    // The editor.
    bool canShowEditor() const;
    void showEditor();
    void hideEditor();
    void placeEditor();
    void editorTextEdited();
    void writePending();

    // What the dataset tells the grid, after the model has taken it in.
    void dataSetChanged(const TDataChange &change);
    void updateData();

    // Moves. Each one writes pending text or ends the row's editing first, as the move needs.
    void moveToColumn(int column);
    bool moveDown();
    bool moveUp();
    bool moveToRow(int row);
    void moveByPage(int direction);
    void tabMove(bool forward);
    void enterKey();
    void escapeKey();
    void insertRow();
    void deleteRow();
    void clickCell(const QModelIndex &index);
    bool untouchedNewRow() const;
    bool onLastRow() const;
    int pageRows() const;
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    void scrollBarAction(int action);
    void keepCurrentRowVisible();

    // Leaving the grid for another control of its window.
    void focusMoved(QWidget *old, QWidget *now);
    void leaveGrid();
    void swallowPressOn(QWidget *target);
    void stopSwallowing();

    TDBGridModel *m_model;
    std::unique_ptr<EditLink> m_link;
    TInplaceEdit *m_editor;
    EditorState m_editorState = EditorState::Closed;
    QString m_editorOriginal;
    Activity m_activity = Activity::Idle;
    // The user dragged the scroll bar: once the rows have moved, the current row is pulled back
    // into sight.
    bool m_userScroll = false;
    // The widget whose next press is swallowed, while the application's events are filtered.
    QPointer<QWidget> m_swallowTarget;
    // Columns whose width the user set by dragging; a reopened dataset leaves them alone.
    std::vector<bool> m_userSized;
    // Running while the grid is behind the moves a report's walk relayed to it. Each catch-up
    // redraws the grid and sends it to the display; ten a second is as fast as rows going by can
    // be read, and leaves the GUI thread and the display free for the window the run shows in.
    static constexpr int CatchUpInterval = 100; // ms
    QTimer m_catchUp;
};
