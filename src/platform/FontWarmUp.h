#pragma once

namespace platform {

// Starts loading the font configuration on a thread of its own while the application connects
// to the display. The window's design lays out text before the listener opens, and that first
// layout would otherwise wait for the whole configuration to be read.
void warmUpFonts();

} // namespace platform
