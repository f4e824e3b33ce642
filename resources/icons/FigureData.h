#pragma once

// The program's icons as data: the figure of the status icons, their colour schemes and the
// small bitmap font that writes the program's name on the application icon. The images are
// made from this at build time, so the same bytes come out on every machine.

#include <array>
#include <cstdint>
#include <string_view>

namespace icons {

struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

// Every icon is drawn on this many pixels a side; each cell of the figure is 2 x 2 of them.
inline constexpr int IconSize = 32;
inline constexpr int FigureCells = 16;
inline constexpr int CellSize = IconSize / FigureCells;

// A ring on a short neck that stands on a wide, slotted base with a foot under it, row 0 at
// the top: B body, H highlight, D dark, S shadow, '.' transparent.
// clang-format off
inline constexpr std::array<std::string_view, FigureCells> Figure = {
    "......HHHB......",
    ".....HBBBBB.....",
    "....HBBSSBBB....",
    "....HBS..HBB....",
    "....HBS..HBB....",
    "....HBBHHBBB....",
    ".....BBBBBB.....",
    ".....HDDDDS.....",
    ".....HBBBBS.....",
    ".....HBBBBS.....",
    "BBBBBBBBBBBBBBBB",
    "BBBBBBBBBBBBBBBB",
    "B........B.....B",
    "BBBBBBBBBBBBBBBB",
    ".DDDDDDDDDDDDDD.",
    ".BBBBBBBBBBBBBB.",
};
// clang-format on

struct Scheme {
    std::string_view name;
    Rgb body;
    Rgb highlight;
    Rgb dark;
    Rgb shadow;
};

inline constexpr Rgb Navy{0, 0, 128};

// The status icons, named after the status each shows: one figure, one scheme each.
inline constexpr std::array<Scheme, 4> StatusSchemes = {{
    {"ready", {0, 0, 255}, {0, 255, 255}, {0, 128, 128}, Navy},
    {"sent", {0, 255, 0}, {255, 255, 0}, {0, 128, 0}, Navy},
    {"received", {255, 0, 0}, {255, 0, 255}, {128, 0, 0}, Navy},
    {"taken", {255, 0, 255}, {255, 0, 0}, {128, 0, 128}, Navy},
}};

// The application icon shows the figure in the ready scheme with the name written across its
// middle.
inline constexpr std::string_view ApplicationIcon = "application";
inline constexpr std::string_view ApplicationIconScheme = "ready";

inline constexpr std::string_view Name = "Lemora";
inline constexpr Rgb NameColour{255, 0, 0};
inline constexpr int GlyphRows = 7;
inline constexpr int GlyphGap = 1;
// The pixel row of the capitals' top; the name's seven rows sit over the neck, centred on the
// icon's middle.
inline constexpr int NameTop = 13;

// One letter on the icon's own pixel grid: 'X' ink, '.' none; lower case sits on the same
// baseline as the capitals.
struct Glyph {
    char letter;
    int width;
    std::array<std::string_view, GlyphRows> rows;
};

inline constexpr std::array<Glyph, 6> Font = {{
    {'L', 4, {"X...", "X...", "X...", "X...", "X...", "X...", "XXXX"}},
    {'e', 4, {"....", "....", ".XX.", "X..X", "XXXX", "X...", ".XXX"}},
    {'m', 5, {".....", ".....", "XX.X.", "X.X.X", "X.X.X", "X.X.X", "X.X.X"}},
    {'o', 4, {"....", "....", ".XX.", "X..X", "X..X", "X..X", ".XX."}},
    {'r', 4, {"....", "....", "X.XX", "XX..", "X...", "X...", "X..."}},
    {'a', 4, {"....", "....", ".XX.", "...X", ".XXX", "X..X", ".XXX"}},
}};

} // namespace icons
