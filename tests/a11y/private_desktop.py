"""A desktop session of the test's own for the real tavrel binary and an AT-SPI client.

`PrivateDesktop` starts a private session bus (`dbus-daemon --session`) and activates the
accessibility bus on it through org.a11y.Bus.GetAddress (the session bus starts
at-spi-bus-launcher, which starts the accessibility bus and the registry). `start_tavrel`
runs the binary in it with a home folder, XDG folders and a temporary folder that are fresh
for that start, so nothing of the user's is read or written, and with the fake hdc first on
PATH. Everything it started is ended and its folders removed by `close`.

`missing_tools` tells what the machine lacks to run any of this.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

SUPPORT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
# The buses, and the screen grab and QR decoder that read the pairing code off the screen.
TOOLS = ("dbus-daemon", "dbus-send", "xwd", "zbarimg")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def wait_until(condition, timeout, interval=0.05):
    """Polls `condition` until it answers something true or `timeout` seconds have passed;
    answers its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


def missing_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.access(BUS_LAUNCHER, os.X_OK):
        missing.append(BUS_LAUNCHER)
    if not os.environ.get("DISPLAY"):
        missing.append("an X display (DISPLAY)")
    return missing


class PrivateDesktop:
    """One session bus and accessibility bus for a whole run (libatspi keeps to the first bus
    it reaches), and a fresh home, temporary folder and fake-hdc state for each start of the
    program."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tavrel-a11y-")
        self.bus = None
        self.tavrel = None
        self.runs = 0
        self.hdc_state = None
        self.env = dict(os.environ)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        for name in ("QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)

    def start_bus(self, timeout=20):
        """Starts the session bus and the accessibility bus; answers the accessibility bus's
        address. The program finds that bus as a desktop's programs do, through the session
        bus (Qt 6.4 reads AT_SPI_BUS_ADDRESS, when set, before it listens for the bus and then
        never registers). The bus runs in a process group of its own, which its activated
        services (the launcher, the accessibility bus, the registry) share."""
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, start_new_session=True)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon printed no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        a11y_address = wait_until(self._a11y_bus_address, timeout, interval=0.1)
        if not a11y_address:
            raise RuntimeError("org.a11y.Bus.GetAddress gave no address within %d s" % timeout)
        return a11y_address

    def _a11y_bus_address(self):
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--reply-timeout=5000", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=self.env, capture_output=True, text=True, timeout=10)
        return reply.stdout.strip() if reply.returncode == 0 else ""

    def write_hdc_targets(self, targets):
        with open(os.path.join(self.hdc_state, "targets"), "w") as f:
            f.write("".join(t + "\n" for t in targets))

    def set_hdc_switch(self, name, value=""):
        with open(os.path.join(self.hdc_state, "switches", name), "w") as f:
            f.write(value)

    def clear_hdc_switch(self, name):
        try:
            os.remove(os.path.join(self.hdc_state, "switches", name))
        except FileNotFoundError:
            pass

    def start_tavrel(self, binary):
        """Starts the program with a home of its own and the fake hdc first on PATH."""
        self.runs += 1
        run = os.path.join(self.root, "run-%d" % self.runs)
        home, tmp, self.hdc_state = (os.path.join(run, name) for name in ("home", "tmp", "hdc"))
        for folder in (home, tmp, os.path.join(self.hdc_state, "bin"), os.path.join(self.hdc_state, "switches"),
                       os.path.join(self.hdc_state, "phone")):
            os.makedirs(folder)
        os.chmod(home, 0o700)
        os.symlink(os.path.join(SUPPORT_DIR, "fake_hdc"), os.path.join(self.hdc_state, "bin", "hdc"))
        env = dict(self.env)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": home,
            "TMPDIR": tmp,
            "FAKE_HDC_STATE": self.hdc_state,
            "PATH": os.path.join(self.hdc_state, "bin") + os.pathsep + os.environ.get("PATH", ""),
        })
        self.tavrel = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL)
        return self.tavrel

    def tavrel_alive(self):
        return self.tavrel is not None and self.tavrel.poll() is None

    def tavrel_death(self):
        """How the program ended, in words, or None while it runs."""
        code = self.tavrel.poll() if self.tavrel else None
        if code is None:
            return None
        if code < 0:
            return "killed by %s" % signal.Signals(-code).name
        return "exited with status %d" % code

    def stop_tavrel(self):
        if self.tavrel is None or self.tavrel.poll() is not None:
            return
        self.tavrel.terminate()
        try:
            self.tavrel.wait(10)
        except subprocess.TimeoutExpired:
            self.tavrel.kill()
            self.tavrel.wait()

    def close(self):
        self.stop_tavrel()
        if self.bus is not None:
            group = self.bus.pid
            self.bus.terminate()
            self.bus.wait()
            self.bus.stdout.close()
            # The launcher and the accessibility bus leave once the session bus is gone; the
            # group is ended in case one of them is slow to notice.
            try:
                os.killpg(group, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)
