#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QEventLoop;

// A window of the program, built from its Qt Designer description. The description carries what
// Qt's own properties can say (names, captions, geometry, fonts, tab order); what they cannot is
// carried as dynamic properties and applied by loadDesign():
//   on the form:    "designPosition" (QPoint): where the window opens, not centred;
//                   "borderStyle" = "single": the user cannot resize the window;
//   on any control: "anchors" (e.g. "top,right"; default "left,top"): the edges of its parent
//                   whose distance it keeps when the parent is resized;
//                   "autoSize" (bool): a label that sizes itself to its text.
// Sizes in the description are pixels at 96 pixels per inch, font sizes points at the same
// resolution; Qt scales both together for the screen's actual resolution.
class TForm : public QWidget
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // The show event's handler; runs each time the window becomes visible (not on a restore
    // from minimised), before it is drawn.
    std::function<void(QObject *sender)> OnShow;

    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
    // Shows the window modally: the program's other windows keep repainting but take no input
    // until it closes. The window is then hidden, not destroyed, and keeps its ticks, its focused
    // control and its place for the next time. Returns the modal result.
    int ShowModal();
    // On a modally shown window: ends the modal run with mrCancel. Otherwise closes the window.
    void Close();
    // True while shown modally and not yet told to close.
    bool isModalRunning() const { return m_modalLoop && m_modalResult == mrNone; }

protected:
    void loadDesign();

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QEventLoop *m_modalLoop = nullptr;
    QPointer<QWidget> m_lastFocus;
    int m_modalResult = mrNone;
};

// Font families the descriptions name that Linux does not have, mapped to metric-near ones.
// Safe to call more than once.
void InstallDesignFontSubstitutes();

// A font size in points, as the designer stored it, in pixels at the design resolution.
int DesignPointsToPixels(qreal points);

// Applies the dynamic design properties above to `root` and its children.
void ApplyDesign(QWidget *root);
