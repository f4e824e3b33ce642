#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

namespace platform {

using UINT = unsigned int;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

// A window message as the window's handlers see it.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;

// Carries a TMessage through Qt's event queue to a window (see Form::event).
class MessageEvent : public QEvent {
public:
    explicit MessageEvent(const TMessage& message)
        : QEvent(eventType())
        , m_message(message) {}
    static QEvent::Type eventType();
    TMessage& message() { return m_message; }

private:
    TMessage m_message;
};

// Queues the message for the window; it is handled by the event loop, also inside modal loops.
// Safe to call from a native event filter, which must never run handlers itself.
void PostMessage(QObject* window, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform
