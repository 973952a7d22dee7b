#include "platform/forms/inplaceedit.h"

#include "platform/db/db.h"
#include "platform/forms/dbgrid.h"

#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers modifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
    | Qt::MetaModifier;

} // namespace

TInplaceEdit::TInplaceEdit(TDBGrid *grid, QWidget *parent)
    : QLineEdit(parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("InplaceEdit"));
    setFrame(false);
    // A text dropped in would bypass what the grid knows about the editor's text.
    setAcceptDrops(false);
    hide();
}

TInplaceEdit::~TInplaceEdit() = default;

void TInplaceEdit::setField(TField *field)
{
    m_field = field;
    // A text field takes no more characters than it can hold, typed or pasted; an amount has no
    // length of its own.
    const bool isText = qobject_cast<TStringField *>(field) != nullptr;
    setMaxLength(isText ? field->Size() : 32767);
    setAlignment((field ? field->Alignment() : Qt::AlignLeft) | Qt::AlignVCenter);
}

bool TInplaceEdit::isEditorKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & modifierMask;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return !(mods & (Qt::AltModifier | Qt::MetaModifier));
    case Qt::Key_Backspace:
        return true;
    case Qt::Key_Delete:
        // Ctrl+Delete removes the row, whether the editor is open or not.
        return !(mods & Qt::ControlModifier);
    case Qt::Key_Insert:
        // Shift+Insert pastes, Ctrl+Insert copies; a plain Insert adds a row.
        return (mods & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    default:
        break;
    }
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy)
        || event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo))
        return true;
    return TDBGrid::isTypedText(event);
}

bool TInplaceEdit::event(QEvent *event)
{
    // Tab would move the focus out of the grid; in the grid it moves between cells.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            m_grid->editorKey(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TInplaceEdit::keyPressEvent(QKeyEvent *event)
{
    if (!isEditorKey(event)) {
        m_grid->editorKey(event);
        return;
    }
    if (TDBGrid::isTypedText(event) && !acceptsTyped(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TInplaceEdit::typeKey(QKeyEvent *event)
{
    keyPressEvent(event);
}

bool TInplaceEdit::acceptsTyped(const QString &text)
{
    // Only typing is filtered: a pasted amount goes in as it is and is judged when written.
    const auto *amount = qobject_cast<const TFloatField *>(m_field.data());
    if (!amount || amount->acceptsTyped(text))
        return true;
    m_grid->beep();
    return false;
}
