#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace platform {

class TForm;

// The application object: the message loop, the title, the main window and the default
// error handler that shows whatever leaves a handler and lets the program go on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString Title() const { return m_title; }
    // The executable's full path, as the system reports the running program.
    QString ExeName() const;

    // Builds the window, stores it in `form` before its creation handler runs, runs that
    // handler (showing what it raises and going on) and makes it the main window.
    template <class Form>
    void CreateForm(Form*& form) {
        form = new Form();
        try {
            form->DoCreate();
        } catch (...) {
            HandleException(std::current_exception());
        }
        adoptMainForm(form);
    }

    // Shows the main window and dispatches events until Terminate.
    int Run();
    void Terminate();

    // Shows the error box now, in a modal loop that goes on dispatching every other event.
    void HandleException(std::exception_ptr error);
    // Shows the error box once the current event has been handled; `closed` runs when the
    // box has been closed. Used where the error comes out of Qt's own code (sockets).
    void ReportLater(std::exception_ptr error, std::function<void()> closed = {});

    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the box, for tests: receives the caption and the text the box would show.
    std::function<void(const QString& caption, const QByteArray& text)> ErrorBoxHook;

private:
    void adoptMainForm(TForm* form);
    void showErrorBox(const QByteArray& text);

    QString m_title;
    TForm* m_mainForm = nullptr;
};

extern TApplication* Application;

// The message of any error as the error box would take it.
QByteArray ExceptionMessage(std::exception_ptr error);

// Where our layers call a handler of the window: what leaves the handler goes to the error
// report and never unwinds through Qt (that would leave a socket dead, or end the program).
void ReportHandlerError(std::exception_ptr error, std::function<void()> closed = {});

template <class Handler>
void CallHandler(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportHandlerError(std::current_exception());
    }
}

// Lets tests without an application object see the errors that handlers raised.
void SetHandlerErrorSink(std::function<void(std::exception_ptr, std::function<void()>)> sink);

} // namespace platform
