#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Where a window whose frame is `frame` can be reached on screens of these available areas:
// where it is, while enough of its top edge (where a title bar is grabbed) lies on a screen;
// otherwise moved the least onto the screen nearest to it, whole where it fits. A position
// stored for a screen since removed, or for a larger display, would otherwise leave the
// window where no pointer gets to it.
QPoint reachablePosition(const QRect& frame, const QList<QRect>& screens);
