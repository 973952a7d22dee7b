#include "untConfig.h"

#include "application.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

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
};

void tst_untConfig::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::newRow("GroupBox1") << u"GroupBox1"_s << QRect(2, 5, 287, 68) << u"Contratos para geração do relatorio"_s << true;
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
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
    else
        QCOMPARE(static_cast<QAbstractButton *>(widget)->text(), text);
    QCOMPARE(widget->font().bold(), bold);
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
    QVERIFY(!dialog.btnFechar->autoDefault());
    QVERIFY(!dialog.isVisible());
}

void tst_untConfig::fixedBorderAndPlace()
{
    TfrmConfig dialog;
    QCOMPARE(dialog.pos(), QPoint(243, 214));
    QCOMPARE(dialog.size(), QSize(291, 106));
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
    const QList<QWidget *> expected{dialog.chkExtraJudicial, dialog.chkJuridico, dialog.btnFechar, dialog.chkAtivos};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    TApplication app(argc, argv);
    tst_untConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_untConfig.moc"
