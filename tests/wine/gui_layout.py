"""GUI cases of texts and layout: the program's resources (templates, texts,
manifest, version, package), the dialogs' pictures at 96 and 144 DPI with
every control, column and text fitting, and sorting the lists by their headers.
Run as gui_layout.py CASE [options of gui_steps]."""

import os
import re
import sys
import pe_resources

import gui_steps
from gui_steps import (
    ABOUT_CAPTION, BACKUP_LIST, BACKUP_SAVES, CHECK_CAPTION, CHECK_STATES, MAIN_CAPTION, MAIN_CONTROLS,
    MANAGER_CAPTION, PLAYER_SAVES, REPORT_LIST, RESTORE_CAPTION, add_failed_save, answer, by_name, check,
    check_columns_fit, check_report_rows, check_texts_fit, make_demo, open_with_folder, player_saves, poll, run_cli,
    system_menu_key)


def case_resources(args):
    with open(args.exe, "rb") as f:
        pe = pe_resources.PeFile(f.read())
    check(pe.subsystem == 2, f"subsystem {pe.subsystem}, expected the GUI subsystem (2)")
    if args.machine:
        check(pe.machine == int(args.machine, 0), f"machine {pe.machine:#x}, expected {args.machine}")

    about = pe_resources.parse_dialogex(pe.resource(pe.RT_DIALOG, 100))
    check(about["rect"] == (0, 0, 170, 62) and about["style"] == 0x80C800C8 and about["exstyle"] == 0,
          f"template 100 frame: {about}")
    check(about["caption"] == ABOUT_CAPTION, f"About caption {about['caption']!r}")
    check((about["font"], about["font_size"], about["font_charset"]) == ("MS Shell Dlg", 9, 1),
          "About font is not MS Shell Dlg 9, default character set")
    want_about = [(-1, "Static", 128, (14, 14, 20, 20), 0x50000003),
                  (-1, "Static", "Tarnwell，1.0 版", (42, 14, 114, 8), 0x50020080),
                  (-1, "Static", None, (42, 26, 114, 8), 0x50020000),
                  (1, "Button", "确定", (113, 41, 50, 14), 0x50030001)]
    check(len(about["controls"]) == len(want_about), "template 100 has the wrong number of controls")
    for c, (cid, cls, text, rect, style) in zip(about["controls"], want_about):
        check((c["id"], str(c["class"]).lower(), c["rect"], c["style"]) == (cid, cls.lower(), rect, style),
              f"About control {c}")
        if text is not None:
            check(c["text"] == text, f"About control text {c['text']!r}, expected {text!r}")
        else:
            check(isinstance(c["text"], str) and c["text"].strip(), "About box has no credit line")

    main = pe_resources.parse_dialogex(pe.resource(pe.RT_DIALOG, 102))
    check(main["rect"] == (0, 0, 320, 200) and main["style"] == 0x90CC0048 and main["exstyle"] == 0x00040000,
          f"template 102 frame: {main['rect']} {main['style']:#x} {main['exstyle']:#x}")
    check(main["caption"] == MAIN_CAPTION, f"main caption {main['caption']!r}")
    check((main["font"], main["font_size"], main["font_charset"]) == ("MS Shell Dlg", 9, 1),
          "main font is not MS Shell Dlg 9, default character set")
    want_main = [((54, 19, 183, 20), 0x50810080), ((245, 17, 54, 22), 0x50010000), ((14, 22, 34, 19), 0x50020000),
                 ((49, 50, 216, 45), 0x50010000), ((20, 107, 280, 55), 0x50810804), ((19, 165, 78, 16), 0x50010000),
                 ((110, 165, 94, 16), 0x50010000), ((223, 165, 62, 16), 0x50010000)]
    check(len(main["controls"]) == len(MAIN_CONTROLS), "template 102 has the wrong number of controls")
    original, progress = main["controls"][:len(want_main)], main["controls"][len(want_main):]
    for c, (cid, cls, text), (rect, style) in zip(original, MAIN_CONTROLS, want_main):
        # Window class names are matched without regard to case by the system
        # (the resource compiler stores "MfcLink" upper-cased).
        check(c["id"] == cid and str(c["class"]).lower() == cls.lower() and c["rect"] == rect
              and c["style"] == style, f"main control {c}, expected id {cid} {cls} {rect} {style:#x}")
        check((c["text"] or "") == (text or ""), f"control {cid} text {c['text']!r}, expected {text!r}")
    # The progress text and bar: visible children, empty, side by side below
    # the links and inside the frame.
    links_bottom = max(y + cy for (_, y, _, cy), _ in want_main[5:8])
    for c, (cid, cls, _) in zip(progress, MAIN_CONTROLS[len(want_main):]):
        x, y, cx, cy = c["rect"]
        check(c["id"] == cid and str(c["class"]).lower() == cls.lower(), f"control {c}, expected id {cid} {cls}")
        check(c["style"] & 0x50000000 == 0x50000000, f"control {cid} style {c['style']:#x} is not a visible child")
        check(not c["text"], f"control {cid} has the text {c['text']!r}")
        check(y >= links_bottom and x >= 0 and cx > 0 and cy > 0 and x + cx <= 320 and y + cy <= 200,
              f"control {cid} at {c['rect']} is not below the links inside the 320x200 frame")
    (x1, _, w1, _), (x2, _, _, _) = progress[0]["rect"], progress[1]["rect"]
    check(x1 + w1 <= x2, f"the progress text {progress[0]['rect']} overlaps the bar {progress[1]['rect']}")

    check(pe.string(101) == "关于 Tarnwell(&A)...", f"string 101 is {pe.string(101)!r}")
    # Our system-menu items: letters that no standard item (还原 R, 移动 M,
    # 大小 S, 最小化 N, 最大化 X, 关闭 C) nor About (A) uses.
    check(pe.string(104) == "备份管理(&B)...", f"string 104 is {pe.string(104)!r}")
    check(pe.string(105) == "检查存档（不作修改）(&K)...", f"string 105 is {pe.string(105)!r}")

    # The check's report and the backup manager: Chinese captions,
    # report-style list views that take the focus by Tab, and buttons that
    # each have their own Alt letter, one of them closing the dialog; no
    # letter twice in a dialog, a label's included.
    for template, caption, list_ids in ((106, CHECK_CAPTION, [REPORT_LIST]),
                                        (107, MANAGER_CAPTION, [BACKUP_LIST, BACKUP_SAVES])):
        dialog = pe_resources.parse_dialogex(pe.resource(pe.RT_DIALOG, template))
        check(dialog["caption"] == caption, f"template {template} caption {dialog['caption']!r}")
        check((dialog["font"], dialog["font_size"]) == ("MS Shell Dlg", 9), f"template {template} font")
        lists = [c for c in dialog["controls"] if str(c["class"]).lower() == "syslistview32"]
        check([c["id"] for c in lists] == list_ids
              and all(c["style"] & 0x3 == 0x1 and c["style"] & 0x10000 for c in lists),
              f"template {template} has not the report-style list views {list_ids}")
        buttons = [c for c in dialog["controls"] if str(c["class"]).lower() == "button"]
        letters = [re.search(r"\(&([A-Z])\)", c["text"] or "") for c in buttons]
        check(all(letters) and len({m[1] for m in letters}) == len(buttons),
              f"template {template} buttons {[c['text'] for c in buttons]} lack their own Alt letters")
        labelled = [m[1] for c in dialog["controls"] if (m := re.search(r"\(&([A-Z])\)", str(c["text"] or "")))]
        check(len(set(labelled)) == len(labelled), f"template {template} uses an Alt letter twice: {labelled}")
        check(any(c["id"] == 2 for c in buttons), f"template {template} has no button that closes it")
        _, _, width, height = dialog["rect"]
        for c in dialog["controls"]:
            x, y, cx, cy = c["rect"]
            check(x >= 0 and y >= 0 and x + cx <= width and y + cy <= height,
                  f"template {template} control {c['id']} at {c['rect']} is outside the dialog")

    group = pe.resource(pe.RT_GROUP_ICON, 128)
    check(group is not None, "no icon group 128")
    icons = pe_resources.parse_icon_group(group)
    check([(i["width"], i["height"], i["bits"]) for i in icons] == [(48, 48, 24)],
          f"icon group 128 holds {icons}, expected one 48x48 24-bit image")
    check(pe.resource(pe.RT_ICON, icons[0]["id"]) is not None, "the icon image is missing")

    init = pe.resource(240, 102)
    check(init is not None, "no dialog initialisation data 240/102")
    entries, used = pe_resources.parse_dialog_init(init)
    check(used == len(init), f"dialog initialisation data has {len(init) - used} bytes after its end")
    urls = args.link_url or []
    check([e[0] for e in entries] == [1004, 1005, 1006] and all(e[1] == 0x037C for e in entries),
          f"dialog initialisation entries {[(e[0], hex(e[1])) for e in entries]}")
    for i, (_, _, data) in enumerate(entries):
        text = data.decode("utf-8")
        url = urls[i] if i < len(urls) else None
        want = (f"<MFCLink_Url>{url}</MFCLink_Url><MFCLink_UrlPrefix></MFCLink_UrlPrefix>"
                "<MFCLink_Tooltip></MFCLink_Tooltip><MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>")
        check(url is None or text == want, f"link {1004 + i} settings {text!r}")

    manifest = pe.resource(pe.RT_MANIFEST, 1)
    check(manifest is not None and pe.languages(pe.RT_MANIFEST, 1) == [1033], "no manifest 24/1 in language 1033")
    m = manifest.decode("utf-8")
    arch = "x86" if pe.machine == 0x14C else "amd64"
    for needle in ('name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"', f'processorArchitecture="{arch}"',
                   'language="*"', 'level="asInvoker"', 'uiAccess="false"', ">true</dpiAware>",
                   ">true</longPathAware>"):
        check(needle in m, f"manifest lacks {needle}")

    version = pe_resources.parse_version(pe.resource(pe.RT_VERSION, 1))
    check(version["file_version"] == (1, 0, 0, 1) and version["product_version"] == (1, 0, 0, 1),
          f"version numbers {version}")
    check((version["flags_mask"], version["flags"], version["os"], version["type"]) == (0x3F, 0, 0x40004, 1),
          "version flags, OS or type differ")
    check(version["translations"] == [(0x0804, 1200)], f"translations {version['translations']}")
    strings = {k: v for (table, k), v in version["strings"].items() if table.upper() == "080404B0"}
    for key in ("FileDescription", "InternalName", "OriginalFilename", "ProductName"):
        check(strings.get(key) == "Tarnwell", f"version string {key} = {strings.get(key)!r}")
    for key in ("FileVersion", "ProductVersion"):
        check(strings.get(key) == "1.0.0.1", f"version string {key} = {strings.get(key)!r}")
    check(strings.get("CompanyName") and strings.get("LegalCopyright"), "no credit line in the version block")

    package = pe.resource("DATA", 131)
    if args.package:
        with open(args.package, "rb") as f:
            check(package == f.read(), "DATA 131 is not the built package")


