/*
 * The progress dialog of a print run. The constructor builds a label, a bar fixed to 0..100 and a
 * Cancel button wired to reject(). setProgress() rounds the run's percentage down to a multiple of
 * Step before it reaches the bar. reject() turns Cancel, Esc or closing into a single cancelled()
 * signal and leaves the window open.
 */
#include "platform/report/qrprogress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TQRProgressForm::TQRProgressForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , m_label(new QLabel(u"Printing progress"_s, this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(u"Cancel"_s, this))
{
    setObjectName(u"QRProgressForm"_s);
    setWindowTitle(u"Printing progress"_s);
    setWindowModality(Qt::ApplicationModal);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel->setObjectName(u"btnCancel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, &TQRProgressForm::reject);
    setMinimumWidth(320);
}

TQRProgressForm::~TQRProgressForm() = default;

void TQRProgressForm::setProgress(int percent)
{
    // For example, 47 per cent shows 45, and anything from 100 up shows 100.
    const int step = percent >= 100 ? 100 : percent / Step * Step;
    if (step != m_bar->value())
        m_bar->setValue(step);
}

int TQRProgressForm::shownProgress() const
{
    return m_bar->value();
}

void TQRProgressForm::reject()
{
    // A second close or Esc after the first emits nothing more.
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    Q_EMIT cancelled();
}
