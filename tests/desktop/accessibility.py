"""Reads the programs' windows over AT-SPI, as a screen reader such as Orca does.

Run inside a private session bus (dbus-run-session). Starts its own X server (Xvfb) and
the accessibility bus (at-spi-bus-launcher), then Corvilo over a data file with one
contact, CorviloRemove and CorviloExchange, and checks the names, roles and labelled-by
relations that the accessibility bus reports, and that text an assistive tool sets in a
box of the phone book is stored.

    accessibility.py <Corvilo> <CorviloRemove> <empty data.mdb> <CorviloExchange>
"""

import sys

import pyatspi

from desktop_session import Session, descendants, find, press, role, wait_for, window_of

FIELDS = ["中文姓名", "英文姓名", "性別", "出生日期", "地址", "電話號碼", "電郵", "ICQ號碼", "備註"]


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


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


def check_text_set_by_assistive_tools(session, main):
    """An on-screen keyboard or voice input sets a box's text through EditableText; saved,
    it is in the data file."""
    press(main, "修改")
    name = find(main, "中文姓名", ("text",))
    # A button's action clicks it a moment later; a locked box keeps its record's text.
    wait_for("the boxes unlocked", lambda: not name.getState().contains(pyatspi.STATE_READ_ONLY))
    name.queryEditableText().setTextContents("陳小文")
    remark = find(main, "備註", ("text",))
    remark.queryEditableText().insertText(0, "語音輸入", len("語音輸入"))
    wait_for("the text set", lambda: name.queryText().getText(0, -1) == "陳小文")
    press(main, "存檔")
    wait_for("the contact saved with the text set",
             lambda: session.stored("SELECT CNAME, REMARK FROM data") == [("陳小文", "語音輸入")])


def main():
    corvilo, remover, empty_database, exchange = sys.argv[1:5]
    with Session(empty_database, [("陳大文", "Chan Tai Man")]) as session:
        session.run(corvilo)
        main_window = check_main_window()
        check_search_dialog(main_window)
        check_about_box(main_window)
        check_text_set_by_assistive_tools(session, main_window)
        session.run(remover)
        check_uninstaller()
        session.run(exchange)
        check_exchange_window()
        print("accessibility: names, roles and labels read over AT-SPI; text set over it is stored")


if __name__ == "__main__":
    main()
