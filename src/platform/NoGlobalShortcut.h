#pragma once

#include "GlobalShortcut.h"

namespace platform {

// Where the desktop offers no global keys: the combination can never be had.
class NoGlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    using GlobalShortcut::GlobalShortcut;

    bool registerShortcut() override { return false; }
    void unregisterShortcut() override {}
    bool isRegistered() const override { return false; }
    QString description() const override { return QStringLiteral("none"); }
};

} // namespace platform