def case_dialog_pictures(session, root):
    """The main window, its opened system menu and both dialogs as a player
    sees them, at the prefix's DPI, with a player's save folder: inside the
    screen, every control inside its dialog, the buttons side by side, the
    lists' columns inside the lists, every text whole in its control, and
    the saves by name; a picture of each for the documentation. The About
    box's texts are whole too."""
    demo = make_demo(session, root)
    add_failed_save(session, demo)
    player_saves(session, demo)
    dpi = session.args.dpi or 96
    main = session.window(MAIN_CAPTION)
    # The save folder field shows the path from its start (its drive).
    check(main.control(1000).first_shown == 0,
          f"the save folder field shows {main.control(1000).text!r} from character {main.control(1000).first_shown}")
    session.focus(MAIN_CAPTION)
    session.window_shot(main, os.path.join(session.args.shots, f"dialog-main-{dpi}dpi.png"))
    check_texts_fit(session, main)
    # The way the information text tells: a right click on the title bar.
    info = main.control(1003).text
    check("单击右键" in info and "Alt+空格键" in info and "检查存档" in info and "备份管理" in info,
          f"the information text does not tell the way to the menu: {info!r}")
    before = session.x_windows()
    left, top, right, bottom = main.rect
    session.xdotool("mousemove", "--sync", str(left + (right - left) // 3), str(top + 10), "click", "3")
    menu = poll("the system menu", lambda: session.x_windows() - before, deadline=10)
    geometry = dict(line.split("=") for line in session.xdotool("getwindowgeometry", "--shell", menu.pop()))
    menu_right = int(geometry["X"]) + int(geometry["WIDTH"])
    menu_bottom = int(geometry["Y"]) + int(geometry["HEIGHT"])
    session.window_shot(type("Area", (), {"rect": (left, top, max(right, menu_right), max(bottom, menu_bottom))}),
                        os.path.join(session.args.shots, f"dialog-menu-{dpi}dpi.png"))
    session.keys("Escape")
    poll("the system menu to close", lambda: not (session.x_windows() - before))
    # The manager of a folder without sets: its one row says so, whole.
    system_menu_key(session, "b")
    empty = poll("the empty manager", lambda: (lambda d: d if d and d.control(BACKUP_LIST).rows == 1 else None)(
        session.window(MANAGER_CAPTION)))
    check(empty.control(BACKUP_LIST).first_cells == ["（这个存档目录还没有备份）"],
          f"the empty manager lists {empty.control(BACKUP_LIST).first_cells}")
    check_columns_fit(empty)
    check_texts_fit(session, empty)
    session.focus(MANAGER_CAPTION)
    session.keys("Escape")
    session.wait_gone(MANAGER_CAPTION)
    for key, caption, name in (("k", CHECK_CAPTION, "check"), ("b", MANAGER_CAPTION, "backups")):
        if name == "backups":
            # A run after the check, so that the manager lists a set.
            run_cli(session, demo, f"{session.name}-run.log")
        system_menu_key(session, key)
        dialog = session.wait_window(caption)
        if name == "backups":
            dialog = poll("the set's saves to be listed",
                          lambda: (lambda d: d if d.control(BACKUP_SAVES).rows > 1 else None)(session.window(caption)))
        left, top, right, bottom = dialog.rect
        check(left >= 0 and top >= 0 and right <= 1024 and bottom <= 768, f"{caption} at {dialog.rect} leaves the screen")
        for c in dialog.controls:
            if c.cls.lower() in ("button", "static", "syslistview32"):
                check(left <= c.rect[0] and c.rect[2] <= right and top <= c.rect[1] and c.rect[3] <= bottom,
                      f"control {c.id} {c.text!r} at {c.rect} outside {caption} at {dialog.rect}")
        buttons = sorted((c for c in dialog.controls if c.cls.lower() == "button"), key=lambda c: c.rect[0])
        for a, b in zip(buttons, buttons[1:]):
            check(a.rect[2] <= b.rect[0], f"buttons {a.text!r} and {b.text!r} overlap")
        check(all(re.search(r"\(&[A-Z]\)", c.text) for c in buttons), f"a button of {caption} has no mnemonic")
        check_columns_fit(dialog)
        check_texts_fit(session, dialog)
        names = dialog.control(REPORT_LIST if name == "check" else BACKUP_SAVES).first_cells
        check(names == by_name(names), f"the saves of {caption} are not listed by name: {names}")
        check(PLAYER_SAVES in dialog.control(1010 if name == "check" else 1020).text,
              f"{caption} does not show the player's save folder")
        session.window_shot(dialog, os.path.join(session.args.shots, f"dialog-{name}-{dpi}dpi.png"))
        session.focus(caption)
        session.keys("Escape")
        session.wait_gone(caption)
    # The About box (its menu item's command; Wine's own "About Wine" item
    # takes the letter A).
    session.post_syscommand(MAIN_CAPTION, 0x10)
    about = session.wait_window(ABOUT_CAPTION)
    check_texts_fit(session, about)
    session.window_shot(about, os.path.join(session.args.shots, f"dialog-about-{dpi}dpi.png"))
    session.focus(ABOUT_CAPTION)
    session.keys("Escape")
    session.wait_gone(ABOUT_CAPTION)


def click_header(session, list_view, column):
    """A left click on a column's header, from the list's column widths."""
    left, top = list_view.rect[0] + 2, list_view.rect[1] + 2
    x = left + sum(list_view.columns[:column]) + list_view.columns[column] // 2
    session.xdotool("mousemove", "--sync", str(x), str(top + 8), "click", "1")


def case_list_sorting(session, root):
    """A click on a column header sorts the list by that column, a second
    click reverses it, in the check's report and in the backup manager; the
    tick boxes, the copied rows and the saves chosen for a restore follow
    the rows as they move."""
    demo = make_demo(session, root)
    add_failed_save(session, demo)
    _, process = open_with_folder(session, demo)
    system_menu_key(session, "k")
    session.wait_window(CHECK_CAPTION)

    def report():
        return session.window(CHECK_CAPTION).control(REPORT_LIST)

    names = report().first_cells
    check(len(names) >= 4 and names == by_name(names), f"the check lists {names}, not by name")
    _, _, rows = check_report_rows(session)
    state = {r[0]: r[1] for r in rows}

    def ticks_follow(listed):
        return "".join("x" if state[n] == CHECK_STATES["synchronised"] else "o" for n in listed)

    # The name column again: the other way round, ticks and all.
    click_header(session, report(), 0)
    listed = poll("the names in reverse", lambda: report().first_cells[::-1] == names and report().first_cells)
    check(report().ticks == ticks_follow(listed), f"ticks {report().ticks} do not follow the rows {listed}")
    _, _, rows = check_report_rows(session)
    check([r[0] for r in rows] == listed, f"copied rows {[r[0] for r in rows]}, the list shows {listed}")
    # The state column: each state in one run; again: the runs reversed.
    click_header(session, report(), 1)
    listed = poll("the rows by state", lambda: report().first_cells != names[::-1] and report().first_cells)
    runs = [k for i, k in enumerate(state[n] for n in listed) if i == 0 or state[listed[i - 1]] != k]
    check(len(runs) == len(set(state.values())), f"states {[state[n] for n in listed]} are not grouped")
    check(report().ticks == ticks_follow(listed), f"ticks {report().ticks} do not follow the rows {listed}")
    click_header(session, report(), 1)
    again = poll("the states reversed", lambda: report().first_cells != listed and report().first_cells)
    back = [k for i, k in enumerate(state[n] for n in again) if i == 0 or state[again[i - 1]] != k]
    check(back == runs[::-1], f"a second click gave the states {back}, after {runs}")
    session.screenshot("-check")
    session.focus(CHECK_CAPTION)
    session.keys("Escape")
    session.wait_gone(CHECK_CAPTION)

    # The manager's lower list: by name, reversed by a click; a restore of
    # the first row restores the save that row shows.
    run_cli(session, demo, f"{session.name}-run.log")
    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)

    def saves():
        return session.window(MANAGER_CAPTION).control(BACKUP_SAVES)

    listed = poll("the set's saves", lambda: saves().rows > 1 and saves().first_cells)
    check(listed == by_name(listed), f"the manager lists {listed}, not by name")
    click_header(session, saves(), 0)
    reversed_ = poll("the saves in reverse", lambda: saves().first_cells == listed[::-1] and saves().first_cells)
    session.focus(MANAGER_CAPTION)
    session.keys("alt+l", "Home")
    poll("the first save to be selected", lambda: saves().selected.startswith("s"))
    session.keys("alt+s")
    question = poll("the restore question", lambda: session.message_box(RESTORE_CAPTION))
    asked = question.control(-1).text.replace("\r", "")
    check(reversed_[0] in asked and not any(n in asked for n in reversed_[1:]),
          f"the restore question for the first row ({reversed_[0]}) asks {asked!r}")
    answer(session, question, "n")
    poll("the question to close", lambda: session.message_box(RESTORE_CAPTION) is None)
    session.focus(MANAGER_CAPTION)
    session.keys("Escape")
    session.wait_gone(MANAGER_CAPTION)
    check(process.poll() is None, "sorting ended Tarnwell")


CASES = {
    "dialog_pictures": case_dialog_pictures,
    "list_sorting": case_list_sorting,
}


if __name__ == "__main__":
    sys.exit(gui_steps.main(CASES, __doc__, without_session={"resources": case_resources}))
