#!/usr/bin/env python3
"""GUI tests of Tarnwell.exe: the real window under Xvfb and Wine, driven with
real key and mouse events (xdotool) and read back with our window inspector.

    gui_tests.py CASE --exe Tarnwell.exe --inspector window_lister.exe --prefix DIR --work DIR [...]

Each case starts its own Xvfb on a free display, uses the given Wine prefix
(created by scripts/wine-prefix.sh if needed), leaves a screenshot in --work
and ends its own Wine processes. Exit code 77 means the case cannot run here
(ctest reports it as skipped)."""

import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

SKIP = 77
MAIN_CAPTION = "Tarnwell v1.0"
ABOUT_CAPTION = "关于 Tarnwell"
CONFIRM_CAPTION = "备份询问"
COMPLETION = "所有同步已经完成！"
MISSING_GAME = "没有找到NOBU14.exe，请将我放到游戏根目录！"
MISSING_MARKER = "错误!没有找到压缩标志"
BACKUP_FOLDER = "Tarnwell-backups"
# The save folder's lock file in the backup folder, taken by every run, check,
# restore and deletion; it tells only who took it last.
LOCK_FILE = "tarnwell.lock"
BACKUP_LINE = "改写前的存档已备份到存档目录下的 "
NOT_REACHED = "没有处理的存档："
RESTORE_CAPTION = "恢复备份"
DELETE_CAPTION = "删除备份"
CHECK_CAPTION = "检查存档（不作修改）"
MANAGER_CAPTION = "备份管理"
# The check's report and the backup manager: their list views and buttons.
REPORT_LIST, REPORT_STATUS, BACKUP_LIST = 1012, 1014, 1021
REPORT_SYNC_CHOSEN, BACKUP_SAVES, BACKUP_RESTORE_CHOSEN = 1015, 1026, 1027
CHECK_STATES = {"synchronised": "需要同步", "unchanged": "已是最新", "skipped": "将跳过", "failed": "无法同步"}
CLOSE_QUESTION = ("同步正在进行中。\n现在关闭的话，正在处理的存档最多再等几秒钟，"
                  "来不及处理完的和其余的存档都保持原样。\n确定要停止同步并关闭吗？")
PROGRESS_TEXT, PROGRESS_BAR = 1007, 1008
# "正在同步 3/8：SAVEDATA_002.n14" while a save is worked on, "已处理 3/8" after it.
PROGRESS_WORKING = re.compile(r"^正在同步 (\d+)/(\d+)：(.+)$")
PROGRESS_DONE = re.compile(r"^已处理 (\d+)/(\d+)$")
STOPPING = "正在停止……"
# The backup manager's saves list while it checks the chosen set.
SET_CHECKING = "正在检查……"
DEADLINE = 60.0  # seconds; generous, since a cold Wine start can be slow
SC_CLOSE = 0xF060

# Template 102 as the player sees it: id, class, text (None: filled at run time).
MAIN_CONTROLS = [
    (1000, "Edit", None),
    (1001, "Button", "浏览文件夹"),
    (-1, "Static", "存档路径:"),
    (1002, "Button", "一键同步"),
    (1003, "Edit", None),
    (1004, "MfcLink", "信长之野望14讨论专区"),
    (1005, "MfcLink", "获取信长之野望14最新汉化"),
    (1006, "MfcLink", "本工具最新版本"),
    (PROGRESS_TEXT, "Static", None),
    (PROGRESS_BAR, "msctls_progress32", None),
]


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_window_ready(session, process, cause, when=""):
    """Tarnwell still runs after `cause`, with both buttons enabled again."""
    main = session.window(MAIN_CAPTION)
    check(process.poll() is None and main is not None, f"{cause} ended Tarnwell")
    check(main.control(1002).enabled and main.control(1001).enabled,
          " ".join(filter(None, ["the buttons stay disabled", when])))


def poll(what, probe, deadline=DEADLINE, interval=0.25):
    """Calls probe until it returns something true; fails after the deadline."""
    end = time.monotonic() + deadline
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out after {deadline:.0f} s waiting for {what}")
        time.sleep(interval)


def pe_machine(path):
    with open(path, "rb") as f:
        return pe_resources.PeFile(f.read()).machine


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Window:
    def __init__(self, fields):
        self.hwnd, self.exe = fields[1], unescape(fields[2])
        self.enabled = fields[3] == "1"
        self.rect = tuple(int(v) for v in fields[4].split(","))
        self.cls, self.text = unescape(fields[5]), unescape(fields[6])
        # False when the window did not answer WM_GETTEXT within the lister's
        # time limit: its thread is stuck.
        self.answered = fields[7] == "1"
        # The window's owner, as the lister writes a handle.
        self.owner = fields[8] if len(fields) > 8 else None
        self.controls = []

    def control(self, control_id):
        for c in self.controls:
            if c.id == control_id:
                return c
        return None

    def __repr__(self):
        return f"<{self.cls} {self.text!r} of {self.exe}>"


class Control:
    def __init__(self, fields):
        self.hwnd = fields[1]
        self.id = int(fields[2])
        if self.id == 0xFFFF:
            self.id = -1
        self.enabled = fields[3] == "1"
        self.rect = tuple(int(v) for v in fields[4].split(","))
        self.cls, self.style, self.text = unescape(fields[5]), int(fields[6], 16), unescape(fields[7])
        self.answered = fields[8] == "1"
        # A progress bar's (position, upper limit); None for other controls.
        self.value = tuple(int(v) for v in fields[9].split("/")) if "/" in fields[9] else None
        # A list view's number of rows, each row's tick box ("x" ticked,
        # "o" unticked, "-" none) and selection ("s" or "-"); None for
        # other controls.
        parts = fields[9].split(":")
        self.rows = int(parts[0]) if parts[0].isdigit() else None
        self.ticks = parts[1] if self.rows is not None and len(parts) == 3 else None
        self.selected = parts[2] if self.rows is not None and len(parts) == 3 else None
        # A list view's column widths in pixels and each row's first cell,
        # in the rows' order; empty for other controls.
        self.columns = [int(w) for w in fields[10].split(",")] if len(fields) > 10 and fields[10] != "-" else []
        self.first_cells = unescape(fields[11]).split("\n") if len(fields) > 11 and self.rows else []
        # A list view's widest text per column, header or cell, as the list
        # measures it; a one-line field's first shown character.
        self.text_widths = ([int(w) for w in fields[12].split(",")]
                            if len(fields) > 12 and fields[12] not in ("-", "?") else [])
        self.first_shown = int(fields[9][6:]) if fields[9].startswith("shows:") else None

    def centre(self):
        left, top, right, bottom = self.rect
        return (left + right) // 2, (top + bottom) // 2


