"""The shared steps of the GUI tests of Tarnwell.exe: the real window under
Xvfb and Wine, driven with real key and mouse events (xdotool) and read back
with our window inspector. A Session is one case's Xvfb and Wine; the steps
start the window in a game folder, type a save folder, press keys and
buttons, answer message boxes, read controls and take screenshots; the
fixtures make demo folders and compare save folders and backup sets. The
cases are in the modules beside this one, each run as

    gui_<kind>.py CASE --exe Tarnwell.exe --inspector window_lister.exe --prefix DIR --work DIR [...]

Each case starts its own Xvfb on a free display, uses the given Wine prefix
(created by scripts/wine-prefix.sh if needed), leaves a screenshot in --work
and ends its own Wine processes. Exit code 77 means the case cannot run here
(ctest reports it as skipped)."""

import argparse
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
SC_MINIMIZE = 0xF020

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
        # The window of its thread that has the keyboard focus.
        self.focus = fields[9] if len(fields) > 9 else None
        # Minimised; the window in the foreground.
        self.iconic = len(fields) > 10 and fields[10] == "1"
        self.foreground = len(fields) > 11 and fields[11] == "1"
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
        # A list view's column widths in pixels and each row's cells (and
        # first cell), in the rows' order; empty for other controls.
        self.columns = [int(w) for w in fields[10].split(",")] if len(fields) > 10 and fields[10] != "-" else []
        self.cells = ([row.split("\t") for row in unescape(fields[11]).split("\n")]
                      if len(fields) > 11 and self.rows else [])
        self.first_cells = [row[0] for row in self.cells]
        # A list view's widest text per column, header or cell, as the list
        # measures it; a one-line field's first shown character.
        self.text_widths = ([int(w) for w in fields[12].split(",")]
                            if len(fields) > 12 and fields[12] not in ("-", "?") else [])
        self.first_shown = int(fields[9][6:]) if fields[9].startswith("shows:") else None
        # What the control's text needs and the room the control gives it,
        # (need width, need height, have width, have height) in pixels, as
        # measured with its own font; None for a control whose text is not
        # measured.
        fit = fields[13] if len(fields) > 13 else "-"
        self.fit = tuple(int(v) for v in fit.replace("/", ",").split(",")) if "/" in fit else None
        self.fit_unknown = fit == "?"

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


def compare_with_cli(saves, reference):
    got, want = snapshot(saves, backups=False), snapshot(os.path.join(reference, "saves"), backups=False)
    check(sorted(got) == sorted(want), f"save folder holds {sorted(got)}, the CLI's copy {sorted(want)}")
    for name in want:
        check(got[name] == want[name], f"{name} differs from what tarnwell-cli wrote")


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


def only_clean_saves(session, demo):
    """Removes the demo's saves that a run would skip or fail, so that a run
    over the rest completes."""
    code, report = run_cli(session, demo, f"{session.name}-dry-run.json", "--dry-run", "--json")
    for save in json.loads(report)["saves"]:
        if save["status"] not in ("synchronised", "unchanged"):
            os.remove(save["path"])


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


def backup_sets(saves):
    """The set folders' names (not the lock file beside them)."""
    root = os.path.join(saves, BACKUP_FOLDER)
    return sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n))) if os.path.isdir(root) else []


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


def check_texts_fit(session, window):
    """Every text of the window's statics, buttons, fields and links fits
    its control, as measured with the control's own font: in width, and in
    height for a text that wraps. A one-line field whose text is wider (a
    long save folder) shows, unless it has the focus (where it shows its
    caret), its start, and pointing at it shows the whole text in a tip
    (where the window takes the mouse)."""
    cut = []
    for c in window.controls:
        check(not c.fit_unknown, f"{window.text}: control {c.id} {c.text!r} could not be measured")
        if c.fit is None:
            continue
        need_w, need_h, have_w, have_h = c.fit
        one_line_field = c.cls.lower() == "edit" and not c.style & 0x4  # ES_MULTILINE
        if one_line_field and need_w > have_w and need_h <= have_h:
            if c.hwnd == window.focus:
                continue  # it shows its caret
            if c.first_shown != 0:
                cut.append(f"field {c.id} {c.text!r}, {need_w} px wide in {have_w}, shows it from character "
                           f"{c.first_shown}")
            elif window.enabled:
                check_tip(session, c)
        elif need_w > have_w or need_h > have_h:
            cut.append(f"control {c.id} ({c.cls}) {c.text!r} needs {need_w}x{need_h} px, has {have_w}x{have_h}")
    check(not cut, f"{window.text}: texts cut: " + "; ".join(cut))


def check_tip(session, control):
    """Pointing at the control shows a tip that holds its whole text."""
    x, y = control.centre()
    session.xdotool("mousemove", "--sync", str(x), str(y))

    def tip():
        return next((w for w in session.windows() if w.cls.lower() == "tooltips_class32" and w.text), None)

    shown = poll(f"a tip over control {control.id}", tip, deadline=10)
    session.xdotool("mousemove", "--sync", "0", "0")
    check(shown.text == control.text, f"the tip over control {control.id} shows {shown.text!r}, not {control.text!r}")


def by_name(names):
    return sorted(names, key=str.casefold)


def main(cases, description, without_session=None):
    """Runs the case the command line names: one of `cases` in a session of
    its own, or one of `without_session` (each given the parsed options
    only). Gives the exit code: 0 passed, 1 failed, SKIP skipped."""
    without_session = without_session or {}
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=[*without_session, *cases])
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
        if args.case in without_session:
            without_session[args.case](args)
        else:
            session = Session(args, args.case)
            root = tempfile.mkdtemp(prefix=f"gui-{args.case}-", dir=os.path.abspath(args.work))
            try:
                session.start()
                cases[args.case](session, root)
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

