#pragma once

#include "platform/Messages.h"

#include <QWidget>
#include <vector>

// A window that keeps every window message posted to it.
class MessageRecorder : public QWidget {
public:
    std::vector<platform::TMessage> messages;

protected:
    bool event(QEvent* event) override {
        if (event->type() == platform::MessageEvent::eventType()) {
            messages.push_back(static_cast<platform::MessageEvent*>(event)->message());
            return true;
        }
        return QWidget::event(event);
    }
};
