#pragma once

#include "Clipboard.h"

namespace platform {

// The clipboard of the Wayland compositor the program's display belongs to, where it offers
// a data-control protocol; null elsewhere, on platforms with no display of their own (the
// offscreen one of the tests), and in builds without libwayland-client.
std::unique_ptr<Clipboard> createCompositorClipboard(QObject* parent);

} // namespace platform
