"""The Debian package as a user of a Debian desktop gets it: built with scripts/package,
installed with apt, started by an ordinary user and closed, then removed without a trace."""

import configparser
import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import SKIPPED, Lemora, Session, main, run

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DESIGN_VALUES = b"211\r\n119\r\nlocalhost\r\n0\r\n0\r\n0\r\n0\r\n"
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y"]
ICON_SIZES = (32, 48, 128, 256)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(Lemora VERSION (\S+)", f.read(), re.M).group(1)


def package_installed():
    result = run("dpkg-query", "-W", "-f=${Status}", "lemora", check=False)
    return result.returncode == 0 and b"install ok installed" in result.stdout


def owned_by_a_package(path):
    return run("dpkg-query", "-S", path, check=False).returncode == 0


class InstalledLemora(Lemora):
    """/usr/bin/lemora run by `user` with `home` as HOME, on the session's display."""

    def __init__(self, session, user, home):
        self.session = session
        self.folder = home
        self.executable = "/usr/bin/lemora"
        self.ini_path = os.path.join(home, ".config", "lemora", "lemora.ini")
        self.log_path = os.path.join(session.workdir, "installed.log")
        self.start_as(user, home)


class TestPackage(unittest.TestCase):
    def setUp(self):
        self.output = tempfile.mkdtemp(prefix="lemora-package-")
        os.chmod(self.output, 0o755)  # apt reads the package as its own user, _apt
        self.addCleanup(shutil.rmtree, self.output, ignore_errors=True)
        self.addCleanup(self.purge_if_installed)

    def purge_if_installed(self):
        if package_installed():
            run(*APT, "remove", "--purge", "lemora", check=False)

    def build(self):
        # At the lowest priority, so that the compiler does not slow down the tests beside it.
        result = subprocess.run(["nice", "-n", "19", os.path.join(ROOT, "scripts", "package"),
                                 self.output], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        said = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, f"scripts/package failed:\n{said[-6000:]}")
        arch = run("dpkg", "--print-architecture").stdout.decode().strip()
        name = f"lemora_{project_version()}_{arch}.deb"
        self.assertEqual([os.path.basename(p) for p in glob.glob(f"{self.output}/*.deb")],
                         [name])
        return name

    def check_installed_files(self, files):
        expected = ["/usr/bin/lemora", "/usr/share/applications/net.lemora.Lemora.desktop",
                    "/usr/share/metainfo/net.lemora.Lemora.metainfo.xml"]
        expected += [f"/usr/share/icons/hicolor/{n}x{n}/apps/lemora.png" for n in ICON_SIZES]
        for path in expected:
            self.assertIn(path, files)
            self.assertTrue(os.path.isfile(path), path)
        self.assertTrue(os.access("/usr/bin/lemora", os.X_OK))
        entry = "/usr/share/applications/net.lemora.Lemora.desktop"
        subprocess.run(["desktop-file-validate", entry], check=True, stdout=subprocess.PIPE)
        parser = configparser.RawConfigParser()
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        self.assertEqual(parser["Desktop Entry"]["Exec"], "/usr/bin/lemora")
        self.assertEqual(parser["Desktop Entry"]["Actions"], "send;settings;")
        self.assertEqual(parser["Desktop Action send"]["Exec"], "/usr/bin/lemora --send")
        self.assertEqual(parser["Desktop Action settings"]["Exec"], "/usr/bin/lemora --settings")

    def run_as_user(self):
        user = pwd.getpwnam("nobody")
        home = tempfile.mkdtemp(prefix="lemora-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        os.chown(home, user.pw_uid, user.pw_gid)
        with Session() as s:
            app = InstalledLemora(s, user, home)
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0, app.output().decode("utf-8", "replace"))
        # /usr/bin is not the user's to write: the settings went to the user's own folder.
        self.assertEqual(app.ini(), DESIGN_VALUES)
        self.assertEqual(os.stat(app.ini_path).st_uid, user.pw_uid)
        self.assertFalse(os.path.exists("/usr/bin/lemora.ini"))

    def test_build_install_run_and_remove(self):
        name = self.build()
        result = run(*APT, "install", f"./{name}", cwd=self.output, check=False)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertTrue(package_installed())
        files = run("dpkg", "-L", "lemora").stdout.decode().splitlines()
        self.check_installed_files(files)

        self.run_as_user()

        result = run(*APT, "remove", "--purge", "lemora", check=False)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertFalse(package_installed())
        # A folder stays rightly when another package owns it or holds others' files in it.
        left = [path for path in files if path != "/." and os.path.lexists(path)
                and not (os.path.isdir(path) and not os.path.islink(path)
                         and (owned_by_a_package(path) or os.listdir(path)))]
        self.assertEqual(left, [])


if __name__ == "__main__":
    missing = [tool for tool in ("dpkg-buildpackage", "dh", "lintian") if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/test installs them)")
        sys.exit(SKIPPED)
    if package_installed():
        print("SKIP: a lemora package is installed already; this test would replace and remove it")
        sys.exit(SKIPPED)
    main()
