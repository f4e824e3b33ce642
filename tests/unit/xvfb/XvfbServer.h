#pragma once

#include <QApplication>
#include <QTest>

#include <sys/types.h>

// An Xvfb display of the test's own, named by DISPLAY while the object lives, so that a test
// of the real X11 services runs beside any other without sharing a display.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The test's main: the display first, then the application on it through the xcb platform.
#define LEMORA_XVFB_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char** argv) {                                                              \
        XvfbServer display;                                                                        \
        if (!display.running())                                                                    \
            return 1;                                                                              \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                         \
        QApplication application(argc, argv);                                                      \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
