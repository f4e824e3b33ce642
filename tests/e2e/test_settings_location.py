"""Where the settings file lives for an installed copy that its user may not write beside:
the user's own configuration folder, made at the first close and read at the next start,
unless an administrator's file lies beside the executable, which is then rewritten in place."""

import os
import pwd
import shutil
import stat
import tempfile
import unittest

from harness import BINARY, Lemora, Session, ini, main

DESIGN_BYTES = ini()


class UserLemora(Lemora):
    """The binary in `folder` (root's, mode 755) run by `user` with `home` as HOME."""

    def __init__(self, session, folder, user, home, config_home=None):
        self.session = session
        self.folder = folder
        self.executable = os.path.join(folder, "lemora")
        if not os.path.exists(self.executable):
            shutil.copy2(BINARY, self.executable)
        self.ini_path = os.path.join(folder, "lemora.ini")
        self.log_path = os.path.join(session.workdir, f"user-{len(session.instances)}.log")
        self.start_as(user, home,
                      None if config_home is None else {"XDG_CONFIG_HOME": config_home})


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class TestSettingsLocation(unittest.TestCase):
    def setUp(self):
        self.user = pwd.getpwnam("nobody")
        self.session = Session()
        self.addCleanup(self.session.close)
        # The user reaches the installed folder inside the session's own.
        os.chmod(self.session.workdir, 0o755)
        self.installed = os.path.join(self.session.workdir, "bin")
        os.mkdir(self.installed, 0o755)
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.session.workdir)
        os.chown(self.home, self.user.pw_uid, self.user.pw_gid)

    def start(self, **kwargs):
        return UserLemora(self.session, self.installed, self.user, self.home, **kwargs)

    def run_once(self, **kwargs):
        app = self.start(**kwargs)
        window = app.window()
        position = app.geometry(window)[:2]
        self.assertIsNone(app.mapped_error_box())
        app.close()
        self.assertEqual(app.wait_exit(), 0, app.output().decode("utf-8", "replace"))
        return position

    def test_the_file_goes_to_the_users_config_folder_and_is_read_back(self):
        self.run_once()
        config = os.path.join(self.home, ".config")
        path = os.path.join(config, "lemora", "lemora.ini")
        self.assertEqual(read(path), DESIGN_BYTES)
        self.assertEqual(os.stat(path).st_uid, self.user.pw_uid)
        for folder in (config, os.path.dirname(path)):
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
        self.assertEqual(sorted(os.listdir(self.installed)), ["lemora"])

        write(path, ini(left=300, top=250))
        self.assertEqual(self.run_once(), (300, 250))
        self.assertEqual(read(path), ini(left=300, top=250))

    def test_xdg_config_home_names_the_users_config_folder(self):
        config_home = os.path.join(self.home, "elsewhere")
        self.run_once(config_home=config_home)
        self.assertEqual(read(os.path.join(config_home, "lemora", "lemora.ini")), DESIGN_BYTES)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))

    def test_an_administrators_shared_file_is_used_and_rewritten_in_place(self):
        shared = os.path.join(self.installed, "lemora.ini")
        write(shared, b" 300\n+250\npeer\nTRUE\n0\n0\n0")
        os.chmod(shared, 0o666)
        before = os.stat(shared)
        self.assertEqual(self.run_once(), (300, 250))
        self.assertEqual(read(shared), ini(left=300, top=250, host=b"peer", receive=True))
        after = os.stat(shared)
        self.assertEqual((after.st_ino, after.st_uid), (before.st_ino, 0))
        self.assertEqual(sorted(os.listdir(self.installed)), ["lemora", "lemora.ini"])
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))


if __name__ == "__main__":
    main()
