#include "Application.h"

#include "ErrorText.h"
#include "Exceptions.h"
#include "Form.h"

#include <QMessageBox>
#include <QTimer>

namespace platform {

TApplication* Application = nullptr;

namespace {

std::function<void(std::exception_ptr, std::function<void()>)>& handlerErrorSink() {
    static std::function<void(std::exception_ptr, std::function<void()>)> sink;
    return sink;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    Application = this;
    m_title = ApplicationTitle(ExeName());
    // The program ends only through a successful close of the main window: closing an error
    // box while the window sits in the tray must not end it.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    if (Application == this)
        Application = nullptr;
}

QString TApplication::ExeName() const {
    return QCoreApplication::applicationFilePath();
}

void TApplication::adoptMainForm(TForm* form) {
    m_mainForm = form;
    form->Handle();
}

int TApplication::Run() {
    if (m_mainForm != nullptr)
        m_mainForm->show();
    return exec();
}

void TApplication::Terminate() {
    QCoreApplication::exit(0);
}

QByteArray ExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QByteArray(e.what());
    } catch (...) {
        return QByteArrayLiteral("Unknown exception");
    }
}

void TApplication::HandleException(std::exception_ptr error) {
    showErrorBox(ErrorBoxText(ExceptionMessage(error)));
}

void TApplication::ReportLater(std::exception_ptr error, std::function<void()> closed) {
    QTimer::singleShot(0, this, [this, error, closed = std::move(closed)] {
        HandleException(error);
        if (closed)
            closed();
    });
}

void TApplication::showErrorBox(const QByteArray& text) {
    if (ErrorBoxHook) {
        ErrorBoxHook(m_title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, m_title, QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // The last resort: every layer catches at the handler it calls, so this is reached only by
    // an error from somewhere we did not foresee. Unwinding through Qt from here is not safe.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportLater(std::current_exception());
        return true;
    }
}

void ReportHandlerError(std::exception_ptr error, std::function<void()> closed) {
    if (auto& sink = handlerErrorSink()) {
        sink(error, std::move(closed));
        return;
    }
    if (Application != nullptr) {
        Application->ReportLater(error, std::move(closed));
        return;
    }
    qCritical("%s", ExceptionMessage(error).constData());
    if (closed)
        closed();
}

void SetHandlerErrorSink(std::function<void(std::exception_ptr, std::function<void()>)> sink) {
    handlerErrorSink() = std::move(sink);
}

} // namespace platform
