#pragma once

#include <QLineEdit>
#include <QPointer>

class TDBGrid;
class TField;

// The one-line editor a data-aware grid lays over its current cell. It keeps for itself only the
// keys that work on its text (caret moves, Backspace, Delete, typing, clipboard); every other key
// goes to the grid, which treats it as it would with the editor closed.
class TInplaceEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TInplaceEdit(TDBGrid *grid, QWidget *parent);
    ~TInplaceEdit() override;

    // Takes the field's input limits: a text field's size, an amount field's characters.
    void setField(TField *field);
    TField *field() const { return m_field; }

    // A key the grid hands over when it opens the editor by typing.
    void typeKey(QKeyEvent *event);

    // Whether the editor works on `event` itself rather than hand it to the grid.
    static bool isEditorKey(const QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // False, after a beep, when `text` holds a character the field does not take when typed.
    bool acceptsTyped(const QString &text);

    TDBGrid *m_grid;
    QPointer<TField> m_field;
};
