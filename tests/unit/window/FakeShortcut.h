#pragma once

#include "platform/GlobalShortcut.h"

// A shortcut that the test presses itself; it remembers whether it is held.
class FakeShortcut : public platform::GlobalShortcut {
public:
    bool registerShortcut() override {
        if (available)
            registered = true;
        return registered;
    }
    void unregisterShortcut() override { registered = false; }
    bool isRegistered() const override { return registered; }
    QString description() const override { return QStringLiteral("a test's key"); }

    // A press as the desktop would deliver it: only while registered.
    void press() {
        if (registered)
            Q_EMIT activated();
    }

    bool available = true;
    bool registered = false;
};
