#include "BareWindow.h"

#include "Monotonic.h"

#include <QCoreApplication>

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
    // A line the bench never reads is a measurement lost: stop rather than go on.
    if (std::fflush(stdout) != 0)
        QCoreApplication::exit(1);
}
