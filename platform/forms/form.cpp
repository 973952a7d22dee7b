#include "platform/forms/form.h"

#include <QApplication>
#include <QEventLoop>

#include "platform/forms/application.h"
#include "platform/db/component.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The program was laid out on a 96 ppi screen with 8-point "MS Sans Serif", an 11-pixel font.
constexpr qreal DesignPixelsPerInch = 96.0;

// Keeps the anchored children of one parent at their distances from its anchored edges.
class AnchorKeeper : public QObject
{
public:
    struct Anchored {
        QPointer<QWidget> widget;
        Qt::Edges edges;
        QRect rect;
        QSize parentSize;
    };

    explicit AnchorKeeper(QWidget *parent)
        : QObject(parent)
    {
        parent->installEventFilter(this);
    }

    void add(QWidget *widget, Qt::Edges edges)
    {
        m_anchored.push_back({widget, edges, widget->geometry(), widget->parentWidget()->size()});
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget *>(watched)->size());
        return false;
    }

private:
    static void follow(int &start, int &length, int delta, bool nearEdge, bool farEdge)
    {
        if (nearEdge && farEdge)
            length = std::max(0, length + delta);
        else if (farEdge)
            start += delta;
        else if (!nearEdge)
            start += delta / 2; // anchored to neither: keeps its place relative to the middle
    }

    void apply(const QSize &size)
    {
        for (const Anchored &a : m_anchored) {
            if (!a.widget)
                continue;
            int x = a.rect.x(), y = a.rect.y(), w = a.rect.width(), h = a.rect.height();
            follow(x, w, size.width() - a.parentSize.width(), a.edges & Qt::LeftEdge, a.edges & Qt::RightEdge);
            follow(y, h, size.height() - a.parentSize.height(), a.edges & Qt::TopEdge, a.edges & Qt::BottomEdge);
            a.widget->setGeometry(x, y, w, h);
        }
    }

    std::vector<Anchored> m_anchored;
};

Qt::Edges parseAnchors(const QString &text)
{
    Qt::Edges edges;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == u"left")
            edges |= Qt::LeftEdge;
        else if (name == u"top")
            edges |= Qt::TopEdge;
        else if (name == u"right")
            edges |= Qt::RightEdge;
        else if (name == u"bottom")
            edges |= Qt::BottomEdge;
    }
    return edges;
}

void convertFont(QWidget *widget)
{
    if (!widget->testAttribute(Qt::WA_SetFont))
        return;
    QFont font = widget->font();
    if (!(font.resolveMask() & QFont::SizeResolved) || font.pointSizeF() <= 0)
        return;
    font.setPixelSize(DesignPointsToPixels(font.pointSizeF()));
    widget->setFont(font);
}

} // namespace

int DesignPointsToPixels(qreal points)
{
    // Rounded as the designer rounded it: 8 pt -> 11 px, 12 pt -> 16 px, 14 pt -> 19 px.
    return int(std::lround(points * DesignPixelsPerInch / 72.0));
}

void InstallDesignFontSubstitutes()
{
    // "MS Sans Serif" has no Linux twin. Liberation Sans (Arial's metrics) at the same pixel size
    // has its height and runs a little narrower ("Período: " in bold: 48 pixels against the
    // designed 54), so every caption that fitted the box it was drawn for still does.
    static const bool installed = [] {
        QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s});
        return true;
    }();
    (void)installed;
}

void ApplyDesign(QWidget *root)
{
    InstallDesignFontSubstitutes();

    // Parents before children, so an anchored child's parent size is the designed one.
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets))
        convertFont(widget);

    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->property("autoSize").toBool())
            widget->adjustSize();
    }

    for (QWidget *widget : std::as_const(widgets)) {
        if (widget == root || !widget->parentWidget())
            continue;
        const QVariant anchors = widget->property("anchors");
        if (!anchors.isValid())
            continue;
        const Qt::Edges edges = parseAnchors(anchors.toString());
        if (edges == (Qt::LeftEdge | Qt::TopEdge))
            continue;
        QWidget *parent = widget->parentWidget();
        AnchorKeeper *keeper = nullptr;
        for (QObject *child : parent->children()) {
            if ((keeper = dynamic_cast<AnchorKeeper *>(child)))
                break;
        }
        if (!keeper)
            keeper = new AnchorKeeper(parent);
        keeper->add(widget, edges);
    }

    if (root->isWindow()) {
        const QVariant position = root->property("designPosition");
        if (position.isValid())
            root->move(position.toPoint());
        if (root->property("borderStyle").toString() == u"single")
            root->setFixedSize(root->size());
    }
}

TForm::TForm(QWidget *parent)
    : QWidget(parent)
{
    // A form counts as existing from the start of its construction, for component paths.
    RegisterGlobalRoot(this);
}

TForm::~TForm()
{
    UnregisterGlobalRoot(this);
}

void TForm::loadDesign()
{
    ApplyDesign(this);
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A restore from minimised is a spontaneous show; the window did not become newly visible.
    if (!event->spontaneous() && OnShow)
        HandleExceptions(this, [this] { OnShow(this); });
}

int TForm::ShowModal()
{
    QWidget *activeBefore = QApplication::activeWindow();
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // Hiding a window takes the focus from its controls; the control that had it when the
    // window last closed gets it back.
    if (m_lastFocus)
        m_lastFocus->setFocus(Qt::OtherFocusReason);
    QEventLoop loop;
    m_modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    m_lastFocus = focusWidget();
    hide();
    setWindowModality(Qt::NonModal);
    // Give the activation back, unless the user had gone to another program meanwhile.
    if (activeBefore && activeBefore != this && QApplication::activeWindow() == nullptr)
        activeBefore->activateWindow();
    return m_modalResult == mrNone ? mrCancel : m_modalResult;
}

void TForm::Close()
{
    if (m_modalLoop) {
        m_modalResult = mrCancel;
        m_modalLoop->quit();
        return;
    }
    close();
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (m_modalLoop) {
        // The close box of a modal window ends its modal run; the run then hides the window.
        event->ignore();
        Close();
        return;
    }
    if (Application && Application->MainForm() == this) {
        // Closing the main window ends the run. The window stays until the exit clean-up frees
        // it, last of all.
        event->ignore();
        Application->Terminate();
        return;
    }
    QWidget::closeEvent(event);
}
