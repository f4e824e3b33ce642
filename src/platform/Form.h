#pragma once

#include "Messages.h"

#include <QWidget>
#include <functional>

namespace platform {

using HWND = QWidget*;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TCloseEvent = std::function<void(QObject* Sender, TCloseAction& Action)>;

// A top-level window of fixed design: creation, close and paint handlers, a position that
// the settings can set before the window is first shown, and window messages dispatched
// to WndProc one at a time on the GUI thread.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;

    // Runs OnCreate; what it raises goes to the caller (the application's CreateForm).
    void DoCreate();

    // The close protocol of the window's close box, its menu and Alt+F4: runs OnClose with
    // Action set to hide; when it returns normally and keeps that action, the window hides
    // and the application ends. An error abandons the close and the window stays.
    void Close();

    int Left() const { return x(); }
    int Top() const { return y(); }
    void SetLeft(int left) { move(left, y()); }
    void SetTop(int top) { move(x(), top); }
    // The window's handle, created on first use; the target of window messages.
    HWND Handle();

protected:
    // Sees every window message before the standard dispatch.
    virtual void WndProc(TMessage& Message);
    // The standard dispatch to the window's message handlers.
    virtual void Dispatch(TMessage& Message);

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace platform
