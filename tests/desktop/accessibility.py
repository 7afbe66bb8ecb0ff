"""Reads the programs' windows over AT-SPI, as a screen reader such as Orca does.

Run inside a private session bus (dbus-run-session). Starts its own X server (Xvfb) and
the accessibility bus (at-spi-bus-launcher), then Corvilo over a data file with one
contact, CorviloRemove and CorviloExchange, and checks the names, roles and labelled-by
relations that the accessibility bus reports.

    accessibility.py <Corvilo> <CorviloRemove> <empty data.mdb> <CorviloExchange>
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi

FIELDS = ["中文姓名", "英文姓名", "性別", "出生日期", "地址", "電話號碼", "電郵", "ICQ號碼", "備註"]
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


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def role(node):
    return node.getRoleName()


def press(window, name):
    """Runs the first action of the menu item or button called `name`."""
    item = wait_for(name, lambda: next(
        (n for n in descendants(window)
         if n.name == name and role(n) in ("menu item", "push button")), None))
    item.queryAction().doAction(0)


def check_text_boxes(window, expected):
    boxes = [n for n in descendants(window) if role(n) == "text"]
    names = [box.name for box in boxes]
    assert sorted(names) == sorted(expected), names
    for box in boxes:
        labels = labelled_by(box)
        assert labels == [box.name + ":"], (box.name, labels)


def check_main_window():
    window = wait_for("the main window", lambda: window_of("Corvilo", "Corvilo"))
    assert role(window) == "frame", role(window)
    check_text_boxes(window, FIELDS)
    return window


def check_search_dialog(main):
    press(main, "以中文名字搜尋")
    dialog = wait_for("the search dialog", lambda: window_of("Corvilo", "搜尋資料"))
    assert role(dialog) in ("dialog", "frame"), role(dialog)
    check_text_boxes(dialog, ["請輸入中文姓名"])
    buttons = sorted(n.name for n in descendants(dialog) if role(n) == "push button")
    assert buttons == ["取消", "搜尋"], buttons
    press(dialog, "取消")


def check_about_box(main):
    press(main, "關於Corvilo")
    about = wait_for("the About box", lambda: window_of("Corvilo", "關於Corvilo"))
    assert role(about) == "dialog", role(about)
    controls = [n for n in descendants(about) if role(n) in ("label", "push button", "image")]
    unnamed = [role(n) for n in controls if not n.name]
    assert not unnamed, unnamed
    names = [n.name for n in controls]
    for expected in ("確定", "系統資訊(S)...", "版本 1.0.0", "Corvilo 圖示"):
        assert expected in names, (expected, names)
    press(about, "確定")


def check_uninstaller():
    window = wait_for("the uninstaller", lambda: window_of("CorviloRemove", "Corvilo移除程式"))
    assert role(window) in ("dialog", "frame"), role(window)
    names = [n.name for n in descendants(window) if n.getState().contains(pyatspi.STATE_SHOWING)]
    for expected in ("是否移除\"Corvilo\"?", "是", "否"):
        assert expected in names, (expected, names)


def check_exchange_window():
    window = wait_for("the exchange window",
                      lambda: window_of("Corvilo匯入匯出", "Corvilo匯入匯出"))
    assert role(window) == "frame", role(window)
    tabs = sorted(n.name for n in descendants(window) if role(n) == "page tab")
    assert tabs == sorted(["匯入(I)", "匯出(E)", "同步(S)"]), tabs
    boxes = [n for n in descendants(window) if role(n) == "text" and n.name == "檔案"]
    assert boxes, "no text box named 檔案"
    for box in boxes:
        assert "檔案(F):" in labelled_by(box), labelled_by(box)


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


def main():
    corvilo, remover, empty_database, exchange = sys.argv[1:5]
    started = []
    prefix = tempfile.mkdtemp(prefix="corvilo-a11y-")
    try:
        server, display = start_x_server()
        started.append(server)
        started.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the accessibility bus", lambda: pyatspi.Registry.getDesktop(0) is not None)

        data = os.path.join(prefix, "drive_c", "Corvilo", "Data", "data.mdb")
        os.makedirs(os.path.dirname(data))
        shutil.copy(empty_database, data)
        with sqlite3.connect(data) as connection:
            connection.execute("INSERT INTO data (CNAME, ENAME) VALUES ('陳大文', 'Chan Tai Man')")

        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CORVILO_PREFIX=prefix)
        started.append(subprocess.Popen([corvilo], env=environment))
        main_window = check_main_window()
        check_search_dialog(main_window)
        check_about_box(main_window)
        started.append(subprocess.Popen([remover], env=environment))
        check_uninstaller()
        started.append(subprocess.Popen([exchange], env=environment))
        check_exchange_window()
        print("accessibility: names, roles and labels read over AT-SPI")
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
