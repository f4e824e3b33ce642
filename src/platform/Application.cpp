#include "Application.h"

#include <exception>

namespace platform {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_errorBox(ErrorBox::applicationTitle(applicationFilePath())) {
    // The program ends only through a successful close of its window: closing an error box
    // while the window is hidden must not end it.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Every handler catches at its own edge, so this is reached only by an error nobody
    // foresaw. Unwinding further through Qt is not safe, and a box shown from here would run
    // inside the failed event: it comes once the event is over.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        m_errorBox.showLater(QByteArray(error.what()));
    } catch (...) {
        m_errorBox.showLater(QByteArrayLiteral("Unknown exception"));
    }
    return true;
}

} // namespace platform
