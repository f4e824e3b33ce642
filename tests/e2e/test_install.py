"""The install into the user's own ~/.local, as the README gives it."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import Session, main

BUILD_DIR = os.environ.get("LEMORA_BUILD_DIR", "")
DESIGN_VALUES = b"211\r\n119\r\nlocalhost\r\n0\r\n0\r\n0\r\n0\r\n"


def install(prefix):
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class TestInstall(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="lemora-home-")
        self.prefix = os.path.join(self.home, ".local")
        self.data = os.path.join(self.prefix, "share")
        install(self.prefix)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_the_install_registers_with_the_desktop_and_validates(self):
        entry = os.path.join(self.data, "applications", "net.lemora.Lemora.desktop")
        metainfo = os.path.join(self.data, "metainfo", "net.lemora.Lemora.metainfo.xml")
        subprocess.run(["desktop-file-validate", entry], check=True)
        subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], check=True,
                       stdout=subprocess.PIPE)
        parser = configparser.RawConfigParser()
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        desktop = parser["Desktop Entry"]
        self.assertEqual(desktop["Name"], "Lemora")
        self.assertEqual(desktop["Exec"], os.path.join(self.prefix, "bin", "lemora"))
        self.assertEqual(desktop["Categories"], "Utility;Network;")
        self.assertEqual(desktop["Terminal"], "false")
        self.assertIn("Comment[ja]", desktop)
        for size in (32, 48, 128, 256):
            icon = os.path.join(self.data, "icons", "hicolor", f"{size}x{size}", "apps",
                                "lemora.png")
            self.assertTrue(os.path.isfile(icon), icon)
            with open(icon, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(int.from_bytes(header[16:20], "big"), size)

    def test_the_installed_program_keeps_its_settings_beside_itself(self):
        bin_dir = os.path.join(self.prefix, "bin")
        with Session() as s:
            app = s.start(folder=bin_dir)
            app.window()
            app.close()
            self.assertEqual(app.wait_exit(), 0)
            # Started from another folder: the file lies beside the executable, not there.
            self.assertEqual(app.ini_path, os.path.join(bin_dir, "lemora.ini"))
            self.assertEqual(app.ini(), DESIGN_VALUES)
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "lemora.ini")))


if __name__ == "__main__":
    main()
