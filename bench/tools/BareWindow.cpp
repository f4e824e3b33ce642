#include "BareWindow.h"

#include <time.h>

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
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("paint %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}
