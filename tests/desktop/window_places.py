"""The programs' windows as a window manager places and closes them.

Run inside a private session bus (dbus-run-session). Starts its own X server (Xvfb),
openbox and the accessibility bus, then Corvilo over a data file with one contact, and
CorviloRemove. Reads from outside the programs (xwininfo) where each window's client area
lies: the main window, the search dialog, the About box and the uninstaller open with the
centre of their client area within 2 pixels of the screen's. Then closes the main window
with Alt+F4, as a user does, while a contact is being added: the program asks whether to
save it, stays on 取消, and stores the contact and ends on 存檔.

    window_places.py <Corvilo> <CorviloRemove> <empty data.mdb>
"""

import re
import sys
import time

import pyatspi

from desktop_session import Session, application, find, press, role, wait_for, window_of

# A client window in `xwininfo -root -tree`: its name, its WM_CLASS, its size and, last,
# its place on the screen.
CLIENT = re.compile(r'^\s*0x[0-9a-f]+ "(?P<name>[^"]*)": \("[^"]*" "[^"]*"\)\s+'
                    r'(?P<width>\d+)x(?P<height>\d+)\+-?\d+\+-?\d+\s+\+(?P<x>-?\d+)\+(?P<y>-?\d+)$')
TOLERANCE = 2


def client_area(session, title):
    """Where the client window called `title` lies: x, y, width, height."""
    for line in session.x("xwininfo", "-root", "-tree").splitlines():
        found = CLIENT.match(line)
        if found and found["name"] == title:
            return tuple(int(found[key]) for key in ("x", "y", "width", "height"))
    return None


def settled_client_area(session, title):
    """The client area once the window manager has put it in place and it stays there."""
    def settled():
        first = client_area(session, title)
        time.sleep(0.3)
        return first if first is not None and first == client_area(session, title) else None
    try:
        return wait_for("the window " + title + " in place", settled)
    except AssertionError as failure:
        raise AssertionError(str(failure) + " among\n" + session.x("xwininfo", "-root", "-tree"))


def check_centred(session, title):
    x, y, width, height = settled_client_area(session, title)
    screen = re.search(r"-geometry (\d+)x(\d+)", session.x("xwininfo", "-root"))
    screen_x, screen_y = int(screen[1]) / 2, int(screen[2]) / 2
    centre_x, centre_y = x + width / 2, y + height / 2
    assert abs(centre_x - screen_x) <= TOLERANCE and abs(centre_y - screen_y) <= TOLERANCE, (
        title, "client area", (x, y, width, height), "centre", (centre_x, centre_y),
        "screen centre", (screen_x, screen_y))


def check_windows_centred(session, main):
    check_centred(session, "Corvilo")
    press(main, "以中文名字搜尋")
    dialog = wait_for("the search dialog", lambda: window_of("Corvilo", "搜尋資料"))
    check_centred(session, "搜尋資料")
    press(dialog, "取消")
    press(main, "關於Corvilo")
    about = wait_for("the About box", lambda: window_of("Corvilo", "關於Corvilo"))
    check_centred(session, "關於Corvilo")
    press(about, "確定")


def message_boxes():
    program = application("Corvilo")
    return [window for window in program or []
            if window is not None and role(window) == "alert"]


def close_with_alt_f4(session):
    """Presses Alt+F4 on the main window, as a user does; the question it brings up.

    Right after a message box has gone, the X server or openbox now and then loses the key;
    a user presses it again, and so does this."""
    for _ in range(3):
        session.x("xdotool", "search", "--onlyvisible", "--name", "^Corvilo$", "windowactivate",
                  "--sync", "key", "--clearmodifiers", "alt+F4")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            boxes = message_boxes()
            if boxes:
                return boxes[0]
            time.sleep(0.1)
    raise AssertionError("Alt+F4 brought up no question whether to save")


def answer(question, caption, main):
    press(question, caption)
    # Until the box is gone and the main window has the focus again, the main window is
    # blocked, and a close request to it is lost.
    wait_for("the question answered", lambda: not message_boxes())
    wait_for("the main window active again",
             lambda: main.getState().contains(pyatspi.STATE_ACTIVE))


def check_closing_asks_first(session, program, main):
    press(main, "新增")
    name = find(main, "中文姓名", ("text",))
    wait_for("the boxes unlocked", lambda: not name.getState().contains(pyatspi.STATE_READ_ONLY))
    name.queryEditableText().setTextContents("李四")

    answer(close_with_alt_f4(session), "取消", main)
    assert program.poll() is None, "the program ended on 取消"
    assert name.queryText().getText(0, -1) == "李四", "the typing went on 取消"
    assert session.stored("SELECT CNAME FROM data ORDER BY rowid") == [("陳大文",)]

    question = close_with_alt_f4(session)
    for caption in ("存檔", "不存檔", "取消"):
        find(question, caption, ("push button",))
    press(question, "存檔")
    assert program.wait(timeout=20) == 0
    assert session.stored("SELECT CNAME FROM data ORDER BY rowid") == [("陳大文",), ("李四",)]


def main():
    corvilo, remover, empty_database = sys.argv[1:4]
    with Session(empty_database, [("陳大文", "Chan Tai Man")], window_manager=True) as session:
        program = session.run(corvilo)
        main_window = wait_for("the main window", lambda: window_of("Corvilo", "Corvilo"))
        check_windows_centred(session, main_window)
        uninstaller = session.run(remover)
        check_centred(session, "Corvilo移除程式")
        uninstaller.terminate()
        assert uninstaller.wait(timeout=20) is not None
        check_closing_asks_first(session, program, main_window)
        print("window places: every window centred under openbox; Alt+F4 asks before a "
              "pending contact goes")


if __name__ == "__main__":
    main()
