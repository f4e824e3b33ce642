#pragma once

#include "ErrorBox.h"

#include <QApplication>

namespace platform {

// The application object. It keeps running until told to quit, whatever windows close, and
// it is the last resort for an error that escapes an event: the error is shown and the event
// counts as handled.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // The program's error box, titled after the executable.
    ErrorBox& errorBox() { return m_errorBox; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorBox m_errorBox;
};

} // namespace platform
