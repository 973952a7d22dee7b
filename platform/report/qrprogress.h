#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The "Printing progress" window of a print run. It stays on top and is application modal while
// shown, which is what lets the run hand the event loop a turn after every row: the only input
// that can reach the program then is this window's "Cancel".
class TQRProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit TQRProgressForm(QWidget *parent = nullptr);
    ~TQRProgressForm() override;

    // The run's progress in per cent; the bar moves in steps of 5.
    void setProgress(int percent);
    int shownProgress() const;
    QPushButton *cancelButton() const { return m_cancel; }

    static constexpr int Step = 5;

Q_SIGNALS:
    void cancelled();

protected:
    // Closing the window or Esc is the same as "Cancel": the run ends, not the window.
    void reject() override;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    bool m_cancelRequested = false;
};
