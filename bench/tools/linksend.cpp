// lemora-linksend: the sending end of the link figure. Sends over the link to a listener on
// 127.0.0.1, as one Lemora does to another, and raw to the same host for comparison.
//
//   lemora-linksend --identity FOLDER [--link-port N] [--raw-port N]
//
// Commands on standard input, each answered by a line on standard output:
//   text N, then N bytes   keeps the text for the sends that follow: "kept"
//   open                   opens a link kept open for the sends: "ready" (or "failed ...")
//   send                   the kept text on that link: "sent NS", NS the monotonic clock in
//                          nanoseconds just before the write
//   fresh                  a new link, its text handed over while it connects: "sent NS",
//                          NS taken before connecting
//   raw                    the kept text on a plain TCP connection kept open: "sent NS"
#include "LinkDriver.h"
#include "link/IdentityFile.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <cstring>
#include <variant>

int main(int argc, char* argv[]) {
    QString folder;
    quint16 linkPort = peerlink::linkPort;
    quint16 rawPort = 9999;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--identity") == 0)
            folder = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--link-port") == 0)
            linkPort = QByteArray(argv[i + 1]).toUShort();
        else if (std::strcmp(argv[i], "--raw-port") == 0)
            rawPort = QByteArray(argv[i + 1]).toUShort();
    }
    if (folder.isEmpty() || linkPort == 0 || rawPort == 0) {
        static_cast<void>(std::fprintf(
            stderr, "usage: %s --identity FOLDER [--link-port N] [--raw-port N]\n", argv[0]));
        return 2;
    }
    // Qt's own options are not this tool's: the application sees no argument.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    auto loaded = peerlink::identityFile::load(folder);
    if (const auto* error = std::get_if<peerlink::IdentityError>(&loaded)) {
        static_cast<void>(
            std::fprintf(stderr, "lemora-linksend: %s\n", error->message.constData()));
        return 1;
    }
    LinkDriver driver(std::get<peerlink::Identity>(loaded), QHostAddress(QHostAddress::LocalHost),
                      linkPort, rawPort);
    return QCoreApplication::exec();
}
