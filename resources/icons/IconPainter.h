#pragma once

#include <QImage>
#include <string_view>
#include <vector>

namespace icons {

// Every icon the program carries, by resource name.
std::vector<std::string_view> iconNames();

// The named icon, `size` pixels a side, fully transparent outside the figure; a null image for
// an unknown name or a size below one. Multiples of 32 repeat each pixel exactly; other sizes
// are smoothed down from a sharp larger picture.
QImage paintIcon(std::string_view name, int size = 32);

} // namespace icons
