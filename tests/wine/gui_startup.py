"""GUI cases of Tarnwell.exe's start and its refusals: the main window and its
keys, a start outside the game folder, without the codec library or without
a temporary folder, a run
refused while the game runs or the folder cannot be written, and a second
window on a held folder. Run as gui_startup.py CASE [options of gui_steps]."""

import glob
import os
import re
import shutil
import subprocess
import sys
import time

import gui_steps
from gui_steps import (
    ABOUT_CAPTION, BACKUP_FOLDER, COMPLETION, CONFIRM_CAPTION, DEADLINE, LOCK_FILE, MAIN_CAPTION, MAIN_CONTROLS,
    MISSING_GAME, PROGRESS_BAR, PROGRESS_TEXT, SC_MINIMIZE, answer, check, check_backup_set, check_closing, check_texts_fit,
    check_window_ready, compare_with_cli, make_demo, make_long_demo, only_clean_saves, open_with_folder, poll, Skip, snapshot,
    start_run, windows_path)


def make_game_folder(args, root):
    """A folder with Tarnwell.exe, the codec library and a NOBU14.exe stand-in."""
    game = os.path.join(root, "game")
    os.makedirs(game, exist_ok=True)
    shutil.copy(args.exe, game)
    if args.codec:
        shutil.copy(args.codec, game)
    if not os.path.exists(os.path.join(game, "NOBU14.exe")):
        open(os.path.join(game, "NOBU14.exe"), "wb").close()
    return game


def start_in_game(session, root):
    game = make_game_folder(session.args, root)
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    main = session.wait_window(MAIN_CAPTION)
    return game, process, main


def case_main_window(session, root):
    _, process, main = start_in_game(session, root)
    ids = [c.id for c in main.controls]
    check(ids == [c[0] for c in MAIN_CONTROLS], f"controls in tab order {ids}")
    for (cid, cls, text) in MAIN_CONTROLS:
        c = main.control(cid)
        check(c.cls.lower() == cls.lower(), f"control {cid} has class {c.cls}")
        if text is not None:
            check(c.text == text, f"control {cid} shows {c.text!r}, expected {text!r}")
    if session.args.startup:
        folder = main.control(1000).text
        check(folder.endswith("\\TecmoKoei\\NOBU14\\savedata\\") and "\\\\" not in folder[2:],
              f"save folder field shows {folder!r}")
        check(main.control(1003).text.strip() != "", "the information text is empty")
        check(main.control(1002).enabled, "the sync button is disabled after a good start-up")
    # Before any run: an empty progress text and an empty bar, below the
    # links and inside the window.
    text, bar = main.control(PROGRESS_TEXT), main.control(PROGRESS_BAR)
    check(text.text == "", f"the progress text shows {text.text!r} before any run")
    check(bar.value is not None and bar.value[0] == 0, f"the progress bar stands at {bar.value} before any run")
    links_bottom = max(main.control(cid).rect[3] for cid in (1004, 1005, 1006))
    left, _, right, bottom = main.rect
    for c in (text, bar):
        check(c.rect[1] >= links_bottom and c.rect[0] >= left and c.rect[2] <= right and c.rect[3] <= bottom,
              f"control {c.id} at {c.rect} is not below the links ({links_bottom}) inside the window {main.rect}")
    check(main.answered and all(c.answered for c in main.controls), "the window did not answer promptly")
    session.screenshot()
    check(process.poll() is None, "Tarnwell ended on its own")


