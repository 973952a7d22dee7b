// The yardstick for tovmar's start-up: a bare Qt program that shows one window with one label in
// the main window's font (Liberation Sans, 11 pixels, bold, what "MS Sans Serif" 8 pt becomes),
// so that it finds and loads fonts as tovmar does. Built with the same flags.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    QFont font(u"Liberation Sans"_s);
    font.setPixelSize(11);
    font.setBold(true);
    QLabel label(u"Período:"_s, &window);
    label.setFont(font);
    label.move(8, 8);
    // Sized to its text, as a laid-out label is: the font is found and measured before showing.
    label.adjustSize();
    window.show();
    return app.exec();
}
