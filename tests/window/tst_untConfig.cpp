/*
 * Checks the TfrmConfig dialog: where each control sits and which font it uses, its starting
 * ticks, its fixed size and place, its tab order, what keys do inside its modal run, and that
 * ticks, focus and place are kept from one showing to the next. Every test builds its own dialog.
 * Only the last test shows the same dialog more than once. runModal lets a test act from inside
 * the blocking ShowModal call.
 */
#include "window/untConfig.h"

#include "platform/forms/application.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

class tst_untConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void createdWithOnlyAtivosTicked();
    void fixedBorderAndPlace();
    void tabOrder();
    void modalKeysAndClosing_data();
    void modalKeysAndClosing();
    void ticksFocusAndPlaceSurviveClosing();
};

namespace {

// Runs `steps` inside the dialog's modal run, once it is up, and reports whether the run ended
// by itself afterwards; a run still going is ended so the test can go on.
bool runModal(TfrmConfig &dialog, const std::function<void()> &steps)
{
    // Taken by reference; the queued lambda runs before ShowModal returns, so this local is still
    // alive when it is written.
    bool closedBySteps = false;
    // ShowModal blocks until the run ends, so the steps are queued with a zero delay and run once
    // its event loop is up. With the dialog as context, the call is dropped if the dialog goes
    // first.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(dialog.isModalRunning());
        steps();
        // Lets a close that the steps' key or click set off take effect before the run is checked.
        QCoreApplication::processEvents();
        closedBySteps = !dialog.isModalRunning();
        // Ends a run the steps left going, so ShowModal returns and the test can go on.
        if (!closedBySteps)
            dialog.Close();
    });
    dialog.ShowModal();
    // True only when the run ended before runModal's own Close and the window is hidden.
    return closedBySteps && !dialog.isVisible();
}

} // namespace

// Each row gives the object name to focus, the key pressed, whether the modal run ends, and the
// name of the widget with focus afterwards. Arrow keys move among the three check boxes and wrap:
// Down on chkJuridico, the last, lands on chkAtivos, the first.
void tst_untConfig::modalKeysAndClosing_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("Enter on a box does nothing") << u"chkAtivos"_s << int(Qt::Key_Return) << false << u"chkAtivos"_s;
    QTest::newRow("Esc does nothing") << u"chkAtivos"_s << int(Qt::Key_Escape) << false << u"chkAtivos"_s;
    QTest::newRow("Enter on Fechar closes") << u"btnFechar"_s << int(Qt::Key_Return) << true << u"btnFechar"_s;
    QTest::newRow("Space on Fechar closes") << u"btnFechar"_s << int(Qt::Key_Space) << true << u"btnFechar"_s;
    QTest::newRow("Esc on Fechar does nothing") << u"btnFechar"_s << int(Qt::Key_Escape) << false << u"btnFechar"_s;
    QTest::newRow("Right moves on") << u"chkAtivos"_s << int(Qt::Key_Right) << false << u"chkExtraJudicial"_s;
    QTest::newRow("Down goes round") << u"chkJuridico"_s << int(Qt::Key_Down) << false << u"chkAtivos"_s;
    QTest::newRow("Left goes round") << u"chkAtivos"_s << int(Qt::Key_Left) << false << u"chkJuridico"_s;
    QTest::newRow("Up moves back") << u"chkJuridico"_s << int(Qt::Key_Up) << false << u"chkExtraJudicial"_s;
}

void tst_untConfig::modalKeysAndClosing()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(QString, focusAfter);
    TfrmConfig dialog;
    QString focused;
    const bool closed = runModal(dialog, [&] {
        // Every row's focus must be the object name of one of the dialog's children.
        dialog.findChild<QWidget *>(focus)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Read inside the run, before runModal's Close can move the focus.
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    });
    QCOMPARE(closed, closes);
    QCOMPARE(focused, focusAfter);
    // chkAtivos starts ticked and no row presses Space on it.
    QCOMPARE(dialog.chkAtivos->isChecked(), true); // no key but Space ticks
}