class Session:
    """Xvfb + Wine for one case; everything it starts is ended by close()."""

    def __init__(self, args, name):
        self.args, self.name = args, name
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.xvfb = None
        self.processes = []
        # What a case changed in the prefix and puts back before Wine ends.
        self.on_close = []
        self.arch = {0x14C: "win32", 0x8664: "win64"}.get(pe_machine(args.exe))
        if not self.arch:
            raise Failure("Tarnwell.exe is neither i386 nor x86-64")
        self.wine = self.wine_loader()
        # As on a Chinese Windows: code page 936, message boxes with 是/否/确定.
        self.env = dict(os.environ, WINEPREFIX=os.path.abspath(args.prefix), WINEARCH=self.arch, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
        self.env.pop("DISPLAY", None)

    def wine_loader(self):
        loader = shutil.which("wine") if self.arch == "win32" else (
            shutil.which("wine64") or "/usr/lib/wine/wine64")
        if not loader or not os.path.exists(loader):
            raise Skip(f"no Wine loader for {self.arch}")
        probe = subprocess.run([loader, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            raise Skip(f"{loader} cannot run on this machine ({probe.stderr.decode(errors='replace').strip()}); "
                       f"{self.arch} programs cannot be tested here")
        return loader

    def start(self):
        subprocess.run([self.args.prefix_script, self.args.prefix, self.arch], check=True,
                       env=dict(self.env, WINE=self.wine))
        if self.args.dpi:
            # The screen's DPI, where Wine's settings page keeps it and where
            # the display driver reads it.
            for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
                subprocess.run([self.wine, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                                str(self.args.dpi), "/f"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = b""
        with os.fdopen(read_end, "rb") as f:
            while not display.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise Failure("Xvfb did not report a display")
                display += chunk
        self.env["DISPLAY"] = ":" + display.decode().strip()
        return self

    def close(self):
        try:
            self.screenshot()
        except Exception:
            pass
        if self.args.end_gracefully:
            try:
                ended = self.end_tarnwell()
            except Exception as e:
                ended = f"could not be asked to close ({e})"
            if ended is not True:
                # Read by scripts/coverage.sh --windows.
                print(f"NOT ENDED GRACEFULLY: Tarnwell.exe {ended}; killed, its coverage data of this case is lost")
        for undo in self.on_close:
            try:
                undo()
            except Exception as e:
                print(f"could not put the prefix back: {e}")
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()

    def end_tarnwell(self):
        """Closes every window of Tarnwell.exe still open, the uppermost one
        first, as the system menu's Close does, and waits for the program to
        end: a coverage build writes its counts only on a normal end, never
        when wineserver -k kills it. A message box is answered with Enter
        (its default button), since a question cannot be closed otherwise.
        Gives True, or why the program did not end."""
        running = [p for p in self.processes if os.path.basename(str(p.args[1])).lower() == "tarnwell.exe"]
        deadline = time.monotonic() + DEADLINE
        while any(p.poll() is None for p in running):
            if time.monotonic() > deadline:
                return f"did not end within {DEADLINE:.0f} s of being asked to close"
            for w in self.windows():
                if not w.enabled or not w.text:
                    continue
                if find_message_box([w]):
                    try:
                        answer(self, w, "Return")
                    except Failure:
                        pass  # it closed meanwhile
                else:
                    subprocess.run([self.wine, self.args.inspector, windows_path(os.path.join(self.work, "end.txt")),
                                    "--syscommand", w.text, str(SC_CLOSE)], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=DEADLINE)
                break
            time.sleep(1)
        return True

    def run_program(self, exe, cwd, log_name, *args):
        """Starts a Windows program; its output goes to a file in the work folder."""
        log = open(os.path.join(self.work, log_name), "wb")
        p = subprocess.Popen([self.wine, exe, *args], cwd=cwd, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
        log.close()
        self.processes.append(p)
        return p

    def windows(self, exe_name="Tarnwell.exe"):
        out = os.path.join(self.work, f"{self.name}-windows.txt")
        if os.path.exists(out):
            os.remove(out)
        log = open(os.path.join(self.work, f"{self.name}-inspector.log"), "wb")
        subprocess.run([self.wine, self.args.inspector, windows_path(out), exe_name], env=self.env, stdout=log,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=DEADLINE)
        log.close()
        if not os.path.exists(out):
            return []
        found = []
        with open(out, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                fields = line.split("\t")
                if fields[0] == "window":
                    found.append(Window(fields))
                elif fields[0] == "control" and found:
                    found[-1].controls.append(Control(fields))
        return found

    def post_syscommand(self, caption, command):
        self.post(caption, "--syscommand", caption, str(command))

    def post_close(self, caption):
        """WM_CLOSE to the window, as a close request that reaches it even
        while a box it owns keeps it disabled."""
        self.post(caption, "--close", caption)

    def post(self, caption, *what):
        out = os.path.join(self.work, f"{self.name}-post.txt")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([self.wine, self.args.inspector, windows_path(out), *what],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=DEADLINE)
        check(os.path.exists(out) and open(out).read().strip() == "posted", f"no window {caption!r} to post to")

    def clipboard(self):
        """The clipboard's Unicode text, as a Windows program reads it."""
        out = os.path.join(self.work, f"{self.name}-clipboard.txt")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([self.wine, self.args.inspector, windows_path(out), "--clipboard"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=DEADLINE)
        with open(out, encoding="utf-8", newline="") as f:
            return f.read()

    def window(self, caption, exe_name="Tarnwell.exe"):
        for w in self.windows(exe_name):
            if w.text == caption:
                return w
        return None

    def wait_window(self, caption, exe_name="Tarnwell.exe"):
        return poll(f"a window captioned {caption!r}", lambda: self.window(caption, exe_name))

    def wait_gone(self, caption):
        poll(f"the window {caption!r} to close", lambda: self.window(caption) is None)

    def message_box(self, caption=None):
        """A visible dialog-class window holding a static text with id 65535 (a message box)."""
        return find_message_box(self.windows(), caption)

    def x_windows(self):
        return set(self.xdotool("search", "--onlyvisible", "--maxdepth", "1", "--classname", "tarnwell.exe"))

    def open_system_menu(self, caption):
        """Alt+Space, then waits for the menu window to be mapped. Only X is
        asked while the menu opens: starting a Wine program meanwhile can
        cancel the menu."""
        before = self.x_windows()
        # Alt is released at once: a late Alt release closes a menu that
        # has already opened. A press that opened nothing is repeated.
        for _ in range(int(DEADLINE / 5)):
            self.xdotool("key", "--delay", "0", "alt+space")
            try:
                return poll("the system menu", lambda: self.x_windows() - before, deadline=5)
            except Failure:
                pass
        raise Failure("Alt+Space did not open the system menu")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=DEADLINE).stdout.decode().split()

    def focus(self, caption):
        ids = poll(f"an X window named {caption!r}", lambda: self.xdotool("search", "--name", f"^{caption}$"))
        self.xdotool("windowfocus", "--sync", ids[-1])

    def keys(self, *names):
        self.xdotool("key", "--delay", "60", *names)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def click(self, control):
        x, y = control.centre()
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def screenshot(self, suffix=""):
        if "DISPLAY" in self.env:
            path = os.path.join(self.args.shots, f"gui-{self.name}{suffix}.png")
            subprocess.run(["import", "-window", "root", path], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=DEADLINE)

    def window_shot(self, window, path):
        """A picture of one window (frame included), for the documentation."""
        left, top, right, bottom = window.rect
        subprocess.run(["import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                        "+repage", path], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=DEADLINE)


def find_message_box(windows, caption=None):
    for w in windows:
        if w.cls == "#32770" and (caption is None or w.text == caption):
            text = w.control(-1)
            buttons = [c for c in w.controls if c.cls.lower() == "button"]
            if text is not None and buttons and w.text not in (MAIN_CAPTION, ABOUT_CAPTION):
                return w
    return None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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


# ---------------------------------------------------------------------------
# Cases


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
    answer(session, box, "Return")
    main = poll("the main window after the failure",
                lambda: session.message_box() is None and session.window(MAIN_CAPTION))
    check(not main.control(1002).enabled, "the sync button is enabled without a codec library")
    # The window says why the button is grey.
    check(main.control(PROGRESS_TEXT).text == "一键同步不可用：没有载入压缩库 lwcodec.dll",
          f"the progress line shows {main.control(PROGRESS_TEXT).text!r} beside the grey button")
    check(main.control(1003).text.strip() != "", "the information text is empty")
    check(process.poll() is None, "Tarnwell ended after the start-up failure")


def make_demo(session, root):
    if not session.args.startup:
        raise Skip("the start-up is not part of this build")
    if not (session.args.demo and session.args.cli and session.args.host_codec and session.args.codec):
        raise Skip("tarnwell-demo, tarnwell-cli or the codec library is not available to this build")
    demo = os.path.join(root, "demo")
    subprocess.run([session.args.demo, demo, "--small"], check=True, stdout=subprocess.DEVNULL)
    return demo


def snapshot(folder, backups=True):
    """Every file below the folder by relative path, but the lock file;
    without the backup folder when backups is False."""
    files = {}
    for dirpath, dirnames, names in os.walk(folder):
        if not backups and dirpath == folder and BACKUP_FOLDER in dirnames:
            dirnames.remove(BACKUP_FOLDER)
        for n in names:
            if n == LOCK_FILE:
                continue
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, folder)] = f.read()
    return files


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def check_backup_set(saves, before, after):
    """The save folder's backup sets: none when no save was rewritten,
    otherwise one, holding its manifest and exactly the rewritten saves' old
    bytes. before and after map save names to their bytes. Returns the set's
    Windows path, or None."""
    rewritten = {name for name in after if after[name] != before.get(name)}
    sets = backup_sets(saves)
    if not rewritten:
        check(not sets, f"backup sets {sets} made by a run that rewrote no save")
        return None
    check(len(sets) == 1 and re.fullmatch(r"\d{8}-\d{6}Z", sets[0]), f"backup folder holds {sets}")
    folder = os.path.join(saves, BACKUP_FOLDER, sets[0])
    copies = snapshot(folder)
    manifest = json.loads(copies.pop("manifest.json").decode("utf-8"))
    # Each copy is "<save name>.bak", which no "*.n14" rule takes for a save.
    check(sorted(copies) == sorted(name + ".bak" for name in rewritten),
          f"backup set holds {sorted(copies)}, rewritten were {sorted(rewritten)}")
    for name in rewritten:
        check(copies[name + ".bak"] == before[name], f"the backup of {name} is not its old bytes")
    entries = {e["file"]: e for e in manifest["saves"]}
    check(sorted(entries) == sorted(rewritten), f"the manifest names {sorted(entries)}")
    for name, e in entries.items():
        check(e["copy"] == name + ".bak" and e["backedUp"] == {"sha256": sha256(before[name]), "size": len(before[name])}
              and e["written"] == {"sha256": sha256(after[name]), "size": len(after[name])},
              f"manifest entry {e}")
    return windows_path(folder)


def check_closing(text, first_line, backup_set):
    """A closing message: its first line, then (for a run that rewrote saves)
    where the backup set is and how to restore it."""
    lines = text.replace("\r", "").split("\n")
    check(lines[0] == first_line if isinstance(first_line, str) else first_line(lines[0]),
          f"closing message {text!r}")
    if backup_set:
        # Named inside the save folder, which the message names once.
        where = BACKUP_LINE + BACKUP_FOLDER + "\\" + backup_set.rsplit("\\", 1)[-1]
        check(where in lines and "备份管理" in lines[-1],
              f"closing message {text!r} does not name the backup set {backup_set}")
    else:
        check(not any(BACKUP_LINE in line for line in lines), f"closing message {text!r} names a backup set")


def run_cli(session, demo, log_name, *extra):
    """tarnwell-cli sync over a demo folder; returns its exit code and output."""
    log = os.path.join(session.work, log_name)
    with open(log, "wb") as out:
        code = subprocess.run([session.args.cli, "sync", "--game", os.path.join(demo, "game"), "--saves",
                               os.path.join(demo, "saves"), "--codec", session.args.host_codec, "--yes", *extra],
                              stdout=out, stderr=subprocess.DEVNULL).returncode
    with open(log, "rb") as f:
        return code, f.read()


def open_with_folder(session, demo, codec=None):
    """Starts Tarnwell in the demo game folder (with the given codec library
    under the codec's own name) and types the demo save folder; returns the
    save folder and the process."""
    game, saves = os.path.join(demo, "game"), os.path.join(demo, "saves")
    shutil.copy(session.args.exe, game)
    shutil.copy(codec or session.args.codec, os.path.join(game, os.path.basename(session.args.codec)))
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    main = session.wait_window(MAIN_CAPTION)
    session.focus(MAIN_CAPTION)
    # Replace the default folder with the demo save folder, typed.
    session.click(main.control(1000))
    session.keys("ctrl+a", "BackSpace")
    session.type(windows_path(saves))
    poll("the typed save folder", lambda: session.window(MAIN_CAPTION).control(1000).text == windows_path(saves))
    return saves, process


def start_run(session, demo, codec=None):
    """open_with_folder, then presses the sync button; returns at the backup
    question."""
    saves, process = open_with_folder(session, demo, codec)
    session.click(session.window(MAIN_CAPTION).control(1002))
    box = poll("the backup question", lambda: session.message_box(CONFIRM_CAPTION))
    check(box.control(-1).text.replace("\r", "") ==
          "这将修改存档，您确定已经备份了存档么？\n点击“是”将立刻同步存档\n点击“否”将取消本次操作",
          f"question {box.control(-1).text!r}")
    session.screenshot("-question")
    return saves, process


def system_menu_key(session, key):
    """Alt+Space on the main window, then the key of a menu item."""
    session.focus(MAIN_CAPTION)
    session.open_system_menu(MAIN_CAPTION)
    session.keys(key)


def answer(session, box, key):
    session.focus(box.text)
    session.keys(key)


def past_markers(session):
    """Answers the missing-marker messages of a run; returns the first other
    message box, its text and how many marker messages came before it."""
    markers = 0
    while True:
        box = poll("a message during the run", lambda: session.message_box())
        text = box.control(-1).text
        if text != MISSING_MARKER:
            return box, text, markers
        markers += 1
        answer(session, box, "Return")
        poll("the marker message to close", lambda: session.window(box.text, "") is None)


def compare_with_cli(saves, reference):
    got, want = snapshot(saves, backups=False), snapshot(os.path.join(reference, "saves"), backups=False)
    check(sorted(got) == sorted(want), f"save folder holds {sorted(got)}, the CLI's copy {sorted(want)}")
    for name in want:
        check(got[name] == want[name], f"{name} differs from what tarnwell-cli wrote")


def case_sync_yes(session, root):
    demo = make_demo(session, root)
    # Only saves that synchronise cleanly, so the run completes.
    only_clean_saves(session, demo)
    reference = os.path.join(root, "reference")
    shutil.copytree(demo, reference)
    code, _ = run_cli(session, reference, f"{session.name}-cli.log")
    check(code == 0, f"tarnwell-cli on the reference copy exited {code}")

    before = snapshot(os.path.join(demo, "saves"))
    saves, process = start_run(session, demo)
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    done = poll("the completion message", lambda: session.message_box("Tarnwell"))
    backup_set = check_backup_set(saves, before, snapshot(saves, backups=False))
    check(backup_set, "the run rewrote no save")
    check_closing(done.control(-1).text, COMPLETION, backup_set)
    session.screenshot("-done")
    answer(session, done, "Return")
    code = poll("Tarnwell to end after the run", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after a completed run")
    compare_with_cli(saves, reference)


def add_failed_save(session, demo):
    """A copy of a save whose compressed block is damaged, so the codec
    cannot decode it: the run reports it failed. Returns its name."""
    saves = os.path.join(demo, "saves")
    name = "SAVEDATA_010.n14"
    with open(os.path.join(saves, "SAVEDATA_000.n14"), "rb") as f:
        data = bytearray(f.read())
    for i in range(len(data) - 200, len(data) - 100):
        data[i] ^= 0x5A
    with open(os.path.join(saves, name), "wb") as f:
        f.write(data)
    _, report = run_cli(session, demo, f"{session.name}-failed.json", "--dry-run", "--json")
    status = {os.path.basename(s["path"]): s["status"] for s in json.loads(report)["saves"]}
    check(status.get(name) == "failed", f"the damaged save is {status.get(name)!r}, not failed")
    return name


def case_sync_partial(session, root):
    demo = make_demo(session, root)
    failed = add_failed_save(session, demo)
    reference = os.path.join(root, "reference")
    shutil.copytree(demo, reference)
    code, _ = run_cli(session, reference, f"{session.name}-cli.log")
    check(code == 1, f"tarnwell-cli exited {code}; the demo should hold a save it skips")

    before = snapshot(os.path.join(demo, "saves"))
    saves, process = start_run(session, demo)
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    box, text, markers = past_markers(session)
    check(markers >= 1, "no message for the save without a block marker")
    check(box.text == "Tarnwell", f"closing message {text!r} in {box.text!r}")
    check_closing(text, lambda first: first.strip() and first != COMPLETION,
                  check_backup_set(saves, before, snapshot(saves, backups=False)))
    # The folder once; the skipped and the failed save once each, by file
    # name, with a reason that does not repeat the path.
    text = text.replace("\r", "")
    lines = text.split("\n")
    check(text.count(windows_path(saves)) == 1 and "存档目录：" + windows_path(saves) in lines,
          f"closing message {text!r} does not name the save folder once")
    for name, state in (("SAVEDATA_005.n14", "已跳过"), (failed, "失败")):
        listed = [line for line in lines if line.startswith(f"{name}（{state}）：")]
        check(len(listed) == 1 and text.count(name) == 1, f"closing message {text!r} does not list {name} once")
    session.screenshot("-partial")
    answer(session, box, "Return")
    poll("the closing message to close", lambda: session.message_box("Tarnwell") is None)
    check_window_ready(session, process, "a partial run", "after the run")
    compare_with_cli(saves, reference)


def case_sync_file_error(session, root):
    demo = make_demo(session, root)
    # Scenario files that cannot be read stop the run at its first save.
    for scenario in glob.glob(os.path.join(demo, "game", "SCENARIO", "*")):
        os.remove(scenario)
    before = snapshot(os.path.join(demo, "saves"))
    saves, process = start_run(session, demo)
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    box, text, _ = past_markers(session)
    check(box.text == "Tarnwell" and "sceda" in text.lower() and text != COMPLETION,
          f"error report {text!r} in {box.text!r}")
    # In Chinese: where the run stopped, then which file could not be opened
    # (the system's own error text may follow as it is).
    lines = text.replace("\r", "").split("\n")
    check(lines[0].startswith("同步在存档 " + windows_path(saves) + "\\")
          and any(line.startswith("无法打开文件：") and "sceda" in line.lower() for line in lines),
          f"error report {text!r}")
    session.screenshot("-error")
    answer(session, box, "Return")
    poll("the error report to close", lambda: session.message_box("Tarnwell") is None)
    check_window_ready(session, process, "a file error", "after the error")
    check(snapshot(saves) == before, "a run stopped by an unreadable scenario changed saves")


def case_sync_no(session, root):
    demo = make_demo(session, root)
    before = snapshot(os.path.join(demo, "saves"))
    saves, process = start_run(session, demo)
    answer(session, session.message_box(CONFIRM_CAPTION), "n")
    poll("the question to close", lambda: session.message_box(CONFIRM_CAPTION) is None)
    check_window_ready(session, process, "answering No", "after No")
    check(snapshot(saves) == before, "answering No changed the save folder")


def only_clean_saves(session, demo):
    """Removes the demo's saves that a run would skip or fail, so that a run
    over the rest completes."""
    code, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    for save in json.loads(report)["saves"]:
        if save["status"] not in ("synchronised", "unchanged"):
            os.remove(save["path"])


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


def make_long_demo(session, root, copies=1):
    """The demo with only saves that synchronise cleanly, and copies of the
    rewritten ones under new names, so that a run with the slow codec lasts
    several seconds; and tarnwell-cli's result on a copy of it. Returns the
    demo folder, the reference folder and the save names."""
    if not session.args.slow_codec:
        raise Skip("the slow codec library is not part of this build")
    demo = make_demo(session, root)
    saves = os.path.join(demo, "saves")
    _, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    for i, save in enumerate(s for s in json.loads(report)["saves"] if s["status"] != "unchanged"):
        if save["status"] == "synchronised":
            for copy in range(copies):
                shutil.copy2(save["path"], os.path.join(saves, f"SAVEDATA_{100 * (copy + 1) + i}.n14"))
        else:
            os.remove(save["path"])
    reference = os.path.join(root, "reference")
    shutil.copytree(demo, reference)
    code, _ = run_cli(session, reference, f"{session.name}-cli.log")
    check(code == 0, f"tarnwell-cli on the reference copy exited {code}")
    names = sorted(n for n in os.listdir(saves)
                   if n.lower().endswith(".n14") and os.path.isfile(os.path.join(saves, n)))
    return demo, reference, names


def case_progress_responsive(session, root):
    demo, reference, names = make_long_demo(session, root)
    total = len(names)
    before = snapshot(os.path.join(demo, "saves"))
    saves, process = start_run(session, demo, session.args.slow_codec)
    window = session.window(MAIN_CAPTION).hwnd
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    poll("the question to close", lambda: session.message_box(CONFIRM_CAPTION) is None)

    # Watch the window until the closing message: every listing asks each of
    # its texts with a two-second limit, so a window that stops answering
    # shows up as unanswered.
    working, positions, shot = set(), [], False
    end = time.monotonic() + DEADLINE
    while True:
        listing = session.windows()
        main = next((w for w in listing if w.hwnd == window), None)
        check(main is not None, "the main window is gone during the run")
        stuck = [c.id for c in main.controls if not c.answered]
        check(main.answered and not stuck, f"the window did not answer within 2 s during the run ({stuck})")
        box = find_message_box(listing)
        if box:
            break
        text, bar = main.control(PROGRESS_TEXT).text, main.control(PROGRESS_BAR).value
        check(not main.control(1002).enabled and not main.control(1001).enabled,
              "a button is enabled during the run")
        m = PROGRESS_WORKING.match(text) or PROGRESS_DONE.match(text)
        check(m or text == "", f"progress text {text!r}")
        if m:
            check(int(m[2]) == total and 1 <= int(m[1]) <= total, f"progress text {text!r} for {total} saves")
            check(bar is not None and bar[1] == total and 0 <= bar[0] <= total, f"progress bar at {bar}")
            positions.append(bar[0])
            if PROGRESS_WORKING.match(text):
                check(m[3] in names, f"progress text {text!r} names no save of the folder")
                working.add(text)
        if len(working) >= 2 and not shot:
            session.screenshot("-running")
            shot = True
        check(time.monotonic() < end, f"the run did not end within {DEADLINE:.0f} s")
    check(len(working) >= 2, f"saw the progress texts {sorted(working)} only")
    check(positions == sorted(positions) and len(set(positions)) >= 2,
          f"the progress bar went through {positions}: it should rise")

    # At the end: all saves done, the completion message, then the process ends.
    check(main.control(PROGRESS_TEXT).text == f"已处理 {total}/{total}"
          and main.control(PROGRESS_BAR).value == (total, total),
          f"at the end the progress shows {main.control(PROGRESS_TEXT).text!r}, "
          f"{main.control(PROGRESS_BAR).value}")
    check_closing(box.control(-1).text, COMPLETION,
                  check_backup_set(saves, before, snapshot(saves, backups=False)))
    answer(session, box, "Return")
    code = poll("Tarnwell to end after the run", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after a completed run")
    compare_with_cli(saves, reference)


def case_close_during_run(session, root):
    # The slow codec's gate lets the first encodes of the run through and
    # holds the run at the next ones until the player has answered the
    # question before closing: however many workers the machine gives, the
    # run cannot end while the question is open. Those held (one save a
    # worker at most, eight workers at most) are in flight and finished in
    # the stop's grace once the gate opens. Of the saves to rewrite (one
    # encode each), ten are left after the ones let through, so that some
    # are not reached and at most ten, which the closing message names
    # every one of.
    demo, reference, names = make_long_demo(session, root, copies=2)
    total = len(names)
    saves = os.path.join(demo, "saves")
    before = snapshot(saves)
    want = snapshot(os.path.join(reference, "saves"), backups=False)
    let_through = sum(want[n] != before[n] for n in names) - 10
    check(let_through >= 3, f"the demo has {total} saves, too few to stop a run in the middle")
    written = {n: os.stat(os.path.join(saves, n)).st_mtime_ns for n in names}
    gate = os.path.join(root, "codec-gate")
    os.makedirs(gate)
    with open(os.path.join(gate, "limit"), "w") as f:
        f.write(str(let_through))
    session.env["TW_SLOW_CODEC_GATE"] = windows_path(gate)
    try:
        saves, process = start_run(session, demo, session.args.slow_codec)
    finally:
        del session.env["TW_SLOW_CODEC_GATE"]
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    poll("the question to close", lambda: session.message_box(CONFIRM_CAPTION) is None)
    # Held: an encode past those let through waits at the gate.
    poll(f"the run to be held after {let_through} of {total} saves",
         lambda: len(glob.glob(os.path.join(gate, "ticket-*"))) > let_through)

    def on_question(question):
        check(question.control(-1).text.replace("\r", "") == CLOSE_QUESTION,
              f"question before closing {question.control(-1).text!r}")
        check(process.poll() is None and session.window(MAIN_CAPTION), "the window closed before the answer")
        session.screenshot("-question")

    def open_gate():
        # Once the window has taken the stop: the saves held are the ones in
        # flight, and the run starts no other.
        poll("the window to say it stops",
             lambda: session.window(MAIN_CAPTION).control(PROGRESS_TEXT).text == STOPPING)
        os.remove(os.path.join(gate, "limit"))

    box, text, counts = close_during_run(session, on_question, open_gate)
    check(counts and int(counts[1]) > let_through and int(counts[2]) >= 1
          and int(counts[1]) + int(counts[2]) == total,
          f"closing message {text!r} for {total} saves, held after {let_through}")
    lines = text.split("\n")
    check(NOT_REACHED in lines, f"closing message {text!r} does not list the saves not reached")
    listed = lines[lines.index(NOT_REACHED) + 1:]
    listed = listed[:listed.index("")] if "" in listed else listed
    # By file name: the message names the save folder once.
    not_reached = set(listed)
    check(len(listed) == int(counts[2]) and len(not_reached) == len(listed) and not_reached <= set(names),
          f"saves not reached {listed}, expected {counts[2]} saves of the folder")
    check(text.count(windows_path(saves)) == 1 and "存档目录：" + windows_path(saves) in lines,
          f"closing message {text!r} does not name the save folder once")
    after = snapshot(saves, backups=False)
    check_closing(text, lambda first: first.startswith("同步已被中止"), check_backup_set(saves, before, after))
    session.screenshot("-stopped")
    answer(session, box, "Return")
    code = poll("Tarnwell to end after the stop", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after closing during a run")

    # Saves the run reached are as a complete run leaves them; the others,
    # not written at all. Nothing else was left in the folder.
    check(sorted(after) == sorted(before), f"the save folder holds {sorted(after)}")
    for name in names:
        if name in not_reached:
            check(after[name] == before[name] and os.stat(os.path.join(saves, name)).st_mtime_ns == written[name],
                  f"{name}, which the run did not reach, was written")
        else:
            check(after[name] == want[name], f"{name} differs from what a complete run writes")


def close_during_run(session, on_question=lambda question: None, on_answer=lambda: None):
    """Presses Alt+F4 in the main window during a run, answers 是 to the
    question before closing (after `on_question` has looked at it), calls
    `on_answer` and waits for the closing message. Gives the message box, its
    text and the match of its first line's counts (processed, not
    processed)."""
    session.focus(MAIN_CAPTION)
    session.keys("alt+F4")
    question = poll("the question before closing", lambda: session.message_box("Tarnwell"))
    on_question(question)
    answer(session, question, "y")
    on_answer()

    def closing_message():
        box = session.message_box("Tarnwell")
        return box if box and box.control(-1).text.startswith("同步已被中止") else None

    box = poll("the closing message", closing_message)
    text = box.control(-1).text.replace("\r", "")
    return box, text, re.match(r"同步已被中止：(\d+)个存档已处理，(\d+)个存档没有处理，保持原样。\n", text)


def case_two_windows(session, root):
    """Two Tarnwell windows on one save folder: while the first runs (slow
    codec), the second's sync is refused at once with one message that names
    the first; the second window stays open and ready, nothing is changed for
    it, and the first ends as if it had been alone."""
    demo, reference, names = make_long_demo(session, root, copies=4)
    before = snapshot(os.path.join(demo, "saves"))
    saves, first = start_run(session, demo, session.args.slow_codec)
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

    # A second start from the same game folder opens no window: it brings
    # the first to the front and ends.
    game = os.path.join(demo, "game")
    again = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-again.log")
    code = poll("the second start to end", lambda: again.poll() is not None and [again.returncode])
    check(code == [0], f"exit code {code[0]} of the second start")
    check([w.hwnd for w in session.windows() if w.text == MAIN_CAPTION] == [first_window],
          "a second start from the same game folder opened a window")
    # Spelt otherwise, the folder is the same: its short name, another case.
    other_spelling = windows_path(game).upper()
    again = session.run_program(other_spelling + "\\TARNWELL.EXE", game, f"{session.name}-again-upper.log")
    again.wait(timeout=DEADLINE)
    check([w.hwnd for w in session.windows() if w.text == MAIN_CAPTION] == [first_window],
          f"a second start from {other_spelling} opened a window")

    # A second window, from a copy of the game folder, with the same save folder.
    game = os.path.join(demo, "game-copy")
    shutil.copytree(os.path.join(demo, "game"), game)
    second_process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-second.log")

    def second_window():
        return next((w for w in session.windows() if w.text == MAIN_CAPTION and w.hwnd != first_window), None)

    second = poll("the second window", second_window)
    # The first window came to the front at the second start: the newest
    # window is given the focus before the click.
    session.focus(MAIN_CAPTION)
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


def case_marker_box(session, root):
    """A save without marker in a run with the slow codec: its message is
    owned by the main window, and meanwhile the progress line names the save.
    The player closes the window with the message open and confirms the
    stop: once the message is answered, no further save is rewritten, and the
    closing message says the run was stopped, naming the saves it reached
    and those it did not."""
    demo, reference, names = make_long_demo(session, root, copies=2)
    saves = os.path.join(demo, "saves")
    # A save of another demo that a run skips for its missing marker, early
    # in the name order.
    extra = os.path.join(root, "extra")
    subprocess.run([session.args.demo, extra, "--small"], check=True, stdout=subprocess.DEVNULL)
    _, report = run_cli(session, extra, f"{session.name}-extra.json", "--dry-run", "--json")
    without = [s["path"] for s in json.loads(report)["saves"]
               if s["status"] == "skipped" and "没有找到压缩标志：存档文件" in json.dumps(s, ensure_ascii=False)]
    check(without, "the demo has no save without marker")
    marked = "SAVEDATA_0000.n14"
    shutil.copy(without[0], os.path.join(saves, marked))
    order = sorted(names + [marked], key=lambda n: (n.lower(), n))
    at = order.index(marked)
    check(0 < at < len(order) - 2, f"{marked} is not early in {order}")
    before = snapshot(saves)
    saves, process = start_run(session, demo, session.args.slow_codec)
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    main = session.window(MAIN_CAPTION)

    def marker_box():
        return next((w for w in session.windows() if w.cls == "#32770" and w.control(-1) is not None
                     and w.control(-1).text == MISSING_MARKER), None)

    box = poll("the missing-marker message", marker_box)
    check(box.owner == main.hwnd, f"the message is owned by {box.owner}, not the main window {main.hwnd}")
    progress = session.window(MAIN_CAPTION).control(PROGRESS_TEXT).text
    check(progress == f"{marked}：没有找到压缩标志", f"the progress line shows {progress!r} while the message is open")
    session.screenshot("-marker")

    # A close request reaches the window with the message open; 是.
    session.post_close(MAIN_CAPTION)
    question = poll("the question before closing", lambda: session.message_box("Tarnwell"))
    check(question.control(-1).text.replace("\r", "") == CLOSE_QUESTION, f"question {question.control(-1).text!r}")
    answer(session, question, "y")
    poll("the question to close", lambda: session.message_box("Tarnwell") is None)
    # The message stays until answered; no save is written meanwhile.
    time.sleep(2)
    written = [n for n in order[at + 1:] if snapshot(saves, backups=False)[n] != before[n]]
    check(not written, f"{written} were rewritten while the message was open after the stop")
    answer(session, marker_box(), "Return")

    def closing_message():
        b = session.message_box("Tarnwell")
        return b if b and b.control(-1).text.startswith("同步已被中止") else None

    done = poll("the closing message", closing_message)
    text = done.control(-1).text.replace("\r", "")
    after = snapshot(saves, backups=False)
    want = snapshot(os.path.join(reference, "saves"), backups=False)
    for n in order[:at]:
        check(after[n] == want[n], f"{n}, before the message, is not as a complete run leaves it")
    for n in order[at:]:
        check(after[n] == before[n], f"{n}, from the message on, was rewritten")
    lines = text.split("\n")
    check("已处理的存档：" in lines and lines[lines.index("已处理的存档："):][1:at + 2] == order[:at + 1],
          f"closing message {text!r} does not name the saves reached")
    check(NOT_REACHED in lines and lines[lines.index(NOT_REACHED) + 1] == order[at + 1],
          f"closing message {text!r} does not name the saves not reached")
    answer(session, done, "Return")
    code = poll("Tarnwell to end after the stop", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after the stop")


def case_close_during_hang(session, root):
    # Every encode hangs, so each save in flight waits for its worker's time
    # limit (two minutes). Closing still ends the window within seconds: the
    # saves in flight are dropped after a short grace and reported not
    # reached, and every save keeps its old bytes.
    demo, _, names = make_long_demo(session, root)
    saves = os.path.join(demo, "saves")
    before = snapshot(saves)
    session.env["TW_SLOW_CODEC_HANG"] = "1"
    try:
        saves, process = start_run(session, demo, session.args.slow_codec)
    finally:
        del session.env["TW_SLOW_CODEC_HANG"]
    answer(session, session.message_box(CONFIRM_CAPTION), "y")
    poll("the question to close", lambda: session.message_box(CONFIRM_CAPTION) is None)
    poll("the run to start on a save", lambda: PROGRESS_WORKING.match(
        session.window(MAIN_CAPTION).control(PROGRESS_TEXT).text))
    # The closing message comes well within the workers' two-minute limit.
    box, text, counts = close_during_run(session)
    check(counts and int(counts[2]) >= 1 and int(counts[1]) + int(counts[2]) == len(names),
          f"closing message {text!r} for {len(names)} saves")
    check(NOT_REACHED in text.split("\n"), f"closing message {text!r} does not list the saves not reached")
    session.screenshot("-stopped")
    answer(session, box, "Return")
    code = poll("Tarnwell to end after the stop", lambda: process.poll() is not None and [process.returncode])
    check(code == [0], f"exit code {code[0]} after closing during a hung run")
    after = snapshot(saves, backups=False)
    check(all(after[n] == before[n] for n in names), "a save was written although no save was reached")


def save_modes(saves):
    return {n: os.stat(os.path.join(saves, n)).st_mode for n in os.listdir(saves) if n != BACKUP_FOLDER}


def check_report_rows(session):
    """Presses 复制 in the check's report with the keyboard (Alt+C) and reads
    the rows back from the clipboard: the folder line, the column titles,
    then the rows."""
    session.focus(CHECK_CAPTION)
    session.keys("alt+c")
    poll("the copy to be confirmed",
         lambda: session.window(CHECK_CAPTION).control(REPORT_STATUS).text.startswith("已将"))
    lines = session.clipboard().split("\r\n")
    check(len(lines) >= 3 and lines[-1] == "", f"clipboard holds {lines!r}")
    rows = [line.split("\t") for line in lines[2:-1]]
    check(all(len(r) == 5 for r in rows), f"rows {rows!r} do not have five cells")
    return lines[0], lines[1], rows


def case_check_menu(session, root):
    demo = make_demo(session, root)
    failed = add_failed_save(session, demo)
    _, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    want = {os.path.basename(s["path"]): s for s in json.loads(report)["saves"]}
    before = snapshot(os.path.join(demo, "saves"))
    saves, process = open_with_folder(session, demo)

    # Alt+Space, K: the check runs and shows its report, one row per save.
    system_menu_key(session, "k")
    dialog = session.wait_window(CHECK_CAPTION)
    check(dialog.control(REPORT_LIST).rows == len(want),
          f"the report lists {dialog.control(REPORT_LIST).rows} saves, the folder holds {len(want)}")
    check(not session.window(MAIN_CAPTION).enabled, "the main window stays enabled under the report")
    session.screenshot("-report")
    folder, titles, rows = check_report_rows(session)
    check(folder == "存档目录：" + windows_path(saves), f"copied folder line {folder!r}")
    check(titles == "存档\t状态\t剧本文件\t将改写的文本\t原因", f"copied column titles {titles!r}")
    # The same states as tarnwell-cli's dry run, every save once; counts
    # where the texts were reached; a reason without the path where the
    # save is not synchronised.
    check(sorted(r[0] for r in rows) == sorted(want), f"rows name {[r[0] for r in rows]}, the folder holds {sorted(want)}")
    # Ticked: exactly the saves that need a synchronisation.
    ticks = session.window(CHECK_CAPTION).control(REPORT_LIST).ticks
    check(ticks == "".join("x" if want[r[0]]["status"] == "synchronised" else "o" for r in rows),
          f"ticks {ticks!r} for rows {[r[:2] for r in rows]}")
    for name, state, scenario, changed, reason in rows:
        save = want[name]
        check(state == CHECK_STATES[save["status"]], f"{name} is {state}, tarnwell-cli says {save['status']}")
        check(scenario == (save["scenarioFile"] or ""), f"{name} names the scenario {scenario!r}, tarnwell-cli {save['scenarioFile']!r}")
        if save["status"] in ("synchronised", "unchanged"):
            check(changed == str(save["textsChanged"]) and reason == "", f"row {name}: {changed!r} {reason!r}")
        else:
            check(reason and windows_path(saves) not in reason, f"row {name} gives the reason {reason!r}")
    check(want[failed]["status"] == "failed", "the damaged save is not failed")
    # Nothing written, no backup set made.
    check(snapshot(saves) == before, "the check changed the save folder")

    # Escape closes the report; the window stays.
    session.focus(CHECK_CAPTION)
    session.keys("Escape")
    session.wait_gone(CHECK_CAPTION)
    poll("the main window to be enabled again", lambda: session.window(MAIN_CAPTION).enabled)

    # Alt+Space, B: the backup manager, with no set yet to act on.
    system_menu_key(session, "b")
    manager = session.wait_window(MANAGER_CAPTION)
    check(not manager.control(1022).enabled and not manager.control(1024).enabled,
          "restore or delete is enabled without a backup set")
    session.focus(MANAGER_CAPTION)
    session.keys("Escape")
    session.wait_gone(MANAGER_CAPTION)
    check(process.poll() is None and session.window(MAIN_CAPTION), "the dialogs ended Tarnwell")
    check(snapshot(saves) == before, "the dialogs changed the save folder")


def backup_sets(saves):
    """The set folders' names (not the lock file beside them)."""
    root = os.path.join(saves, BACKUP_FOLDER)
    return sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n))) if os.path.isdir(root) else []


def case_backup_manager(session, root):
    demo = make_demo(session, root)
    saves = os.path.join(demo, "saves")
    _, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    rewritable = sorted(os.path.basename(s["path"]) for s in json.loads(report)["saves"]
                        if s["status"] == "synchronised")
    check(len(rewritable) >= 2, f"the demo has {rewritable} to rewrite; two runs need two")
    # Two runs over different saves: the first while the second group is
    # held aside, the second once it is back.
    first, second = rewritable[:len(rewritable) // 2], rewritable[len(rewritable) // 2:]
    original, modes = snapshot(saves), save_modes(saves)
    held = os.path.join(root, "held")
    os.makedirs(held)
    for name in second:
        shutil.move(os.path.join(saves, name), held)
    # Set names sort by time, also two in the same second ("-01" follows).
    run_cli(session, demo, f"{session.name}-first.log")
    for name in second:
        shutil.move(os.path.join(held, name), saves)
    run_cli(session, demo, f"{session.name}-second.log")
    synced = snapshot(saves, backups=False)
    sets = backup_sets(saves)
    check(len(sets) == 2, f"two runs left the sets {sets}")
    older, newer = sets
    for name, group in ((older, first), (newer, second)):
        with open(os.path.join(saves, BACKUP_FOLDER, name, "manifest.json"), encoding="utf-8") as f:
            named = sorted(e["file"] for e in json.load(f)["saves"])
        check(named == group, f"set {name} names {named}, its run rewrote {group}")

    _, process = open_with_folder(session, demo)
    system_menu_key(session, "b")
    manager = session.wait_window(MANAGER_CAPTION)
    check(manager.control(BACKUP_LIST).rows == 2, f"the manager lists {manager.control(BACKUP_LIST).rows} sets")
    session.screenshot("-manager")
    # Newest first: End chooses the older set, Alt+R asks to restore it.
    session.focus(MANAGER_CAPTION)
    session.keys("End", "alt+r")
    question = poll("the restore question", lambda: session.message_box(RESTORE_CAPTION))
    asked = question.control(-1).text
    # A set is named by its folder, then its time in brackets.
    check(f"{older}（" in asked and f"{newer}（" not in asked,
          f"restore question {asked!r} does not name the older set {older}")
    check(snapshot(saves, backups=False) == synced, "the saves changed before the question was answered")
    answer(session, question, "y")
    restore_started = time.time()
    done = poll("the restore report", lambda: session.message_box("Tarnwell"))
    told = done.control(-1).text.replace("\r", "")
    check(f"中共有{len(first)}个存档，{len(first)}个已经恢复。" in told and "请选择本地文件" in told,
          f"restore report {told!r}")
    # Exactly the older set's saves are as before the first run, with their
    # attributes; every other save is as the second run left it.
    now, now_modes = snapshot(saves, backups=False), save_modes(saves)
    for name in synced:
        want = original[name] if name in first else synced[name]
        check(now[name] == want, f"{name} is not as the older set's restore leaves it")
        if name in first:
            check(now_modes[name] == modes[name], f"{name} did not get its attributes back")
    # Restored saves carry the restore's time, so a cloud client keeps them.
    for name in first:
        mtime = os.stat(os.path.join(saves, name)).st_mtime
        check(mtime >= restore_started - 2, f"{name} keeps an old time ({mtime}) after the restore")
    # What the restore overwrote (the first run's bytes of those saves) is
    # kept in a set of the restore's own, which the report names; it is
    # taken away again so that the deletion below finds the two runs' sets.
    made = [s for s in backup_sets(saves) if s not in sets]
    check(len(made) == 1 and len(backup_sets(saves)) == 3, f"the restore left the sets {backup_sets(saves)}")
    made_folder = os.path.join(saves, BACKUP_FOLDER, made[0])
    kept = snapshot(made_folder)
    manifest = json.loads(kept.pop("manifest.json").decode("utf-8"))
    check(manifest.get("madeBy") == "restore" and manifest.get("restoredFrom") == older
          and sorted(e["file"] for e in manifest["saves"]) == sorted(first), f"the restore's manifest {manifest}")
    for name in first:
        check(kept.get(name + ".bak") == synced[name], f"the restore's set does not hold {name} as it overwrote it")
    check(made[0] in told, f"restore report {told!r} does not name the set it made")
    shutil.rmtree(made_folder)
    answer(session, done, "Return")
    poll("the restore report to close", lambda: session.message_box("Tarnwell") is None)

    # Deleting the newest set removes what its manifest names and nothing
    # else: a file of the player's own keeps the folder.
    newer_folder = os.path.join(saves, BACKUP_FOLDER, newer)
    with open(os.path.join(newer_folder, "notes.txt"), "w") as f:
        f.write("mine")
    older_files = snapshot(os.path.join(saves, BACKUP_FOLDER, older))
    kept = snapshot(saves, backups=False)
    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)
    session.focus(MANAGER_CAPTION)
    session.keys("Home", "alt+d")
    question = poll("the delete question", lambda: session.message_box(DELETE_CAPTION))
    asked = question.control(-1).text
    check(f"{newer}（" in asked and f"{older}（" not in asked,
          f"delete question {asked!r} does not name the newer set {newer}")
    answer(session, question, "y")
    told = poll("the note that the folder stays", lambda: session.message_box("Tarnwell"))
    check(told.control(-1).text.startswith("备份已删除。"), f"after the deletion {told.control(-1).text!r}")
    answer(session, told, "Return")
    poll("the note to close", lambda: session.message_box("Tarnwell") is None)
    # The folder left behind is listed as what it now is: no set whose
    # manifest can be read.
    check(session.window(MANAGER_CAPTION).control(BACKUP_LIST).rows == 2, "the list was not filled again")
    check(os.listdir(newer_folder) == ["notes.txt"], f"the deleted set's folder holds {os.listdir(newer_folder)}")
    check(snapshot(os.path.join(saves, BACKUP_FOLDER, older)) == older_files, "deleting changed the other set")
    check(snapshot(saves, backups=False) == kept, "deleting a set changed the saves")
    session.focus(MANAGER_CAPTION)
    session.keys("Escape")
    session.wait_gone(MANAGER_CAPTION)
    check(process.poll() is None and session.window(MAIN_CAPTION), "the backup manager ended Tarnwell")


def times_of(saves):
    return {n: os.stat(os.path.join(saves, n)).st_mtime_ns for n in os.listdir(saves)
            if os.path.isfile(os.path.join(saves, n))}


def keep_saves(demo, names):
    """Leaves only the named saves in the demo save folder."""
    saves = os.path.join(demo, "saves")
    for n in os.listdir(saves):
        if n not in names:
            p = os.path.join(saves, n)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)


def case_check_sync_chosen(session, root):
    """Keyboard only: the check ticks the two saves that need a sync and not
    the one already up to date, which Space cannot tick; Space unticks one,
    Alt+S synchronises the other alone, through the backup question, a set
    and the closing message."""
    demo = make_demo(session, root)
    keep_saves(demo, {"SAVEDATA_000.n14", "SAVEDATA_001.n14", "SAVEDATA_003.n14"})
    saves = os.path.join(demo, "saves")
    _, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    status = {os.path.basename(s["path"]): s["status"] for s in json.loads(report)["saves"]}
    check(sorted(n for n, st in status.items() if st == "synchronised") == ["SAVEDATA_000.n14", "SAVEDATA_001.n14"]
          and status["SAVEDATA_003.n14"] == "unchanged", f"the demo saves are {status}")
    before, before_times = snapshot(saves), times_of(saves)
    _, process = open_with_folder(session, demo)

    system_menu_key(session, "k")
    session.wait_window(CHECK_CAPTION)
    ticks = session.window(CHECK_CAPTION).control(REPORT_LIST).ticks
    check(sorted(ticks) == ["o", "x", "x"], f"ticks {ticks!r}")
    # The list has the focus. Space on the save already up to date leaves
    # it unticked; Space on the first save that needs a sync unticks it.
    up_to_date, unticked = ticks.index("o"), ticks.index("x")
    session.focus(CHECK_CAPTION)
    session.keys("Home", *(["Down"] * up_to_date), "space")
    session.keys("Home", *(["Down"] * unticked), "space")
    poll("the save to be unticked",
         lambda: session.window(CHECK_CAPTION).control(REPORT_LIST).ticks[unticked] == "o")
    # The keys are taken in order: the first Space has been taken as well.
    check(session.window(CHECK_CAPTION).control(REPORT_LIST).ticks[up_to_date] == "o",
          "Space ticked a save that needs no synchronisation")
    session.screenshot("-unticked")
    # Which saves those rows are: the copied rows, in the list's order.
    _, _, rows = check_report_rows(session)
    names = [r[0] for r in rows]
    check(status[names[up_to_date]] == "unchanged", f"row {up_to_date} is {names[up_to_date]}")
    left, chosen = names[unticked], next(n for i, n in enumerate(names) if ticks[i] == "x" and i != unticked)
    check(session.window(CHECK_CAPTION).control(REPORT_SYNC_CHOSEN).enabled, "同步选中的存档 is disabled")
    session.keys("alt+s")
    session.wait_gone(CHECK_CAPTION)
    box = poll("the backup question", lambda: session.message_box(CONFIRM_CAPTION))
    answer(session, box, "y")
    done = poll("the completion message", lambda: session.message_box("Tarnwell"))
    after = snapshot(saves, backups=False)
    # Only the ticked save is rewritten, and only it is in the new set.
    backup_set = check_backup_set(saves, before, after)
    check(after[chosen] != before[chosen], "the ticked save was not rewritten")
    now_times = times_of(saves)
    for n in (left, "SAVEDATA_003.n14"):
        check(after[n] == before[n] and now_times[n] == before_times[n], f"{n} changed")
    check_closing(done.control(-1).text, COMPLETION, backup_set)
    answer(session, done, "Return")
    poll("Tarnwell to end after the run", lambda: process.poll() is not None)


def three_saves_after_a_run(session, root):
    """A demo folder of three saves after one run. Returns the demo folder,
    its save folder, every file's bytes before the run, the run's set and
    the saves it names."""
    demo = make_demo(session, root)
    keep_saves(demo, {"SAVEDATA_000.n14", "SAVEDATA_001.n14", "SAVEDATA_002.n14"})
    saves = os.path.join(demo, "saves")
    original = snapshot(saves)
    code, _ = run_cli(session, demo, f"{session.name}-run.log")
    check(code == 0, f"tarnwell-cli exited {code}")
    (set_name,) = backup_sets(saves)
    with open(os.path.join(saves, BACKUP_FOLDER, set_name, "manifest.json"), encoding="utf-8") as f:
        in_set = [e["file"] for e in json.load(f)["saves"]]
    check(len(in_set) == 3, f"the set holds {in_set}")
    return demo, saves, original, set_name, in_set


def choose_last_save_in_manager(session, shot=None):
    """Opens the backup manager from the system menu and, once the newest
    set's three saves are listed (a screenshot `shot` then, if given),
    selects the last of them with Alt+L and End."""
    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)
    poll("the set's saves to be listed",
         lambda: session.window(MANAGER_CAPTION).control(BACKUP_SAVES).rows == 3)
    if shot:
        session.screenshot(shot)
    session.focus(MANAGER_CAPTION)
    session.keys("alt+l", "End")
    poll("the last save to be selected",
         lambda: session.window(MANAGER_CAPTION).control(BACKUP_SAVES).selected == "--s")


def case_restore_chosen(session, root):
    """A set of three saves; the manager lists them below the set, Alt+L
    reaches that list, Alt+S restores the one selected: the other two stay
    as they are, byte for byte and time."""
    demo, saves, original, set_name, in_set = three_saves_after_a_run(session, root)
    synced, synced_times = snapshot(saves, backups=False), times_of(saves)

    _, process = open_with_folder(session, demo)
    choose_last_save_in_manager(session, "-saves")
    # The list shows the set's saves by name: End selects the last name.
    chosen = by_name(in_set)[-1]
    check(session.window(MANAGER_CAPTION).control(BACKUP_SAVES).first_cells == by_name(in_set),
          f"the manager lists {session.window(MANAGER_CAPTION).control(BACKUP_SAVES).first_cells}")
    session.keys("alt+s")
    question = poll("the restore question", lambda: session.message_box(RESTORE_CAPTION))
    asked = question.control(-1).text.replace("\r", "")
    check(f"{set_name}（" in asked and "恢复选中的1个存档" in asked and chosen in asked
          and not any(n in asked for n in in_set if n != chosen), f"restore question {asked!r}")
    answer(session, question, "y")
    done = poll("the restore report", lambda: session.message_box("Tarnwell"))
    told = done.control(-1).text.replace("\r", "")
    check("中选中了1个存档，1个已经恢复。" in told, f"restore report {told!r}")
    now, now_times = snapshot(saves, backups=False), times_of(saves)
    for n in synced:
        if n == chosen:
            check(now[n] == original[n], f"{n} was not restored")
        else:
            check(now[n] == synced[n] and now_times[n] == synced_times[n], f"{n} changed")
    answer(session, done, "Return")
    poll("the restore report to close", lambda: session.message_box("Tarnwell") is None)
    check(process.poll() is None, "Tarnwell ended after the restore")


def case_restore_set_kinds(session, root):
    """After a run and a restore, the manager preselects the run's set (as
    tarnwell-cli restore takes it), not the newer set the restore made; each
    kind of set has its question; restoring the restore's set undoes the
    restore. While the game runs a restore is refused in its own words and
    the manager stays open."""
    demo, saves, original, set_name, in_set = three_saves_after_a_run(session, root)
    synced = snapshot(saves, backups=False)
    log = os.path.join(session.work, f"{session.name}-restore.log")
    with open(log, "wb") as out:
        code = subprocess.run([session.args.cli, "restore", "--saves", saves, "--yes"], stdout=out,
                              stderr=subprocess.STDOUT).returncode
    check(code == 0, f"tarnwell-cli restore exited {code}")
    check(snapshot(saves, backups=False) == {n: original[n] for n in synced}, "the restore did not put the saves back")
    (restore_set,) = [s for s in backup_sets(saves) if s != set_name]

    _, process = open_with_folder(session, demo)
    system_menu_key(session, "b")
    manager = session.wait_window(MANAGER_CAPTION)
    manager = poll("both sets and the run's saves",
                   lambda: (lambda m: m if m.control(BACKUP_LIST).rows == 2 and m.control(BACKUP_SAVES).rows == 3
                            else None)(session.window(MANAGER_CAPTION)))
    sets = manager.control(BACKUP_LIST)
    check(sets.selected == "-s", f"the manager selects row {sets.selected!r} of {sets.first_cells}, not the run's set")
    check_columns_fit(manager)
    session.screenshot("-sets")

    # The run's set: the saves before that run.
    session.focus(MANAGER_CAPTION)
    session.keys("alt+r")
    question = poll("the question for the run's set", lambda: session.message_box(RESTORE_CAPTION))
    asked = question.control(-1).text.replace("\r", "")
    check(f"{set_name}（" in asked and "这些存档将恢复为那次同步之前的内容" in asked, f"question {asked!r}")
    answer(session, question, "n")
    poll("the question to close", lambda: session.message_box(RESTORE_CAPTION) is None)

    # The restore's set, while the game runs: refused, saying restore; the
    # manager stays.
    session.focus(MANAGER_CAPTION)
    session.click(session.window(MANAGER_CAPTION).control(BACKUP_LIST))
    session.keys("Home")
    poll("the restore's set to be selected",
         lambda: session.window(MANAGER_CAPTION).control(BACKUP_LIST).selected == "s-")
    if session.args.stand_in_game:
        game = os.path.join(demo, "game")
        shutil.copy(session.args.stand_in_game, os.path.join(game, "NOBU14.exe"))
        started = os.path.join(root, "game-started")
        stand_in = session.run_program(os.path.join(game, "NOBU14.exe"), game, f"{session.name}-game.log",
                                       "300", windows_path(started))
        poll("the stand-in game to start", lambda: os.path.exists(started))
        session.focus(MANAGER_CAPTION)
        session.keys("alt+r")
        box = poll("the refusal", lambda: session.message_box())
        told = box.control(-1).text.replace("\r", "")
        check(box.text == "Tarnwell" and told.startswith("游戏正在运行：NOBU14.exe") and "再恢复存档" in told
              and "同步" not in told, f"{box.text!r} {told!r}")
        answer(session, box, "Return")
        poll("the refusal to close", lambda: session.message_box() is None)
        check(session.window(MANAGER_CAPTION) is not None, "the manager closed after the refusal")
        stand_in.kill()
        stand_in.wait(timeout=DEADLINE)

    session.focus(MANAGER_CAPTION)
    session.keys("alt+r")
    question = poll("the question for the restore's set", lambda: session.message_box(RESTORE_CAPTION))
    asked = question.control(-1).text.replace("\r", "")
    check(f"{restore_set}（" in asked and f"这个备份是恢复 {set_name} 时保存的" in asked and "撤销那次恢复" in asked
          and "那次同步之前" not in asked, f"question {asked!r}")
    answer(session, question, "y")
    done = poll("the restore report", lambda: session.message_box("Tarnwell"))
    check(snapshot(saves, backups=False) == synced, "restoring the restore's set did not undo the restore")
    answer(session, done, "Return")
    poll("the restore report to close", lambda: session.message_box("Tarnwell") is None)
    check(process.poll() is None, "Tarnwell ended after the restore")


def case_restore_newer_play(session, root):
    """A save played again after the run, chosen in the manager: after the
    restore question a second one names that newer play. 否 leaves the save
    as it is and makes no set; 是 restores it and keeps the newer play in a
    new set first."""
    demo, saves, original, set_name, in_set = three_saves_after_a_run(session, root)
    chosen = by_name(in_set)[-1]
    newer = snapshot(saves, backups=False)[chosen] + b"newer play"
    with open(os.path.join(saves, chosen), "wb") as f:
        f.write(newer)

    _, process = open_with_folder(session, demo)
    for reply, restored in (("n", 0), ("y", 1)):
        choose_last_save_in_manager(session)
        session.keys("alt+s")
        first = poll("the restore question", lambda: session.message_box(RESTORE_CAPTION))
        # It says the newer play is not overwritten unless asked again.
        asked = first.control(-1).text.replace("\r", "")
        check(f"又保存过，不会被覆盖：\n{chosen}" in asked and "要连它们一起恢复吗" not in asked,
              f"restore question {asked!r}")
        answer(session, first, "y")

        def second_question():
            box = session.message_box(RESTORE_CAPTION)
            return box if box and "要连它们一起恢复吗" in box.control(-1).text else None
        second = poll("the question about the newer play", second_question)
        asked = second.control(-1).text.replace("\r", "")
        check(chosen in asked, f"newer play question {asked!r}")
        session.screenshot(f"-{reply}")
        answer(session, second, reply)
        done = poll("the restore report", lambda: session.message_box("Tarnwell"))
        told = done.control(-1).text.replace("\r", "")
        check(f"中选中了1个存档，{restored}个已经恢复。" in told, f"restore report after {reply}: {told!r}")
        answer(session, done, "Return")
        poll("the restore report to close", lambda: session.message_box("Tarnwell") is None)
        with open(os.path.join(saves, chosen), "rb") as f:
            now = f.read()
        sets = backup_sets(saves)
        if not restored:
            check(now == newer, f"{chosen} changed though the newer play was kept")
            check(sets == [set_name], f"declining made sets {sets}")
            continue
        check(now == original[chosen], f"{chosen} was not restored")
        kept = [n for n in sets if n != set_name
                and snapshot(os.path.join(saves, BACKUP_FOLDER, n)).get(chosen + ".bak") == newer]
        check(len(kept) == 1, f"the newer play is kept in no new set (sets {sets})")
    check(process.poll() is None, "Tarnwell ended after the restore")


def slow_set(session, root):
    """A demo folder after one run, whose set also names twelve large sparse
    copies, so that checking it takes a while: each as large as its manifest
    entry says and no larger than a save can be, so that the check reads it
    whole. Returns the demo folder, its save folder, the set's name and the
    set's folder."""
    demo = make_demo(session, root)
    saves = os.path.join(demo, "saves")
    run_cli(session, demo, f"{session.name}-run.log")
    (set_name,) = backup_sets(saves)
    folder = os.path.join(saves, BACKUP_FOLDER, set_name)
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    entry = manifest["saves"][0]
    size = 250 * 1024 * 1024
    for i in range(12):
        copy = f"LARGE_{i:02}.n14.bak"
        with open(os.path.join(folder, copy), "wb") as f:
            f.truncate(size)
        manifest["saves"].append(dict(entry, file=f"LARGE_{i:02}.n14", copy=copy,
                                      backedUp=dict(entry["backedUp"], size=size)))
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f)
    return demo, saves, set_name, folder


def wait_checking(session):
    """Waits until the backup manager shows that it checks the chosen set."""
    poll("the manager to check the set",
         lambda: session.window(MANAGER_CAPTION).control(BACKUP_SAVES).first_cells == [SET_CHECKING])


def case_manager_close_while_checking(session, root):
    """A set whose copies take long to read (large sparse files): closing
    the manager while it checks them closes it at once, and the main window
    answers; it never waits for the check."""
    demo, saves, set_name, folder = slow_set(session, root)

    _, process = open_with_folder(session, demo)
    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)
    wait_checking(session)
    session.focus(MANAGER_CAPTION)
    session.keys("Escape")
    closed = time.monotonic()
    session.wait_gone(MANAGER_CAPTION)
    main = session.window(MAIN_CAPTION)
    check(main is not None and main.answered and main.enabled, "the main window does not answer after closing")
    check(time.monotonic() - closed < 10, "closing the manager waited for its check")
    check(process.poll() is None, "closing the manager ended Tarnwell")


# A player's save folder, for pictures a player reads: the prefix's Documents
# folder is pointed at a player's profile while a picture case runs.
PLAYER_DOCUMENTS = "C:\\Users\\玩家\\Documents"
PLAYER_SAVES = PLAYER_DOCUMENTS + "\\TecmoKoei\\NOBU14\\savedata"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer"


def set_documents(session, folder):
    for key, kind in (("User Shell Folders", "REG_EXPAND_SZ"), ("Shell Folders", "REG_SZ")):
        subprocess.run([session.wine, "reg", "add", f"{SHELL_FOLDERS}\\{key}", "/v", "Personal", "/t", kind,
                        "/d", folder, "/f"], env=session.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def move_to_player_folder(session, saves):
    """Moves a save folder into a player's save folder in the prefix (the
    old path stays as a link to it) and makes that the prefix's default save
    folder; the prefix's own Documents folder comes back when the session
    closes. Returns the new folder's path."""
    documents = os.path.join(os.path.abspath(session.args.prefix), "drive_c", "users", "玩家", "Documents")
    target = os.path.join(documents, "TecmoKoei", "NOBU14", "savedata")
    shutil.rmtree(os.path.dirname(documents), ignore_errors=True)
    os.makedirs(os.path.dirname(target))
    shutil.move(saves, target)
    os.symlink(target, saves)
    set_documents(session, PLAYER_DOCUMENTS)
    session.on_close.append(lambda: set_documents(session, "%USERPROFILE%\\Documents"))
    return target


def player_saves(session, demo):
    """The demo's saves in a player's save folder (move_to_player_folder),
    and Tarnwell started in the demo game folder with it as its default
    save folder; returns the process."""
    move_to_player_folder(session, os.path.join(demo, "saves"))
    game = os.path.join(demo, "game")
    shutil.copy(session.args.exe, game)
    shutil.copy(session.args.codec, game)
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    main = session.wait_window(MAIN_CAPTION)
    check(main.control(1000).text.rstrip("\\") == PLAYER_SAVES, f"the save folder field shows {main.control(1000).text!r}")
    return process


# What a list view's column needs beside its text: the cell's margins.
CELL_MARGIN = 8


def check_columns_fit(dialog):
    """Every list view's columns hold their widest text, header or cell, as
    the list measures it with its own font: no text is cut. Where the texts
    fit in the list's width, the columns are inside it too: none behind a
    horizontal scroll bar."""
    for c in dialog.controls:
        if c.cls.lower() == "syslistview32":
            width = c.rect[2] - c.rect[0]
            check(len(c.text_widths) == len(c.columns), f"list {c.id}: texts measured {c.text_widths}")
            for column, (have, need) in enumerate(zip(c.columns, c.text_widths)):
                check(have >= need + CELL_MARGIN,
                      f"column {column} of list {c.id} is {have} px wide, its widest text {need} px: cut")
            if sum(need + CELL_MARGIN for need in c.text_widths) <= width - 4:
                check(c.columns and sum(c.columns) <= width - 4,
                      f"columns {c.columns} of list {c.id} are wider than the list ({width} px)")


def by_name(names):
    return sorted(names, key=str.casefold)
def case_restore_without_codec(session, root):
    """The codec library is missing, so the start-up fails; a stand-in game
    runs from the game folder: a restore from the backup manager is refused
    as any restore while the game runs, and changes nothing."""
    if not session.args.stand_in_game:
        raise Skip("no stand-in game in this build")
    demo = make_demo(session, root)
    saves, game = os.path.join(demo, "saves"), os.path.join(demo, "game")
    run_cli(session, demo, f"{session.name}-run.log")
    check(len(backup_sets(saves)) == 1, f"the run left the sets {backup_sets(saves)}")
    shutil.copy(session.args.stand_in_game, os.path.join(game, "NOBU14.exe"))
    started = os.path.join(root, "game-started")
    stand_in = session.run_program(os.path.join(game, "NOBU14.exe"), game, f"{session.name}-game.log",
                                   "300", windows_path(started))
    poll("the stand-in game to start", lambda: os.path.exists(started))
    before = snapshot(saves)

    # No codec library beside Tarnwell.exe.
    shutil.copy(session.args.exe, game)
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, f"{session.name}-tarnwell.log")
    box = poll("the start-up failure", lambda: session.message_box())
    check(box.control(-1).text.startswith("无法载入压缩库 "), f"start-up failure {box.control(-1).text!r}")
    answer(session, box, "Return")
    main = poll("the main window after the failure",
                lambda: session.message_box() is None and session.window(MAIN_CAPTION))
    session.focus(MAIN_CAPTION)
    session.click(main.control(1000))
    session.keys("ctrl+a", "BackSpace")
    session.type(windows_path(saves))
    poll("the typed save folder", lambda: session.window(MAIN_CAPTION).control(1000).text == windows_path(saves))

    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)
    session.focus(MANAGER_CAPTION)
    session.keys("alt+r")
    # Refused before the restore question, in the words of a restore; the
    # manager stays open.
    done = poll("the restore's answer", lambda: session.message_box())
    text = done.control(-1).text.replace("\r", "")
    check(done.text == "Tarnwell" and text.startswith("游戏正在运行：NOBU14.exe（进程 ")
          and "请先关闭游戏，再恢复存档" in text, f"restore's answer {done.text!r} {text!r}")
    check(snapshot(saves) == before, "a restore while the game runs changed the save folder")
    answer(session, done, "Return")
    poll("the refusal to close", lambda: session.message_box() is None)
    check(session.window(MANAGER_CAPTION) is not None, "the manager closed after the refused restore")
    check(process.poll() is None, "Tarnwell ended after the refused restore")
    stand_in.kill()
    stand_in.wait(timeout=DEADLINE)


def case_delete_while_checking(session, root):
    """A set whose copies take long to read (large sparse files) is deleted
    while the manager checks it: it is gone whole (no copy, manifest or
    folder left, aside or not), or, refused while a copy is read, left whole
    and gone at the next try. The window never waits for the check."""
    demo, saves, set_name, folder = slow_set(session, root)
    whole = sorted(os.listdir(folder))

    _, process = open_with_folder(session, demo)
    system_menu_key(session, "b")
    session.wait_window(MANAGER_CAPTION)
    for attempt in range(2):
        wait_checking(session)
        session.focus(MANAGER_CAPTION)
        session.keys("Home", "alt+d")
        answer(session, poll("the delete question", lambda: session.message_box(DELETE_CAPTION)), "y")
        backups = os.path.join(saves, BACKUP_FOLDER)
        # Gone from its place at once; what the check still held open may
        # stay aside, out of every listing, for the next run to remove.
        aside = set_name + ".deleting"
        refused = poll("the deletion to end",
                       lambda: session.message_box("Tarnwell")
                       or (all(n in (LOCK_FILE, aside) for n in os.listdir(backups)) and "gone"))
        if refused == "gone":
            break
        # Refused as a whole: every file of the set is still there.
        check(os.path.isdir(folder) and sorted(os.listdir(folder)) == whole,
              f"a refused deletion left {sorted(os.listdir(folder)) if os.path.isdir(folder) else 'nothing'}")
        answer(session, refused, "Return")
    left = os.listdir(os.path.join(saves, BACKUP_FOLDER))
    check(not os.path.exists(folder) and all(n in (LOCK_FILE, aside) for n in left),
          f"the deleted set left {left} in the backup folder")
    poll("the manager to list no set",
         lambda: session.window(MANAGER_CAPTION).control(BACKUP_LIST).rows == 1
         and session.message_box("Tarnwell") is None)
    main = session.window(MAIN_CAPTION)
    check(main is not None and main.answered, "the main window does not answer after the deletion")
    check(process.poll() is None, "the deletion ended Tarnwell")


def case_dialog_pictures(session, root):
    """The main window, its opened system menu and both dialogs as a player
    sees them, at the prefix's DPI, with a player's save folder: inside the
    screen, every control inside its dialog, the buttons side by side, the
    lists' columns inside the lists and the saves by name; a picture of each
    for the documentation."""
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
        names = dialog.control(REPORT_LIST if name == "check" else BACKUP_SAVES).first_cells
        check(names == by_name(names), f"the saves of {caption} are not listed by name: {names}")
        check(PLAYER_SAVES in dialog.control(1010 if name == "check" else 1020).text,
              f"{caption} does not show the player's save folder")
        session.window_shot(dialog, os.path.join(session.args.shots, f"dialog-{name}-{dpi}dpi.png"))
        session.focus(caption)
        session.keys("Escape")
        session.wait_gone(caption)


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
    "main_window": case_main_window,
    "keys": case_keys,
    "outside_game": case_outside_game,
    "missing_codec": case_missing_codec,
    "sync_yes": case_sync_yes,
    "sync_partial": case_sync_partial,
    "sync_file_error": case_sync_file_error,
    "sync_no": case_sync_no,
    "check_menu": case_check_menu,
    "backup_manager": case_backup_manager,
    "check_sync_chosen": case_check_sync_chosen,
    "restore_chosen": case_restore_chosen,
    "restore_newer_play": case_restore_newer_play,
    "manager_close_while_checking": case_manager_close_while_checking,
    "restore_without_codec": case_restore_without_codec,
    "delete_while_checking": case_delete_while_checking,
    "dialog_pictures": case_dialog_pictures,
    "list_sorting": case_list_sorting,
    "progress_responsive": case_progress_responsive,
    "close_during_run": case_close_during_run,
    "close_during_hang": case_close_during_hang,
    "marker_box": case_marker_box,
    "restore_set_kinds": case_restore_set_kinds,
    "game_running": case_game_running,
    "write_refused": case_write_refused,
    "two_windows": case_two_windows,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=["resources", *CASES])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--inspector")
    parser.add_argument("--prefix")
    parser.add_argument("--prefix-script")
    parser.add_argument("--work", default=".")
    parser.add_argument("--shots", default=".")
    parser.add_argument("--machine", help="expected PE machine, e.g. 0x14c")
    parser.add_argument("--link-url", action="append", help="expected link addresses, in control order")
    parser.add_argument("--package", help="the package file DATA 131 must hold")
    parser.add_argument("--startup", action="store_true", help="the build runs the start-up")
    parser.add_argument("--codec", help="the codec library to put beside Tarnwell.exe")
    parser.add_argument("--slow-codec", help="a codec library whose every call waits first, for watching a run")
    parser.add_argument("--demo", help="native tarnwell-demo")
    parser.add_argument("--cli", help="native tarnwell-cli")
    parser.add_argument("--host-codec", help="native codec library for tarnwell-cli")
    parser.add_argument("--dpi", type=int, help="the screen's DPI to set in the prefix (default: Wine's 96)")
    parser.add_argument("--stand-in-game", help="a program that only waits, run as NOBU14.exe")
    parser.add_argument("--end-gracefully", action="store_true",
                        help="close Tarnwell.exe's windows and wait for it to end before ending Wine "
                             "(a coverage build writes its counts only then)")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)

    try:
        if args.case == "resources":
            case_resources(args)
        else:
            session = Session(args, args.case)
            root = tempfile.mkdtemp(prefix=f"gui-{args.case}-", dir=os.path.abspath(args.work))
            try:
                session.start()
                CASES[args.case](session, root)
            finally:
                session.close()
                shutil.rmtree(root, ignore_errors=True)
    except Skip as e:
        print(f"SKIPPED: {e}")
        return SKIP
    except (Failure, pe_resources.FormatError) as e:
        print(f"FAILED: {e}")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