def case_keys(session, root):
    _, process, main = start_in_game(session, root)
    session.focus(MAIN_CAPTION)

    def field_text():
        w = session.window(MAIN_CAPTION)
        return w.control(1000).text if w else None

    # Enter and Escape in the save folder field, then a typed mark: once the
    # mark shows, the keys before it have been handled too.
    before = field_text()
    session.keys("Return", "Escape", "End")
    session.type("Q")
    poll("the typed text in the save folder field", lambda: field_text() == before + "Q")
    # The same on the browse button (Tab moves there), then back to the field.
    session.keys("Tab", "Return", "Escape", "shift+Tab", "End")
    session.type("W")
    poll("the second typed text", lambda: field_text() == before + "QW")
    check(process.poll() is None, "Enter or Escape ended Tarnwell")
    check(session.message_box() is None and session.window(ABOUT_CAPTION) is None,
          "Enter or Escape opened a window")

    # The system menu ends with the About item, the check and the backup
    # manager: Alt+Space, Up three times, Enter. (Wine's system menu has an
    # item "About Wine" of its own on the letter A.)
    session.open_system_menu(MAIN_CAPTION)
    session.keys("Up", "Up", "Up", "Return")
    about = session.wait_window(ABOUT_CAPTION)
    texts = [c.text for c in about.controls]
    check("Tarnwell，1.0 版" in texts and "确定" in texts, f"About box shows {texts}")
    check(not session.window(MAIN_CAPTION).enabled, "the main window stays enabled under the About box")
    session.screenshot("-about")
    session.focus(ABOUT_CAPTION)
    session.keys("Return")
    session.wait_gone(ABOUT_CAPTION)
    poll("the main window to be enabled again", lambda: session.window(MAIN_CAPTION).enabled)

    # Any system command 16 to 31 opens it too (the low four bits are the
    # system's own), and Escape closes it.
    session.post_syscommand(MAIN_CAPTION, 0x1F)
    session.wait_window(ABOUT_CAPTION)
    session.focus(ABOUT_CAPTION)
    session.keys("Escape")
    session.wait_gone(ABOUT_CAPTION)
    check(process.poll() is None, "closing the About box ended Tarnwell")

    # Alt+F4 closes the main window and ends the process.
    session.focus(MAIN_CAPTION)
    session.keys("alt+F4")
    code = poll("Tarnwell to end after Alt+F4", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after Alt+F4")


def temp_package_files(session):
    temp = os.path.join(session.env["WINEPREFIX"], "drive_c", "users")
    return set(glob.glob(os.path.join(temp, "*", "AppData", "Local", "Temp", "*sogp")) +
               glob.glob(os.path.join(temp, "*", "Temp", "*sogp")))


def case_outside_game(session, root):
    """Started outside the game folder: in a folder of its own, and unzipped
    into a subfolder of the game folder (the default of many unzip tools).
    Both say so in the program's words and end, writing nothing."""
    if not session.args.startup:
        raise Skip("the start-up is not part of this build")
    game = make_game_folder(session.args, os.path.join(root, "with-game"))
    for folder in (os.path.join(root, "elsewhere"), os.path.join(game, "Tarnwell")):
        os.makedirs(folder)
        shutil.copy(session.args.exe, folder)
        if session.args.codec:
            shutil.copy(session.args.codec, folder)
        before = temp_package_files(session)
        process = session.run_program(os.path.join(folder, "Tarnwell.exe"), folder, f"{session.name}-tarnwell.log")
        box = poll("the missing-game message", lambda: session.message_box())
        check(box.control(-1).text == MISSING_GAME, f"message {box.control(-1).text!r} in {folder}")
        check(box.text == "Tarnwell", f"message caption {box.text!r}, expected the program name")
        check(session.window(MAIN_CAPTION) is None, "the main window shows before the game check")
        session.screenshot("-" + os.path.basename(folder).lower())
        session.focus(box.text)
        session.keys("Return")
        code = poll("Tarnwell to end", lambda: process.poll() is not None and [process.returncode])
        check(code == [0], f"exit code {code[0]}")
        check(temp_package_files(session) == before, f"a package file was written outside the game folder ({folder})")
        check(sorted(os.listdir(folder)) == sorted(os.listdir(os.path.join(root, "elsewhere"))),
              f"files were left in {folder}: {os.listdir(folder)}")


def case_missing_codec(session, root):
    if not session.args.startup:
        raise Skip("the start-up is not part of this build")
    game = os.path.join(root, "game")
    os.makedirs(game)
    shutil.copy(session.args.exe, game)
    open(os.path.join(game, "NOBU14.exe"), "wb").close()
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    box = poll("the start-up failure", lambda: session.message_box())
    text = box.control(-1).text
    # Named, in Chinese; the system's own error text may follow as it is.
    # Our own words: the file, the folder it was looked for in, what to do.
    first = text.replace("\r", "").split("\n")[0]
    check(first == f"无法载入压缩库 lwcodec.dll，所在目录：{windows_path(game)}\\" and "请确认这个文件在这个目录中" in text
          and "备份管理仍可使用" in text, f"start-up failure {text!r}")
    session.screenshot("-failure")
    main = window_after_failure(session, process, box, "一键同步不可用：没有载入压缩库 lwcodec.dll")
    check(main.control(1003).text.strip() != "", "the information text is empty")


def window_after_failure(session, process, box, why):
    """Answers the start-up failure's box; the window then shows a grey
    一键同步 and says why in its progress line, whole. Returns the window."""
    answer(session, box, "Return")
    main = poll("the main window after the failure",
                lambda: session.message_box() is None and session.window(MAIN_CAPTION))
    check(not main.control(1002).enabled, "the sync button is enabled after a failed start-up")
    check(main.control(PROGRESS_TEXT).text == why,
          f"the progress line shows {main.control(PROGRESS_TEXT).text!r} beside the grey button")
    check_texts_fit(session, main)
    check(process.poll() is None, "Tarnwell ended after the start-up failure")
    return main


def case_temp_refused(session, root):
    """A temporary folder that does not exist, so the start-up cannot write
    its package file: it says so, and the window then says beside the grey
    一键同步, whole, that the start-up did not finish."""
    if not session.args.startup:
        raise Skip("the start-up is not part of this build")
    key = r"HKCU\Environment"
    before = {}
    for name in ("TEMP", "TMP"):
        listed = subprocess.run([session.wine, "reg", "query", key, "/v", name], env=session.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
        found = re.search(rf"^\s*{name}\s+(REG_\w+)\s+(.*?)\s*$", listed, re.M)
        before[name] = found.groups() if found else None

    def set_temp(values):
        for name, value in values.items():
            command = (["add", key, "/v", name, "/t", value[0], "/d", value[1], "/f"] if value
                       else ["delete", key, "/v", name, "/f"])
            subprocess.run([session.wine, "reg", *command], env=session.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    session.on_close.append(lambda: set_temp(before))
    set_temp({name: ("REG_SZ", "C:\\没有这个目录") for name in before})
    game = make_game_folder(session.args, root)
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    box = poll("the start-up failure", lambda: session.message_box())
    check("无法创建配置包文件" in box.control(-1).text, f"start-up failure {box.control(-1).text!r}")
    window_after_failure(session, process, box, "一键同步不可用：启动没有完成（原因见启动时的提示）")
    session.screenshot("-unavailable")


def case_game_running(session, root):
    """A stand-in game started as NOBU14.exe from the game folder is running:
    a run changes nothing and says so, and the window stays open; once the
    game has ended, the same window synchronises."""
    if not session.args.stand_in_game:
        raise Skip("no stand-in game in this build")
    demo = make_demo(session, root)
    only_clean_saves(session, demo)
    game = os.path.join(demo, "game")
    shutil.copy(session.args.stand_in_game, os.path.join(game, "NOBU14.exe"))
    started = os.path.join(root, "game-started")
    stand_in = session.run_program(os.path.join(game, "NOBU14.exe"), game, f"{session.name}-game.log",
                                   "300", windows_path(started))
    poll("the stand-in game to start", lambda: os.path.exists(started))

    before = snapshot(os.path.join(demo, "saves"))
    saves, process = open_with_folder(session, demo)
    session.click(session.window(MAIN_CAPTION).control(1002))
    # Refused at once: the backup question never comes for a run that
    # cannot happen.
    box = poll("the message that the game runs", lambda: session.message_box())
    check(box.text == "Tarnwell", f"{box.text!r} {box.control(-1).text!r} came before the refusal")
    text = box.control(-1).text.replace("\r", "")
    check(text.startswith("游戏正在运行：NOBU14.exe（进程 ") and "请先关闭游戏" in text
          and windows_path(os.path.join(game, "NOBU14.exe")) in text, f"message {text!r}")
    session.screenshot("-refused")
    answer(session, box, "Return")
    poll("the message to close", lambda: session.message_box("Tarnwell") is None)
    check_window_ready(session, process, "the refused run")
    check(snapshot(saves) == before, "a run while the game runs changed the save folder")

    stand_in.kill()
    stand_in.wait(timeout=DEADLINE)
    session.focus(MAIN_CAPTION)
    session.click(session.window(MAIN_CAPTION).control(1002))
    answer(session, poll("the backup question", lambda: session.message_box(CONFIRM_CAPTION)), "y")
    done = poll("the completion message", lambda: session.message_box("Tarnwell"))
    backup_set = check_backup_set(saves, before, snapshot(saves, backups=False))
    check(backup_set, "the run after the game ended rewrote no save")
    check_closing(done.control(-1).text, COMPLETION, backup_set)
    answer(session, done, "Return")
    code = poll("Tarnwell to end after the run", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after a completed run")


def case_write_refused(session, root):
    """A save folder in which nothing can be created (chattr +i, as the
    ransomware protection refuses a program): one message names the
    protection and the program to allow; no save changes."""
    demo = make_demo(session, root)
    saves = os.path.join(demo, "saves")
    if os.geteuid() != 0:
        raise Skip("chattr +i needs root")
    if subprocess.run(["chattr", "+i", saves], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        raise Skip("chattr +i is not permitted on this file system")
    try:
        before = snapshot(saves)
        _, process = open_with_folder(session, demo)
        session.click(session.window(MAIN_CAPTION).control(1002))
        # The refusal needs no answer, so it comes before the question.
        box = poll("the message that writing was refused", lambda: session.message_box("Tarnwell"))
        check(session.message_box(CONFIRM_CAPTION) is None, "the question came before the refusal")
        text = box.control(-1).text.replace("\r", "")
        program = windows_path(os.path.join(demo, "game", "Tarnwell.exe"))
        check(text.startswith("无法在这个目录中写入文件：" + windows_path(saves)) and "受控文件夹访问" in text
              and "“通过受控文件夹访问允许应用”" in text and "\n" + program + "\n" in text
              and "没有改动任何存档" in text, f"message {text!r}")
        session.screenshot("-refused")
        answer(session, box, "Return")
        poll("the message to close", lambda: session.message_box("Tarnwell") is None)
        time.sleep(1)
        check(session.message_box() is None, "more than one message for the refused folder")
        main = session.window(MAIN_CAPTION)
        check(process.poll() is None and main is not None, "the refused run ended Tarnwell")
        check(main.control(1002).enabled, "the sync button stays disabled")
        check(snapshot(saves) == before, "a refused run changed the save folder")
    finally:
        subprocess.run(["chattr", "-i", saves], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def case_two_windows(session, root):
    """Two Tarnwell windows on one save folder: while the first runs (slow
    codec), the second's sync is refused at once with one message that names
    the first; the second window stays open and ready, nothing is changed for
    it, and the first ends as if it had been alone."""
    demo, reference, names = make_long_demo(session, root, copies=4)
    before = snapshot(os.path.join(demo, "saves"))
    # The slow codec's gate holds the first run after its first encode until
    # the second window has been refused, however quick the machine: the
    # first run cannot end (and its closing message take the focus) while
    # the second window is driven.
    gate = os.path.join(root, "codec-gate")
    os.makedirs(gate)
    with open(os.path.join(gate, "limit"), "w") as f:
        f.write("1")
    session.env["TW_SLOW_CODEC_GATE"] = windows_path(gate)
    try:
        saves, first = start_run(session, demo, session.args.slow_codec)
    finally:
        del session.env["TW_SLOW_CODEC_GATE"]
    first_window = session.window(MAIN_CAPTION).hwnd
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    lock = os.path.join(saves, BACKUP_FOLDER, LOCK_FILE)

    def holder():
        try:
            with open(lock, encoding="utf-8") as f:
                return f.read().startswith("Tarnwell.exe\n")
        except OSError:
            return False

    poll("the first window to hold the save folder", holder)

    def behind_another(minimised):
        """Another program's window in front of the first window, minimised
        or not; that program, to be ended after the second start."""
        if minimised:
            session.post_syscommand(MAIN_CAPTION, SC_MINIMIZE)
            poll("the first window to be minimised",
                 lambda: any(w.hwnd == first_window and w.iconic for w in session.windows()))
        other = session.run_program("notepad.exe", root, f"{session.name}-notepad.log")
        poll("another program's window in front", lambda: any(w.foreground for w in session.windows("notepad.exe")))
        return other

    def check_first_in_front(started_from, other):
        windows = [w for w in session.windows() if w.text == MAIN_CAPTION]
        check([w.hwnd for w in windows] == [first_window],
              f"a second start from {started_from} opened a window")
        check(not windows[0].iconic, f"a second start from {started_from} left the first window minimised")
        check(windows[0].foreground, f"a second start from {started_from} left the first window behind another")
        other.kill()
        other.wait(timeout=DEADLINE)
        poll("the other program's window to close", lambda: not session.windows("notepad.exe"))

    # A second start from the same game folder opens no window: it brings
    # the first, minimised or behind another window, back to the front and
    # ends.
    game = os.path.join(demo, "game")
    other = behind_another(minimised=True)
    again = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-again.log")
    code = poll("the second start to end", lambda: again.poll() is not None and [again.returncode])
    check(code == [0], f"exit code {code[0]} of the second start")
    check_first_in_front("the same game folder", other)
    # Spelt otherwise, the folder is the same: its short name, another case.
    other_spelling = windows_path(game).upper()
    other = behind_another(minimised=False)
    again = session.run_program(other_spelling + "\\TARNWELL.EXE", game, f"{session.name}-again-upper.log")
    again.wait(timeout=DEADLINE)
    check_first_in_front(other_spelling, other)

    # A second window, from a copy of the game folder, with the same save folder.
    game = os.path.join(demo, "game-copy")
    shutil.copytree(os.path.join(demo, "game"), game)
    x_before = session.x_windows()
    second_process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-second.log")

    def second_window():
        return next((w for w in session.windows() if w.text == MAIN_CAPTION and w.hwnd != first_window), None)

    second = poll("the second window", second_window)
    # Both windows have one caption and, from two game folders, one place:
    # the second one's own X window is raised and given the focus before the
    # click, so that the click and the keys reach it and not the first.
    second_x = poll("the second window on the display", lambda: sorted(session.x_windows() - x_before))
    session.xdotool("windowraise", second_x[-1])
    session.xdotool("windowfocus", "--sync", second_x[-1])
    session.click(second.control(1000))
    session.keys("ctrl+a", "BackSpace")
    session.type(windows_path(saves))
    poll("the typed save folder", lambda: second_window().control(1000).text == windows_path(saves))
    session.click(second_window().control(1002))

    def refusal():
        box = session.message_box("Tarnwell")
        return box if box and box.control(-1).text.startswith("存档目录正在被") else None

    # At once, with no backup question before it.
    box = poll("the refusal", lambda: session.message_box())
    check(box.text == "Tarnwell" and refusal(), f"{box.text!r} {box.control(-1).text!r} came before the refusal")
    text = box.control(-1).text.replace("\r", "")
    check(text.startswith("存档目录正在被 Tarnwell.exe（进程 ") and "起）使用：" + windows_path(saves) in text
          and "没有改动任何存档" in text, f"refusal {text!r}")
    session.screenshot("-refused")
    answer(session, box, "Return")
    poll("the refusal to close", lambda: refusal() is None)
    second = second_window()
    check(second is not None and second.control(1002).enabled, "the refused window is not open and ready")
    check(first.poll() is None, "the first window ended before its run did")
    # The second window, which lies exactly over the first, goes, so that
    # nothing hides the first one's closing message.
    second_process.kill()
    second_process.wait(timeout=DEADLINE)
    os.remove(os.path.join(gate, "limit"))

    # The first run goes on to its end as if alone.
    def completion():
        box = session.message_box("Tarnwell")
        return box if box and box.control(-1).text.startswith(COMPLETION) else None

    box = poll("the first window's completion", completion, deadline=DEADLINE * 2)
    check_closing(box.control(-1).text, COMPLETION, check_backup_set(saves, before, snapshot(saves, backups=False)))
    answer(session, box, "Return")
    code = poll("the first Tarnwell to end after its run", lambda: first.poll() is not None and [first.returncode])
    check(code == [0], f"exit code {code[0]} after a completed run")
    compare_with_cli(saves, reference)


CASES = {
    "main_window": case_main_window,
    "keys": case_keys,
    "outside_game": case_outside_game,
    "missing_codec": case_missing_codec,
    "temp_refused": case_temp_refused,
    "game_running": case_game_running,
    "write_refused": case_write_refused,
    "two_windows": case_two_windows,
}


if __name__ == "__main__":
    sys.exit(gui_steps.main(CASES, __doc__))
