// lemora-barewindow: a bare Qt Widgets window, the baseline of start-up time and idle cost.
// Prints "paint <CLOCK_MONOTONIC ns>" at its first paint and runs until it is ended.
#include "BareWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    BareWindow window;
    window.show();
    return QApplication::exec();
}
