"""The command line: `lemora --send` asks the running copy, over the session bus, to send its
clipboard as the tray menu's 送信 does; every other argument, Qt's own options included,
changes nothing; and the program picks the X11 platform unless the user named one."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from Xlib import X
from Xlib import display as xdisplay

import harness
from harness import (DEFAULT_TIMEOUT, Lemora, Listener, Session, docked_icons, icon_status,
                     ini, main, port_accepts, private_session_bus, send_text, wait_until)


class Instance(Lemora):
    """An instance started with arguments and, where given, an environment of its own."""

    def __init__(self, session, arguments, ini_bytes=None, env=None):
        self.session = session
        self.folder = tempfile.mkdtemp(prefix="app-", dir=session.workdir)
        self.executable = os.path.join(self.folder, "lemora")
        shutil.copy2(harness.BINARY, self.executable)
        self.ini_path = os.path.join(self.folder, "lemora.ini")
        if ini_bytes is not None:
            with open(self.ini_path, "wb") as f:
                f.write(ini_bytes)
        self.log_path = os.path.join(self.folder, "output.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.executable, *arguments], cwd=session.workdir,
                                        env=env or session.display.env, stdout=self.log,
                                        stderr=self.log)
        self.pid = self.process.pid
        session.instances.append(self)


def ask_to_send(session):
    """Runs `lemora --send` from a folder of its own to its end; gives the finished process."""
    folder = tempfile.mkdtemp(prefix="send-", dir=session.workdir)
    executable = os.path.join(folder, "lemora")
    shutil.copy2(harness.BINARY, executable)
    result = subprocess.run([executable, "--send"], cwd=session.workdir, env=session.display.env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=DEFAULT_TIMEOUT)
    result.folder = folder
    return result


class WindowWatch:
    """Counts the windows that any client creates on the display from now on."""

    def __init__(self, session):
        self.x = xdisplay.Display(session.display.name)
        self.x.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()

    def created(self):
        self.x.sync()
        count = 0
        while self.x.pending_events():
            if self.x.next_event().type == X.CreateNotify:
                count += 1
        return count

    def close(self):
        self.x.close()


def one_docked_icon(app):
    icons = docked_icons(app)
    return icons[0] if len(icons) == 1 else None


class TestSendToTheRunningCopy(unittest.TestCase):
    def test_the_running_copy_sends_as_the_tray_menu_does(self):
        with Session(tray=True) as s:
            private_session_bus(s)
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            # 送信時 off does not stop it, as it does not stop the menu; 空白削除 applies.
            app = s.start(ini=ini(host=peer.address, send=False, tray=True, trim=True))
            icon = wait_until(lambda: one_docked_icon(app), what="the icon to dock")
            wait_until(lambda: icon_status(s, icon) == "RUN", what="the icon to show RUN")
            wait_until(lambda: listener.count() == 1, what="the connection made at start")
            s.clip_set(b"  \xe6\x97\xa5 sent on request \r\n")

            asked = ask_to_send(s)
            self.assertEqual((asked.returncode, asked.stdout, asked.stderr), (0, b"", b""))
            wait_until(lambda: listener.received() == b"\xe6\x97\xa5 sent on request",
                       what="the trimmed text at the peer")
            wait_until(lambda: icon_status(s, icon) == "GO", what="the icon to show GO")
            self.assertEqual(os.listdir(asked.folder), ["lemora"], "--send wrote beside itself")
            self.assertTrue(app.running())
            self.assertFalse(app.main_window_mapped())
            listener.close()

    def test_without_a_running_copy_it_fails_with_one_line_and_shows_nothing(self):
        for bus, why in (("none", b"no running Lemora can be reached: the session bus"),
                         ("private", b"no running Lemora to send from")):
            with self.subTest(bus=bus), Session() as s:
                if bus == "private":
                    private_session_bus(s)
                watch = WindowWatch(s)
                asked = ask_to_send(s)
                self.assertEqual(asked.returncode, 1)
                self.assertEqual(asked.stdout, b"")
                self.assertTrue(asked.stderr.endswith(b"\n"), asked.stderr)
                self.assertEqual(asked.stderr.count(b"\n"), 1, asked.stderr)
                self.assertIn(why, asked.stderr)
                self.assertEqual(watch.created(), 0, "--send made a window")
                watch.close()
                self.assertFalse(port_accepts(), "--send opened the listener")
                self.assertEqual(os.listdir(asked.folder), ["lemora"])

    def test_a_second_copy_reports_the_port_and_takes_the_requests_once_the_first_ends(self):
        with Session() as s:
            private_session_bus(s)
            peer = s.peer_namespace()
            listener = Listener(namespace=peer)
            first = s.start(ini=ini(host=peer.address))
            first.window()
            wait_until(lambda: listener.count() == 1, what="the first copy's connection")
            second = s.start(ini=ini(host=peer.address))
            box = second.error_box()
            wait_until(lambda: listener.count() == 2, what="the second copy's connection")
            s.clip_set(b"one")

            self.assertEqual(ask_to_send(s).returncode, 0)
            wait_until(lambda: listener.received() == b"one", what="the text at the peer")
            with listener.lock:
                self.assertEqual(listener.connections[0]["data"], b"one",
                                 "the request went to the second copy")

            first.close()
            self.assertEqual(first.wait_exit(), 0)
            s.clip_set(b"two")
            self.assertEqual(ask_to_send(s).returncode, 0)
            wait_until(lambda: listener.received() == b"onetwo", what="the second text")
            with listener.lock:
                self.assertEqual(listener.connections[1]["data"], b"two")
            s.send_close_request(box)
            second.close()
            self.assertEqual(second.wait_exit(), 0)
            listener.close()


class TestArguments(unittest.TestCase):
    def test_qt_options_and_other_arguments_change_nothing(self):
        arguments = ["-qwindowgeometry", "+10+10", "-reverse", "-platform", "offscreen",
                     "--unknown", "file"]
        with Session() as s:
            plain = s.start(ini=ini(300, 250, receive=True))
            plain_image = self.option_boxes(s, plain)
            plain.close()
            self.assertEqual(plain.wait_exit(), 0)

            app = Instance(s, arguments, ini_bytes=ini(300, 250, receive=True))
            window = app.window()
            self.assertEqual(app.geometry(window), (300, 250, 206, 110))
            # -reverse would put each check box's mark on its right.
            self.assertTrue(self.option_boxes(s, app) == plain_image,
                            "the option boxes are drawn otherwise")
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertEqual(app.ini(), ini(300, 250, receive=True))

    @staticmethod
    def option_boxes(session, app):
        """The pixels of the four option boxes, once the window shows them."""
        window = app.window()
        left, top, _, _ = app.geometry(window)

        seen = [None]

        def drawn_and_still():
            image = session.display.root.get_image(left, top + 28, 206, 80, X.ZPixmap,
                                                   0xFFFFFFFF).data
            still = image == seen[0] and len(set(image)) > 2
            seen[0] = image
            return image if still else None

        return wait_until(drawn_and_still, what="the option boxes to be drawn", interval=0.1)


class TestPlatform(unittest.TestCase):
    def test_the_x11_platform_is_chosen_unless_the_user_names_one(self):
        with Session() as s:
            env = {k: v for k, v in s.display.env.items() if k != "QT_QPA_PLATFORM"}
            # A Wayland session: Qt on its own would try the Wayland platform first.
            env.update(XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY="wayland-lemora-test")
            app = Instance(s, [], env=env)
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            self.assertNotIn(b"wayland", app.output().lower())

            # The user's choice stands: with no X display, the X11 platform could not start.
            env = {k: v for k, v in s.display.env.items() if k != "DISPLAY"}
            env["QT_QPA_PLATFORM"] = "offscreen"
            app = Instance(s, [], env=env)
            wait_until(lambda: port_accepts() or not app.running(), what="the listener")
            self.assertTrue(app.running(), app.output())


class TestReport(unittest.TestCase):
    def test_version_and_what_a_verbose_start_chose(self):
        with Session() as s:
            version = subprocess.run([harness.BINARY, "--version"], env={}, timeout=DEFAULT_TIMEOUT,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual((version.returncode, version.stdout), (0, b"lemora 1.0.0\n"))
            self.assertFalse(port_accepts(), "--version took the port")

            # No session bus and no tray: the X11 ways, and the window minimises.
            env = {k: v for k, v in s.display.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
            app = Instance(s, ["--verbose"], env=env)
            app.window()
            said = wait_until(lambda: b"lemora: shortcut: an X11 key grab" in app.output()
                              and app.output(), what="the shortcut's way")
            self.assertIn(b"lemora: clipboard: the X11 CLIPBOARD selection\n", said)
            self.assertIn(b"lemora: tray: none: hiding minimises the window\n", said)
            self.assertIn(b"lemora: settings: " + app.ini_path.encode() + b"\n", said)
            # The link's port opens once the window is up, its identity beside the settings.
            pem = os.path.join(app.folder, "lemora-link.pem")
            wait_until(lambda: b"lemora: link: port 9998, identity " + pem.encode() + b"\n"
                       in app.output(), what="the link")
            self.assertTrue(port_accepts(harness.LINK_PORT))
            # Its destination, localhost, is this copy itself: found to be a Lemora.
            wait_until(lambda: b"lemora: destination: by the link\n" in app.output(),
                       what="the destination's way")
            self.assertEqual(os.stat(pem).st_mode & 0o777, 0o600)
            app.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_taken_link_port_leaves_the_raw_wire_working_and_shows_nothing(self):
        with Session() as s, socket.create_server(("0.0.0.0", harness.LINK_PORT)) as taker:
            app = Instance(s, ["--verbose"], ini_bytes=ini(receive=True))
            app.window()
            wait_until(lambda: b"lemora: link: none: " in app.output(), what="the link's absence")
            self.assertIn("lemora: link: none: ポート 9998 で待ち受けできません (".encode(),
                          app.output())
            send_text(b"raw all the same")
            wait_until(lambda: s.clip_get() == b"raw all the same", what="the raw text")
            self.assertIsNone(app.mapped_error_box())
            app.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    main()