void tst_untConfig::ticksFocusAndPlaceSurviveClosing()
{
    TfrmConfig dialog;
    // Differs from the starting place 243,214, so the check on the next showing shows the move was
    // kept.
    QPoint movedTo(300, 250);
    // First showing: "Ativos" has the focus. Change the ticks, move, close with the close box.
    const bool closed = runModal(dialog, [&] {
        QCOMPARE(QApplication::focusWidget(), dialog.chkAtivos);
        // Space unticks Ativos, and Space on Juridico then ticks it, giving false, false, true
        // below.
        QTest::keyClick(dialog.chkAtivos, Qt::Key_Space);
        dialog.chkJuridico->setFocus();
        QTest::keyClick(dialog.chkJuridico, Qt::Key_Space);
        dialog.move(movedTo);
        // QWidget::close, the close-box path, not the form's Close.
        dialog.close();
    });
    QVERIFY(closed);
    QCOMPARE(dialog.chkAtivos->isChecked(), false);
    QCOMPARE(dialog.chkExtraJudicial->isChecked(), false);
    QCOMPARE(dialog.chkJuridico->isChecked(), true);

    // Its result is not checked; the checks inside and the focus check on the next showing cover
    // it.
    runModal(dialog, [&] {
        // The control that gets the focus as the window becomes active (the offscreen platform
        // does not activate a window shown again, so ask the window itself).
        QCOMPARE(dialog.focusWidget(), dialog.chkJuridico);
        QCOMPARE(dialog.pos(), movedTo);
        QTest::mouseClick(dialog.btnFechar, Qt::LeftButton);
    });
    // Closed by a click on "Fechar": it has the focus next time, so Enter closes at once.
    const bool enterCloses = runModal(dialog, [&] {
        QCOMPARE(dialog.focusWidget(), dialog.btnFechar);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    QVERIFY(enterCloses);
    QCOMPARE(dialog.chkJuridico->isChecked(), true);
}

void tst_untConfig::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    // Rectangles are in dialog pixels at the 96 dpi that main sets.
    QTest::newRow("GroupBox1") << u"GroupBox1"_s << QRect(2, 5, 287, 68) << u"Contratos para geração do relatorio"_s
                               << true;
    QTest::newRow("chkAtivos") << u"chkAtivos"_s << QRect(16, 24, 57, 17) << u"Ativos"_s << false;
    QTest::newRow("chkExtraJudicial") << u"chkExtraJudicial"_s << QRect(96, 24, 97, 17) << u"Extra Judicial"_s << false;
    QTest::newRow("chkJuridico") << u"chkJuridico"_s << QRect(216, 24, 65, 17) << u"Juridico"_s << false;
    QTest::newRow("btnFechar") << u"btnFechar"_s << QRect(224, 76, 65, 28) << u"Fechar"_s << false;
}

void tst_untConfig::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    TfrmConfig dialog;
    auto *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
    // Every row that is not the group box is a check box or the push button, and both are
    // QAbstractButton.
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
    else
        QCOMPARE(static_cast<QAbstractButton *>(widget)->text(), text);
    QCOMPARE(widget->font().bold(), bold);
    // All five controls share an 11-pixel Liberation Sans font. Only the group box title is bold.
    QCOMPARE(widget->font().pixelSize(), 11);
    QCOMPARE(QFontInfo(widget->font()).family(), u"Liberation Sans"_s);
}

void tst_untConfig::createdWithOnlyAtivosTicked()
{
    TfrmConfig dialog;
    QCOMPARE(dialog.windowTitle(), u"Configurações"_s);
    QVERIFY(dialog.chkAtivos->isChecked());
    QVERIFY(!dialog.chkExtraJudicial->isChecked());
    QVERIFY(!dialog.chkJuridico->isChecked());
    for (QCheckBox *box : {dialog.chkAtivos, dialog.chkExtraJudicial, dialog.chkJuridico})
        QVERIFY(!box->isTristate());
    QVERIFY(!dialog.btnFechar->isDefault());
    QVERIFY(!dialog.isVisible());
}

void tst_untConfig::fixedBorderAndPlace()
{
    TfrmConfig dialog;
    QCOMPARE(dialog.pos(), QPoint(243, 214));
    QCOMPARE(dialog.size(), QSize(291, 106));
    // Equal minimum and maximum sizes keep the border fixed, so the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), QSize(291, 106));
    QCOMPARE(dialog.maximumSize(), QSize(291, 106));
}

void tst_untConfig::tabOrder()
{
    TfrmConfig dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.chkAtivos);
    // Four Tab presses go through the other three controls and wrap from btnFechar back to
    // chkAtivos.
    const QList<QWidget *> expected{dialog.chkExtraJudicial, dialog.chkJuridico, dialog.btnFechar, dialog.chkAtivos};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

int main(int argc, char **argv)
{
    // Set before the application object is built, so the pixel geometry and font sizes checked
    // above hold.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_untConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_untConfig.moc"
