#pragma once

#include <QWidget>

class PortListener;

// The matched baseline of start-up and memory: a top-level window of the program's size and
// place with one line edit where the program has its host field, listening on port 9999. Like
// the program it builds its controls first, then opens the listener, and is shown after both.
// Connections are taken and closed at once.
class MatchedWindow : public QWidget {
    Q_OBJECT

public:
    // Throws std::runtime_error when port 9999 cannot be taken.
    MatchedWindow();

private:
    PortListener* m_listener = nullptr;
};
