#include "core/LinkPort.h"
#include "core/Program.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/ErrorBox.h"
#include "platform/FontWarmUp.h"
#include "platform/GlobalShortcut.h"
#include "platform/OpenFileLimit.h"
#include "platform/Remote.h"
#include "settings/SettingsFile.h"
#include "transfer/ListeningSocket.h"
#include "tray/TrayIcon.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace {

bool hasArgument(int argc, char* argv[], const char* wanted) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

// `lemora --verbose`: which of the desktop's ways this copy took, on standard error, for a
// user who reports a fault. The shortcut's way may be known only once the desktop answered.
void tellWhatWasChosen(MainWindow& window) {
    const auto say = [](const char* what, const QString& how) {
        static_cast<void>(
            std::fprintf(stderr, "lemora: %s: %s\n", what, how.toLocal8Bit().constData()));
    };
    const settings::SettingsFile file =
        settings::SettingsFile::locate(QCoreApplication::applicationFilePath());
    say("settings", file.path());
    say("clipboard", window.program().clipboard().description());
    say("shortcut", window.program().shortcut().description());
    say("tray", window.trayIcon().isTrayAvailable()
                    ? QStringLiteral("the system tray")
                    : QStringLiteral("none: hiding minimises the window"));
    QObject::connect(
        &window.program().shortcut(), &platform::GlobalShortcut::descriptionChanged, &window,
        [&window, say] { say("shortcut", window.program().shortcut().description()); });
    QObject::connect(&window.program().link(), &core::LinkPort::opened, &window,
                     [&window, say] { say("link", window.program().link().description()); });
    // How texts go to the destination, each time that changes.
    QObject::connect(&window.program(), &core::Program::destinationWayChanged, &window,
                     [&window, say, told = std::optional<core::DestinationWay>()]() mutable {
                         const core::DestinationWay way = window.program().destinationWay();
                         if (std::exchange(told, way) == way)
                             return;
                         say("destination", way == core::DestinationWay::Raw ? QStringLiteral("raw")
                                            : way == core::DestinationWay::Link
                                                ? QStringLiteral("by the link")
                                                : QStringLiteral("by the link, paired"));
                     });
    QObject::connect(&window.trayIcon(), &tray::TrayIcon::trayAvailabilityChanged, &window,
                     [say](bool available) {
                         say("tray", available
                                         ? QStringLiteral("the system tray")
                                         : QStringLiteral("none: hiding minimises the window"));
                     });
}

// What the user asks of the running copy, if anything: "--send" or "--settings".
const char* requestOf(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* request : {"--send", "--settings"}) {
            if (std::strcmp(argv[i], request) == 0)
                return request;
        }
    }
    return nullptr;
}

// `lemora --send`: the running copy sends its clipboard; `lemora --settings`: it opens its
// 詳細設定 dialog. This process has no window and takes no port, whatever the answer.
int askRunningCopy(char* program, const char* request) {
    int argc = 1;
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    const auto answered = [request](const platform::RemoteReply& reply) {
        if (reply.outcome == platform::RemoteReply::Outcome::Accepted) {
            QCoreApplication::exit(0);
            return;
        }
        static_cast<void>(std::fprintf(stderr, "lemora %s: %s\n", request,
                                       reply.message.toLocal8Bit().constData()));
        QCoreApplication::exit(1);
    };
    if (std::strcmp(request, "--send") == 0)
        platform::Remote::requestSend(QDBusConnection::sessionBus(), &application, answered);
    else
        platform::Remote::requestSettings(QDBusConnection::sessionBus(), &application, answered);
    return QCoreApplication::exec();
}

// Offers this copy on the session bus for `lemora --send` and `--settings`. Without a session
// bus the program runs all the same.
void offerRemote(std::optional<platform::Remote>& remote, MainWindow& window) {
    remote.emplace(QDBusConnection::sessionBus());
    QObject::connect(&*remote, &platform::Remote::sendRequested, &window, [&window] {
        window.errorBox().guard([&window] { window.program().sendClipboard(); });
    });
    QObject::connect(&*remote, &platform::Remote::settingsRequested, &window, [&window] {
        window.errorBox().guard([&window] { window.openPeerSettings(); });
    });
    remote->registerOnBus();
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt's registry of value types is torn down at exit in the reverse order of its making,
    // and the D-Bus thread goes on reading until its own end: the registry made first
    // outlives it, where otherwise that thread warns on standard error as the process exits.
    qRegisterMetaType<QDBusMessage>();
    char fallbackName[] = "lemora";
    char* program = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
    if (hasArgument(argc, argv, "--version")) {
        std::printf("lemora %s\n", LEMORA_VERSION);
        return 0;
    }
    if (const char* request = requestOf(argc, argv))
        return askRunningCopy(program, request);

    // Port 9999 takes peers into the system's queue from here, long before the window is up;
    // its texts are read once the listener's step of start-up has adopted the socket, and a
    // failure is shown there, in its place.
    transfer::ListeningSocket listening = transfer::ListeningSocket::open(transfer::transferPort);
    platform::warmUpFonts();
    platform::raiseOpenFileLimit();
    // Shared-memory painting asks the X server for a descriptor of its own: with every
    // descriptor taken by peers, painting the accept error's box would then wait for ever.
    qputenv("QT_XCB_NO_MITSHM", "1");
    // An X11 client also under XWayland, where Qt would pick Wayland: the key grab and the
    // clipboard are X11 ones. A platform the user names stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Only the program's name reaches Qt: its own options (-qwindowgeometry, -reverse, ...)
    // would move the window over the stored position and mirror the layout.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    platform::Application application(qtArgc, qtArgv);
    MainWindow window;
    window.program().adoptListeningSocket(std::move(listening));
    // Declared after the window, so it is gone before the window it sends through. Made from
    // the event loop, once start-up has opened the listener: connecting to the session bus
    // waits for the bus, and peers are accepted before that. An error box of start-up runs
    // the loop too, so a request still finds this copy while the box is open.
    std::optional<platform::Remote> remote;
    QMetaObject::invokeMethod(
        &window, [&remote, &window] { offerRemote(remote, window); }, Qt::QueuedConnection);
    if (hasArgument(argc, argv, "--verbose"))
        tellWhatWasChosen(window);
    window.start();
    window.show();
    return platform::Application::exec();
}
