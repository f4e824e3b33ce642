#include "Application.h"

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
    bool handled = true;
    m_errorBox.guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace platform
