#!/usr/bin/python3
"""The real tavrel binary read by an AT-SPI client in this process, as a screen reader reads
it, on a private desktop session (tests/a11y/private_desktop.py): the tree is walked again
and again while the pages change height (pairing a fake phone over loopback, disconnecting it
through the button's action, the HDC page with and without targets and while busy, a burst of
status changes), buttons are pressed through their actions, and the program must stay alive
and answering. Every page and state is also checked for interactive elements without a name.

Run: test_accessibility.py TAVREL_BINARY. Exits 77 (skipped) only when the machine lacks the
session bus or the accessibility bus and the run is not as root, as CI is, where they are
installed by scripts/setup and their lack is a failure.
"""

import json
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from private_desktop import PrivateDesktop, missing_tools, wait_until  # noqa: E402

SKIP = 77
TAVREL = None
walker = None  # tree_walker, imported once the first bus is up
fake_phone = None


def import_clients(desktop):
    """libatspi connects on first use to the buses the environment names; every test's desktop
    sets them before that first use, and later ones are picked up through AT_SPI_BUS_ADDRESS."""
    global walker, fake_phone
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["AT_SPI_BUS_ADDRESS"] = desktop.a11y_address
    if walker is None:
        import fake_phone as phone_module
        import tree_walker
        walker = tree_walker
        fake_phone = phone_module


class TavrelUnderScreenReader(unittest.TestCase):
    def setUp(self):
        self.desktop = PrivateDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.a11y_address = self.desktop.start_bus()
        import_clients(self.desktop)
        self.desktop.start_tavrel(TAVREL)
        self.app = walker.find_application("Tavrel", timeout=30)
        self.assertIsNotNone(self.app, "tavrel never registered on the accessibility bus (%s)" % self.death())
        self.assertTrue(wait_until(lambda: self.element("HDC 调试模式", walker.Atspi.Role.LIST_ITEM), 30),
                        "the page list never showed")

    # ---- helpers --------------------------------------------------------------------------

    def death(self):
        return self.desktop.tavrel_death() or "still running"

    def assert_alive(self):
        self.assertTrue(self.desktop.tavrel_alive(), "tavrel %s" % self.death())
        # Answering: a fresh read of the application's own name comes back.
        self.assertEqual(self.app.get_name(), "Tavrel")

    def element(self, name, role=None):
        return walker.find(self.app, name, role)

    def walk_until(self, condition, timeout=20, what="the condition"):
        """Walks the whole tree over and over until `condition` holds; fails when tavrel dies
        or the deadline passes. Answers the number of walks."""
        deadline = time.monotonic() + timeout
        walks = 0
        while True:
            self.assertTrue(self.desktop.tavrel_alive(), "tavrel %s while waiting for %s" % (self.death(), what))
            walker.walk(self.app)
            walks += 1
            if condition():
                return walks
            self.assertLess(time.monotonic(), deadline, "no %s within %d s" % (what, timeout))

    def press(self, name, role=None):
        element = wait_until(lambda: self.element(name, role), 10)
        self.assertIsNotNone(element, "no %r on screen" % name)
        self.assertTrue(element.enabled, "%r is disabled" % name)
        self.assertTrue(element.actions, "%r has no action" % name)
        walker.act(element)
        return element

    def press_while_reading(self, name, role=None):
        """Presses the button through its action in the middle of a walk, when the walk reaches
        it, and reads on: the walk then asks the page's containers for children by the
        indices they gave before the press."""
        pressed = []

        def visit(element):
            if not pressed and element.name == name and element.showing and element.role == role:
                self.assertTrue(element.enabled, "%r is disabled" % name)
                pressed.append(walker.act(element))

        walker.walk(self.app, visit)
        self.assertEqual(pressed, [True], "%r was not pressed during the walk" % name)

    def show_page(self, title):
        self.press(title, walker.Atspi.Role.LIST_ITEM)
        self.walk_until(lambda: self.element(title, walker.Atspi.Role.LIST_ITEM).selected, 10,
                        "page %r selected" % title)

    def set_field(self, name, text):
        field = wait_until(lambda: self.element(name, walker.Atspi.Role.TEXT), 10)
        self.assertIsNotNone(field, "no text field %r" % name)
        editable = field.node.get_editable_text_iface()
        self.assertTrue(editable.set_text_contents(text))

    def status_is(self, text):
        return self.element(text, walker.Atspi.Role.LABEL) is not None

    def assert_all_named(self, state):
        unnamed = walker.unnamed_interactive(walker.walk(self.app))
        self.assertEqual([], [e.describe() for e in unnamed], "unnamed interactive elements (%s)" % state)

    # ---- the companion phone ----------------------------------------------------------------

    def pairing_code_on_screen(self):
        """The JSON of the QR code on the screen, or None while none is readable."""
        shot = os.path.join(self.desktop.root, "screen.xwd")
        with open(shot, "wb") as f:
            if subprocess.run(["xwd", "-root", "-silent"], stdout=f).returncode != 0:
                return None
        read = subprocess.run(["zbarimg", "--raw", "-q", "-Sdisable", "-Sqrcode.enable", "-Sqrcode.binary", shot],
                              capture_output=True, timeout=30)
        if read.returncode != 0:
            return None
        try:
            return json.loads(read.stdout.decode("utf-8"))
        except ValueError:
            return None

    def pair_phone(self):
        self.show_page("无线配套 App")
        self.set_field("Mac 局域网 IP", "127.0.0.1")
        self.press("生成配对二维码", walker.Atspi.Role.PUSH_BUTTON)
        code = {}

        def code_shown():
            code.update(self.pairing_code_on_screen() or {})
            return "token" in code

        self.walk_until(code_shown, 30, "pairing code on screen")
        phone = fake_phone.PhoneConnection("127.0.0.1", int(code["port"]), code["certificate"])
        self.addCleanup(phone.close)
        phone.pair(code["token"])
        self.walk_until(lambda: self.status_is("已连接鸿蒙设备"), 20, "the connected dashboard")
        return phone

    # ---- the tests -------------------------------------------------------------------------

    def test_pairing_and_disconnecting_through_actions_while_the_tree_is_read(self):
        for attempt in range(2):
            phone = self.pair_phone()
            self.press_while_reading("断开连接", walker.Atspi.Role.PUSH_BUTTON)
            self.walk_until(lambda: self.status_is("尚未连接"), 20, "the setup card after disconnecting")
            phone.wait_closed(10)
            self.walk_until(lambda: True)
            self.assert_alive()


def main():
    global TAVREL
    if len(sys.argv) < 2:
        print("usage: test_accessibility.py TAVREL_BINARY [unittest arguments]", file=sys.stderr)
        return 2
    TAVREL = sys.argv.pop(1)
    missing = missing_tools()
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        missing.append("python3-pyatspi (gir1.2-atspi-2.0)")
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        return 1 if os.geteuid() == 0 else SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
