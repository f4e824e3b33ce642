#include "XvfbServer.h"
#include "tray/QtTrayHost.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

using tray::QtTrayHost;

namespace {

// A tray host of the test's own, on a connection of its own: it takes the tray selection
// with a window and announces itself as the system tray protocol asks. It ends as a tray
// program does, its connection closing and the server destroying its window.
class XEmbedTray {
public:
    XEmbedTray() {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen; ++i)
            xcb_screen_next(&roots);
        const xcb_window_t root = roots.data->root;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        xcb_set_selection_owner(m_connection, window, selection, XCB_CURRENT_TIME);

        xcb_client_message_event_t manager = {};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window;
        xcb_send_event(m_connection, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        // Everything is done on the server before the test goes on.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~XEmbedTray() { xcb_disconnect(m_connection); }
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

private:
    xcb_atom_t atom(const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.data()),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    xcb_connection_t* m_connection;
};

} // namespace

// Qt's tray on a real X server, with XEmbed trays of the test's own that come and go.
class TestXEmbedTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void comingAndGoingIsTold_data() {
        QTest::addColumn<int>("trays");
        QTest::newRow("a tray comes and ends") << 1;
        QTest::newRow("another tray after the first ended") << 2;
    }
    void comingAndGoingIsTold() {
        QFETCH(int, trays);
        QtTrayHost host;
        QSignalSpy changed(&host, &QtTrayHost::availabilityChanged);
        QVERIFY(!host.isAvailable());
        for (int i = 0; i < trays; ++i) {
            auto tray = std::make_unique<XEmbedTray>();
            QVERIFY(tray->connected());
            QTRY_COMPARE(changed.size(), 2 * i + 1);
            QCOMPARE(changed.last().at(0).toBool(), true);
            QVERIFY(host.isAvailable());

            tray.reset();
            QTRY_COMPARE(changed.size(), 2 * i + 2);
            QCOMPARE(changed.last().at(0).toBool(), false);
            QVERIFY(!host.isAvailable());
        }
    }
};

int main(int argc, char** argv) {
    XvfbServer display;
    if (!display.running())
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No session bus, so that Qt speaks XEmbed.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication application(argc, argv);
    TestXEmbedTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xembedtray.moc"
