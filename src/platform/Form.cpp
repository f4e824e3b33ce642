/*
 * Turns Qt events into calls of the window's handlers. A close event is refused and handed to
 * Close, which lets OnClose veto before it hides the window and terminates the application. A
 * MessageEvent, queued by PostMessage, goes through WndProc to Dispatch, which does nothing unless
 * a subclass overrides it.
 */
#include "Form.h"

#include "Application.h"

#include <QCloseEvent>
#include <QPaintEvent>

namespace platform {

TForm::TForm(QWidget* parent)
    : QWidget(parent) {}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate(this);
}

HWND TForm::Handle() {
    winId();
    return this;
}

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    try {
        if (OnClose)
            OnClose(this, action);
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(std::current_exception());
        return;
    }
    // Only caNone keeps the window open: caFree and caMinimize hide it and end the application
    // just as caHide does.
    if (action == TCloseAction::caNone)
        return;
    hide();
    if (Application != nullptr)
        Application->Terminate();
}

void TForm::WndProc(TMessage& Message) {
    Dispatch(Message);
}

void TForm::Dispatch(TMessage&) {}

bool TForm::event(QEvent* event) {
    if (event->type() == MessageEvent::eventType()) {
        auto& message = static_cast<MessageEvent*>(event)->message();
        try {
            // Qt's event loop does not support exceptions passing through it, so a handler's error
            // must stop here.
            WndProc(message);
        } catch (...) {
            if (Application != nullptr)
                Application->HandleException(std::current_exception());
            else
                ReportHandlerError(std::current_exception());
        }
        return true;
    }
    return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: Close decides, and ends the application.
    event->ignore();
    Close();
}

void TForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    CallHandler([this] {
        if (OnPaint)
            OnPaint(this);
    });
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A window activated with no focused child gives focus to the next one in tab order, so keys
    // have a target.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && focusWidget() == nullptr)
        focusNextPrevChild(true);
}

} // namespace platform
