"""The program's window on a real X display (Xvfb), at the scales QT_SCALE_FACTOR gives, read as a person and a
screen reader read it: a picture of it at each scale and desktop font for a person to look at, and the window
read over a real accessibility bus (AT-SPI) with pyatspi, as a screen reader reads it.

    window_on_screen_test.py WINDOW_ON_SCREEN PICTURE_FOLDER

The test starts its own X server, session bus and accessibility bus, and a registration server on 127.0.0.1.
"""
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

WINDOW = None
PICTURES = None
SCALES = ["1", "1.25", "1.5", "2"]
FONTS = {"usual": [], "14pt": ["--font-size", "14"]}
SCREEN = (2000, 1500)
LIMIT = 60  # seconds for anything to happen on a loaded machine; reached only on failure
THANKS = "Tack, nyckeln går till dig."


def wait_for(condition, what, step=None):
    """Waits until condition() is true (its value is returned), running `step` between tries."""
    deadline = time.monotonic() + LIMIT
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        if step:
            step()
        else:
            time.sleep(0.05)


class Desktop:
    """An X server, a session bus and an accessibility bus of the test's own, with accessibility switched on as
    a screen reader switches it on."""

    def __init__(self):
        self.processes = []
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                   pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as display:
            os.environ["DISPLAY"] = ":" + display.readline().strip()
        read, write = os.pipe()
        self.start(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as address:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address.readline().strip()
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        from gi.repository import Gio, GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        wait_for(lambda: self.has_name(session, "org.a11y.Bus"), "the accessibility bus")
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, LIMIT * 1000, None)

    @staticmethod
    def has_name(bus, name):
        from gi.repository import GLib, Gio
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, LIMIT * 1000, None)
        return reply.unpack()[0]

    def start(self, command, **options):
        self.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, **options))

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


class RegistrationServer(http.server.ThreadingHTTPServer):
    """Answers every registration with THANKS, on 127.0.0.1 at a port of its own."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                body = THANKS.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/plain; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.host = "127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()


def picture_size(png):
    with open(png, "rb") as picture:
        header = picture.read(24)
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def window_environment(scale):
    return dict(os.environ, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale)


def drawn_place(pid):
    """Where the X server shows the window of process `pid`: x, y, width, height in the screen's pixels; None
    while it shows none."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=True).stdout
    for window in re.findall(r"^\s+(0x[0-9a-f]+) \"Kundregistrering\"", tree, re.MULTILINE):
        owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True).stdout
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if owner.strip().endswith(" %d" % pid) and "IsViewable" in info:
            value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
            return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))
    return None


class Pictures(unittest.TestCase):
    """The window after a successful send at each scale and font, left in PICTURE_FOLDER for a person to look
    at."""

    def test_the_window_is_pictured_at_every_scale_and_font(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "MORKEL.INI"), "w") as ini:
                ini.write("[Register]\r\nTagare=Anna\r\n")
            for scale in SCALES:
                sizes = {}
                for font, options in FONTS.items():
                    with self.subTest(scale=scale, font=font):
                        picture = os.path.join(PICTURES, "window-scale-%s-font-%s.png" % (scale, font))
                        subprocess.run([WINDOW, *options, "--send", "asa.oberg@angbybygg.se", "--picture", picture],
                                       cwd=directory, env=window_environment(scale), check=True, timeout=LIMIT)
                        width, height = picture_size(picture)
                        self.assertTrue(width <= SCREEN[0] and height <= SCREEN[1], "larger than the screen")
                        sizes[font] = (width, height)
                self.assertTrue(all(map(lambda large, usual: large > usual, sizes["14pt"], sizes["usual"])))


