#include "ReachablePosition.h"

#include <algorithm>
#include <limits>

namespace {

// How much of the top edge must show for a pointer to take the window: a band the height of
// a title bar, wide enough to grab beside its buttons.
constexpr int grabHeight = 16;
constexpr int grabWidth = 48;

bool canBeGrabbed(const QRect& frame, const QRect& screen) {
    const QRect grabbed = QRect(frame.topLeft(), QSize(frame.width(), grabHeight)) & screen;
    return grabbed.width() >= std::min(grabWidth, frame.width()) &&
           grabbed.height() >= std::min(grabHeight, frame.height());
}

// How far the window has to go to lie within the screen, squared.
qint64 distance(const QRect& frame, const QRect& screen) {
    const auto gap = [](int low, int high, int from, int to) -> qint64 {
        if (high < from)
            return from - high;
        if (low > to)
            return low - to;
        return 0;
    };
    const qint64 dx = gap(frame.left(), frame.right(), screen.left(), screen.right());
    const qint64 dy = gap(frame.top(), frame.bottom(), screen.top(), screen.bottom());
    return dx * dx + dy * dy;
}

int clamped(int value, int low, int high) {
    // A window larger than the screen keeps its top left corner on it.
    return std::max(low, std::min(value, std::max(low, high)));
}

} // namespace

QPoint reachablePosition(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty() ||
        std::any_of(screens.cbegin(), screens.cend(),
                    [&](const QRect& screen) { return canBeGrabbed(frame, screen); }))
        return frame.topLeft();
    const QRect* nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& screen : screens) {
        if (const qint64 d = distance(frame, screen); d < nearestDistance) {
            nearest = &screen;
            nearestDistance = d;
        }
    }
    return {clamped(frame.left(), nearest->left(), nearest->right() + 1 - frame.width()),
            clamped(frame.top(), nearest->top(), nearest->bottom() + 1 - frame.height())};
}
