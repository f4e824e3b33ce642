/*
 * Prints one monotonic time at the first paint event, flushed at once for a reader on a pipe, and
 * stays silent on later repaints.
 */
#include "BareWindow.h"

#include "Monotonic.h"

#include <cstdio>

BareWindow::BareWindow() {
    setWindowTitle(QStringLiteral("Bare"));
    setFixedSize(206, 110);
}

void BareWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    std::printf("paint %lld\n", monotonicNs());
    std::fflush(stdout);
}
