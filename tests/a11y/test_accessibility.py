#!/usr/bin/python3
"""The real tavrel binary read by an AT-SPI client in this process, as a screen reader reads
it, on a private desktop session (tests/a11y/private_desktop.py): the tree is walked again
and again while the pages change height (pairing a fake phone over loopback, disconnecting it
through the button's action, the HDC page with and without targets and while busy, a burst of
status changes, a push that another program's clipboard holds up), buttons are pressed through their actions, and the program must stay alive
and answering. Every page and state is also checked for interactive elements without a name.

Run: test_accessibility.py TAVREL_BINARY. Exits 77 (skipped) only when the machine lacks the
buses, pyatspi, xwd or zbarimg and the run is not as root; as root, as CI runs it after
scripts/setup has installed them, their lack is a failure.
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

from private_desktop import PrivateDesktop, missing_tools  # noqa: E402

SKIP = 77
BURST = 1000
TAVREL = None
# Another program on the display that owns the clipboard and misbehaves (tests/support/ClipboardPeer.cpp).
CLIPBOARD_PEER = os.environ.get("TAVREL_CLIPBOARD_PEER", "")
walker = None  # tree_walker, imported once the first bus is up
fake_phone = None


def import_clients(desktop, a11y_address):
    """libatspi connects on first use to the buses the environment names, and stays with them."""
    global walker, fake_phone
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["AT_SPI_BUS_ADDRESS"] = a11y_address
    import fake_phone as phone_module
    import tree_walker
    walker = tree_walker
    fake_phone = phone_module


class TavrelUnderScreenReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = PrivateDesktop()
        try:
            import_clients(cls.desktop, cls.desktop.start_bus())
        except BaseException:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.last_walk = []
        self.desktop.start_tavrel(TAVREL)
        self.addCleanup(self.desktop.stop_tavrel)
        self.app = walker.find_application(self.desktop.tavrel.pid, timeout=30)
        self.assertIsNotNone(self.app, "tavrel never registered on the accessibility bus (%s)" % self.death())
        self.wait_for("HDC 调试模式", walker.Atspi.Role.LIST_ITEM, timeout=30)

    # ---- helpers --------------------------------------------------------------------------

    def death(self):
        return self.desktop.tavrel_death() or "still running"

    def assert_alive(self):
        self.assertTrue(self.desktop.tavrel_alive(), "tavrel %s" % self.death())
        # Answering: a fresh read of the application's own name comes back.
        self.assertEqual(self.app.get_name(), "Tavrel")

    def walk_until(self, condition, timeout=20, what="the condition"):
        """Walks the whole tree over and over until `condition`, given the elements of a walk,
        answers something true, and answers that; fails when tavrel dies or the deadline
        passes."""
        deadline = time.monotonic() + timeout
        while True:
            self.assertTrue(self.desktop.tavrel_alive(), "tavrel %s while waiting for %s" % (self.death(), what))
            self.last_walk = walker.walk(self.app)
            result = condition(self.last_walk)
            if result:
                return result
            self.assertLess(time.monotonic(), deadline, "no %s within %d s" % (what, timeout))

    def wait_for(self, name, role=None, timeout=10):
        return self.walk_until(lambda seen: walker.first(seen, name, role), timeout, "%r on screen" % name)

    def press(self, name, role=None):
        element = self.wait_for(name, role)
        self.assertTrue(element.enabled, "%r is disabled" % name)
        self.assertTrue(element.actions, "%r has no action" % name)
        self.assertTrue(walker.act(element))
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
        self.walk_until(lambda seen: walker.first(seen, title, walker.Atspi.Role.LIST_ITEM).selected, 10,
                        "page %r selected" % title)

    def set_field(self, name, text):
        field = self.wait_for(name, walker.Atspi.Role.TEXT)
        self.assertTrue(field.node.get_editable_text_iface().set_text_contents(text))

    @staticmethod
    def label(text):
        return lambda seen: walker.first(seen, text, walker.Atspi.Role.LABEL)

    @staticmethod
    def list_item(text):
        return lambda seen: walker.first(seen, text, walker.Atspi.Role.LIST_ITEM)

    @staticmethod
    def containing(text):
        return lambda seen: any(text in e.name and e.showing for e in seen)

    @staticmethod
    def picker(seen):
        """The target picker, found by the label that names it for a screen reader."""
        for element in seen:
            if element.role == walker.Atspi.Role.COMBO_BOX and "当前设备：" in element.labels():
                return element
        return None

    def assert_all_named(self, state):
        """No interactive element without a name in the state the last walk found."""
        unnamed = walker.unnamed_interactive(self.last_walk)
        self.assertEqual([], [e.describe() for e in unnamed], "unnamed interactive elements (%s)" % state)

    def assert_page_area_named(self, page):
        """The page's scroll area, a focus stop, carries the page's title."""
        area = walker.first(self.last_walk, page, walker.Atspi.Role.FILLER)
        self.assertIsNotNone(area, "no scroll area named %r" % page)
        self.assertTrue(area.focusable)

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

        def code_shown(_):
            code.update(self.pairing_code_on_screen() or {})
            return "token" in code

        self.walk_until(code_shown, 30, "pairing code on screen")
        self.wait_for("配对二维码")
        self.assert_all_named("pairing code shown")
        phone = fake_phone.PhoneConnection("127.0.0.1", int(code["port"]), code["certificate"])
        self.addCleanup(phone.close)
        phone.pair(code["token"])
        self.walk_until(self.label("已连接鸿蒙设备"), 20, "the connected dashboard")
        return phone

    # ---- the tests -------------------------------------------------------------------------

    def test_pairing_and_disconnecting_through_actions_while_the_tree_is_read(self):
        phone = self.pair_phone()
        self.assert_all_named("paired")
        self.press_while_reading("断开连接", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(self.label("尚未连接"), 20, "the setup card after disconnecting")
        phone.wait_closed(10)
        self.assert_alive()
        self.assert_all_named("after disconnecting")
        self.assert_page_area_named("无线配套 App")

    def test_a_burst_of_status_changes_while_the_tree_is_read(self):
        phone = self.pair_phone()
        sent = []

        # Ten frames for each element read: the status changes a thousand times during the
        # walks, text and undecodable text in turn, so every frame changes it.
        def send_some(element):
            for _ in range(min(10, BURST - len(sent))):
                payload = ("手机文字 %d" % len(sent)).encode("utf-8") if len(sent) % 2 == 0 else b"\xff\xfe"
                phone.send_frame("clipboard.text", payload)
                sent.append(True)

        while len(sent) < BURST:
            self.assertTrue(self.desktop.tavrel_alive(), "tavrel %s during the burst" % self.death())
            walker.walk(self.app, send_some)
        acks = [phone.receive_frame(20).type for _ in range(BURST)]
        self.assertEqual(acks, ["clipboard.ack"] * BURST)
        self.walk_until(self.label("接收手机剪贴板失败"), 10, "the last status of the burst")
        self.assert_alive()
        self.assert_all_named("after the burst")

    def test_a_push_held_up_by_another_programs_clipboard_while_the_tree_is_read(self):
        """Another program owns the clipboard and never answers: the push ends with the reason
        in the status while the tree is read throughout, and the page stays whole."""
        self.pair_phone()
        owner = subprocess.Popen([CLIPBOARD_PEER, "silent"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(owner.wait, 10)
        self.addCleanup(owner.terminate)
        self.assertEqual(owner.stdout.readline().strip(), b"ready")
        self.press_while_reading("Mac 剪贴板 → 手机", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(self.label("无法读取 Mac 剪贴板：拥有剪贴板的程序没有应答"), 20, "the reason in the status")
        self.assert_alive()
        self.assert_all_named("a push held up by another program")
        self.assert_page_area_named("无线配套 App")

    def test_hdc_page_with_and_without_targets_and_busy_while_the_tree_is_read(self):
        self.assertEqual(self.app.get_child_at_index(0).get_name(), "Tavrel")
        self.walk_until(self.picker, 10, "the target picker labelled by its caption")
        self.assert_all_named("HDC page, no targets")
        self.assert_page_area_named("HDC 调试模式")

        self.desktop.write_hdc_targets(["FAKE0001", "127.0.0.1:5555"])
        self.press_while_reading("刷新设备", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(self.list_item("127.0.0.1:5555"), 20, "the targets in the picker")
        self.assert_all_named("HDC page, two targets")

        # A phone name shows the resolution caption under its row; the page grows and shrinks.
        self.set_field("手机名称：", "pxn-mate80")
        self.walk_until(self.containing("pxn-mate80.local"), 20, "the resolution caption")
        self.set_field("手机名称：", "")
        self.walk_until(lambda seen: not self.containing("pxn-mate80.local")(seen), 20, "the caption gone")

        # Busy: a refresh that hangs in hdc disables the page until it is released.
        self.desktop.set_hdc_switch("hang", "list targets")
        self.press_while_reading("刷新设备", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(lambda seen: walker.first(seen, "处理中"), 20, "the busy page")
        self.assert_all_named("HDC page, busy")
        self.desktop.clear_hdc_switch("hang")
        self.desktop.set_hdc_switch("release")
        self.walk_until(lambda seen: not walker.first(seen, "处理中"), 20, "the end of the busy state")

        self.desktop.write_hdc_targets([])
        self.press_while_reading("刷新设备", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(self.list_item("未发现设备（请确保已开启 USB 调试）"), 20, "the targets gone")
        self.assert_alive()
        self.assert_all_named("HDC page, targets gone")

        # hdc's server cannot be reached: the tool's own words are the status, not a target.
        self.desktop.set_hdc_switch("server-down")
        self.press_while_reading("刷新设备", walker.Atspi.Role.PUSH_BUTTON)
        self.walk_until(self.containing("Connect server failed"), 20, "the failure in the status")
        self.desktop.clear_hdc_switch("server-down")
        self.assertFalse(self.list_item("Connect server failed")(walker.walk(self.app)), "the failure listed as a target")
        self.assert_all_named("HDC page, hdc server down")

    def test_shortcuts_page_names_each_recorder_by_its_action_and_binding(self):
        self.show_page("快捷键与说明")
        recorder = "远程粘贴手机剪贴板：⌘ ⌃ V"
        self.wait_for(recorder, walker.Atspi.Role.PUSH_BUTTON)
        self.assert_all_named("shortcuts page")
        self.assert_page_area_named("快捷键与说明")
        self.press(recorder, walker.Atspi.Role.PUSH_BUTTON)
        recording = "远程粘贴手机剪贴板：请按下快捷键组合…"
        self.wait_for(recording, walker.Atspi.Role.PUSH_BUTTON)
        self.assert_all_named("shortcuts page, recording")
        self.press(recording, walker.Atspi.Role.PUSH_BUTTON)
        self.wait_for(recorder, walker.Atspi.Role.PUSH_BUTTON)
        self.assert_alive()


def main():
    global TAVREL
    if len(sys.argv) < 2:
        print("usage: test_accessibility.py TAVREL_BINARY [unittest arguments]", file=sys.stderr)
        return 2
    TAVREL = sys.argv.pop(1)
    missing = missing_tools()
    if not os.access(CLIPBOARD_PEER, os.X_OK):
        missing.append("the clipboard peer (TAVREL_CLIPBOARD_PEER)")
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
