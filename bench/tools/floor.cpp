// lemora-floor: the floor of the receiving benchmarks. Listens on the port given (9999 unless
// told) and, at every read, puts everything a connection has brought so far into the
// clipboard. Runs until it is ended.
//
//   lemora-floor [--port N]
#include "FloorReceiver.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char* argv[]) {
    quint16 port = 9999;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = QByteArray(argv[++i]).toUShort(&number);
        if (!number || port == 0) {
            static_cast<void>(std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]));
            return 2;
        }
    }
    // Qt's own options are not this tool's: the application sees no argument.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    try {
        FloorReceiver receiver(port);
        return QGuiApplication::exec();
    } catch (const std::exception& error) {
        static_cast<void>(std::fprintf(stderr, "lemora-floor: %s\n", error.what()));
        return 1;
    }
}
