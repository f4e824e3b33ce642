#pragma once

#include <QWidget>

// The floor of the toolkit: an empty top-level window of the program's size that tells, on
// standard output, when it was first painted.
class BareWindow : public QWidget {
public:
    BareWindow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_painted = false;
};
