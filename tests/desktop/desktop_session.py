"""What the desktop tests share: a private X server, the accessibility bus, a window
manager, a data file of their own, and reading the programs' windows over AT-SPI.

Run inside a private session bus (dbus-run-session).
"""

import os
import shutil
import sqlite3
import subprocess
import tempfile
import time

import pyatspi

TIMEOUT = 20.0


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes while it is read; read again
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("not found over AT-SPI: " + what)


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((app for app in desktop if app is not None and app.name == name), None)


def window_of(app_name, title):
    app = application(app_name)
    if app is None:
        return None
    return next((window for window in app if window is not None and window.name == title), None)


def role(node):
    return node.getRoleName()


def find(window, name, roles):
    """The first control called `name` with one of `roles`, once it is there."""
    return wait_for(name, lambda: next(
        (n for n in descendants(window) if n.name == name and role(n) in roles), None))


def press(window, name):
    """Runs the first action of the menu item or button called `name`."""
    find(window, name, ("menu item", "push button")).queryAction().doAction(0)


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reported:
        display = reported.readline().strip()
    if not display:
        raise AssertionError("Xvfb did not start")
    return server, ":" + display


class Session:
    """An X server, the accessibility bus and, if asked for, openbox; a drive of its own
    holding a data file with the given contacts. Ends everything it started."""

    def __init__(self, empty_database, contacts, window_manager=False):
        self.started = []
        self.prefix = tempfile.mkdtemp(prefix="corvilo-desktop-")
        try:
            server, self.display = start_x_server()
            self.started.append(server)
            if window_manager:
                self._start_window_manager()
            self.started.append(self._start(["/usr/libexec/at-spi-bus-launcher",
                                             "--launch-immediately"]))
            wait_for("the accessibility bus", lambda: pyatspi.Registry.getDesktop(0) is not None)
            self.data = os.path.join(self.prefix, "drive_c", "Corvilo", "Data", "data.mdb")
            os.makedirs(os.path.dirname(self.data))
            shutil.copy(empty_database, self.data)
            with sqlite3.connect(self.data) as connection:
                connection.executemany("INSERT INTO data (CNAME, ENAME) VALUES (?, ?)", contacts)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def environment(self):
        return dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CORVILO_PREFIX=self.prefix)

    def run(self, program):
        """Starts one of the programs on this session's display and drive."""
        process = subprocess.Popen([program], env=self.environment())
        self.started.append(process)
        return process

    def x(self, *command):
        """Runs an X client on this session's display; its standard output."""
        return subprocess.run(command, env=self.environment(), check=True,
                              capture_output=True, text=True).stdout

    def stored(self, query):
        with sqlite3.connect(self.data) as connection:
            return connection.execute(query).fetchall()

    def close(self):
        for process in reversed(self.started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        self.started = []
        shutil.rmtree(self.prefix, ignore_errors=True)

    def _start(self, command):
        return subprocess.Popen(command, env=self.environment(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def _start_window_manager(self):
        # On a busy machine openbox now and then fails to open a display that has just
        # come up; it then ends at once, and starting it again works.
        for _ in range(3):
            window_manager = self._start(["openbox", "--sm-disable"])
            self.started.append(window_manager)
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and window_manager.poll() is None:
                if self._window_manager_runs():
                    return
                time.sleep(0.1)
        raise AssertionError("openbox did not start")

    def _window_manager_runs(self):
        # A window manager names its check window on the root window.
        shown = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                               env=self.environment(), capture_output=True, text=True).stdout
        return "window id" in shown