class ScreenReader(unittest.TestCase):
    """The real window read and worked through the accessibility bus, as a screen reader does."""

    @classmethod
    def setUpClass(cls):
        import pyatspi
        from gi.repository import GLib
        cls.pyatspi = pyatspi
        cls.context = GLib.MainContext.default()
        cls.inserted = []
        pyatspi.Registry.registerEventListener(cls.record, "object:text-changed:insert")
        cls.server = RegistrationServer()
        cls.directory = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.directory.name, "MORKEL.INI"), "w") as ini:
            ini.write("[Register]\r\nTagare=Anna\r\n")

    @classmethod
    def tearDownClass(cls):
        cls.pyatspi.Registry.deregisterEventListener(cls.record, "object:text-changed:insert")
        cls.server.shutdown()
        cls.directory.cleanup()

    @classmethod
    def record(cls, event):
        if event.source.name == "Status" and event.any_data.strip():
            cls.inserted.append(event.any_data.strip())

    def pump(self):
        while self.context.iteration(False):
            pass
        time.sleep(0.02)

    def start_window(self, scale):
        self.inserted.clear()
        window = subprocess.Popen([WINDOW, "--host", self.server.host], cwd=self.directory.name,
                                  env=window_environment(scale))
        self.addCleanup(lambda: (window.terminate(), window.wait()))
        desktop = self.pyatspi.Registry.getDesktop(0)

        def frame():
            for app in desktop:
                if app is not None and app.get_process_id() == window.pid and app.childCount > 0:
                    return app[0]
            return None

        self.window = window
        return wait_for(frame, "the window on the accessibility bus", self.pump)

    def find(self, root, role, name=None):
        return self.pyatspi.findDescendant(
            root, lambda o: o.getRole() == role and (name is None or o.name == name), True)

    def press(self, button):
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("press") if "press" in names else 0)

    def test_the_window_reads_as_a_window_with_its_controls_named(self):
        roles = self.pyatspi
        frame = self.start_window("1")
        self.assertEqual(frame.getRole(), roles.ROLE_FRAME)
        self.assertEqual(frame.name, "Kundregistrering")
        email = self.find(frame, roles.ROLE_TEXT, "E-post:")
        self.assertIsNotNone(email)
        self.assertTrue(email.description.startswith("Du måste ange en giltig e-postadress"))
        status = self.find(frame, roles.ROLE_TEXT, "Status")
        self.assertIsNotNone(status)
        self.assertEqual(status.parent, frame)
        self.assertIsNotNone(self.find(frame, roles.ROLE_PUSH_BUTTON, "Skicka!"))

    def test_an_empty_address_is_told_in_a_message_box(self):
        roles = self.pyatspi
        frame = self.start_window("1")
        self.press(self.find(frame, roles.ROLE_PUSH_BUTTON, "Skicka!"))
        app = frame.parent

        def message_box():
            for window in app:
                if window is not None and window.getRole() in (roles.ROLE_ALERT, roles.ROLE_DIALOG):
                    return window
            return None

        box = wait_for(message_box, "the message box", self.pump)
        self.assertEqual(box.name, "Kundregistrering")
        self.assertIsNotNone(self.find(box, roles.ROLE_LABEL, "Du måste ange en giltig e-postadress."))
        self.press(self.find(box, roles.ROLE_PUSH_BUTTON))
        wait_for(lambda: message_box() is None, "the message box to close", self.pump)

    def test_every_status_line_is_read_as_it_arrives_and_the_button_becomes_ok(self):
        roles = self.pyatspi
        frame = self.start_window("1")
        self.find(frame, roles.ROLE_TEXT, "E-post:").queryEditableText().setTextContents("kund@exempel.se")
        self.press(self.find(frame, roles.ROLE_PUSH_BUTTON, "Skicka!"))
        wait_for(lambda: self.find(frame, roles.ROLE_PUSH_BUTTON, "Ok"), "the button to read Ok", self.pump)
        lines = ["Kontaktar %s..." % self.server.host, "Skickar kundregistrering...", THANKS]
        wait_for(lambda: len(self.inserted) >= len(lines), "the status lines", self.pump)
        self.assertEqual(self.inserted, lines)

    def test_extents_are_where_the_window_is_drawn_at_every_scale(self):
        roles = self.pyatspi
        for scale in SCALES:
            with self.subTest(scale=scale):
                frame = self.start_window(scale)
                drawn = wait_for(lambda: drawn_place(self.window.pid), "the window on the screen", self.pump)
                extents = frame.queryComponent().getExtents(roles.DESKTOP_COORDS)
                self.assertEqual((extents.x, extents.y, extents.width, extents.height), drawn)
                button = self.find(frame, roles.ROLE_PUSH_BUTTON, "Skicka!").queryComponent()
                inside = button.getExtents(roles.DESKTOP_COORDS)
                self.assertTrue(drawn[0] <= inside.x and inside.x + inside.width <= drawn[0] + drawn[2])
                self.assertTrue(drawn[1] <= inside.y and inside.y + inside.height <= drawn[1] + drawn[3])
                self.doCleanups()


if __name__ == "__main__":
    WINDOW, PICTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(PICTURES, exist_ok=True)
    desktop = Desktop()
    try:
        result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    finally:
        desktop.stop()
    sys.exit(0 if result.wasSuccessful() else 1)
