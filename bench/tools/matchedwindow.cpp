// lemora-matchedwindow: the matched baseline of the start-up and memory benchmarks, a Qt
// window of the program's size with one line edit that listens on port 9999. Runs until it is
// ended; exits with 1 when the port is taken.
#include "MatchedWindow.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    try {
        MatchedWindow window;
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        static_cast<void>(std::fprintf(stderr, "lemora-matchedwindow: %s\n", error.what()));
        return 1;
    }
}
