// The yardstick for tovmar's start-up: a bare Qt program that shows one empty widget, built with
// the same flags.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    return app.exec();
}
