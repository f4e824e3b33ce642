#pragma once

namespace charset {

// The Windows code pages a peer may send its texts in and take ours in. A peer with none is
// another copy of this program, and texts between the two are UTF-8.
enum class CodePage { Cp932, Windows1252 };

} // namespace charset
