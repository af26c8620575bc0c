#!/usr/bin/env python3
"""A player's first look at the release archive, under Xvfb and Wine: unpack
it into a demo game folder, check its checksums, start Tarnwell.exe from
there and run a synchronisation, and open the guide in Notepad.

    player_look.py --zip Tarnwell-…-test-only.zip --demo tarnwell-demo --inspector window_lister.exe
                   --work DIR [--prefix DIR]

The archive must be one with a codec library that reads the demo's saves (a
test archive of scripts/release.sh --test-release). Screenshots
gui-look-run.png and gui-look-guide.png are left in --work, and the same cut
to the windows as release-look-run.png and release-look-guide.png (the
pictures in docs/). Exit code 77 means
this machine's Wine cannot run the archive's programs."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import gui_steps as gui  # noqa: E402
from gui_steps import Failure, Skip, check, poll, windows_path  # noqa: E402

GUIDE = "Tarnwell-使用说明.txt"


def unpack(archive, game):
    """As a player's archiver does it: names from the Unicode path field."""
    subprocess.run(["unzip", "-q", "-o", archive, "-d", game], check=True)
    with open(os.path.join(game, "SHA256SUMS"), encoding="utf-8") as f:
        listed = [line.split("  ", 1) for line in f.read().splitlines()]
    check(listed, "SHA256SUMS is empty")
    for digest, name in listed:
        with open(os.path.join(game, name), "rb") as f:
            check(hashlib.sha256(f.read()).hexdigest() == digest, f"{name} does not match SHA256SUMS")
    names = [name for _, name in listed]
    for needed in ("Tarnwell.exe", "tarnwell-cli.exe", GUIDE):
        check(needed in names, f"the archive holds no {needed}")
    return names


def snapshot(saves):
    return {n: open(os.path.join(saves, n), "rb").read() for n in sorted(os.listdir(saves))
            if n.lower().endswith(".n14") and os.path.isfile(os.path.join(saves, n))}


def run_sync(session, game):
    """Start Tarnwell.exe from the game folder, keep the save folder it
    proposes (a player's, see main), press the sync button, answer Yes;
    returns the closing message's text."""
    process = session.run_program(os.path.join(game, "Tarnwell.exe"), game, "look-tarnwell.log")
    main = session.wait_window(gui.MAIN_CAPTION)
    check(main.control(1002).enabled, "the sync button is disabled: the start-up failed")
    check(main.control(1000).text.rstrip("\\") == gui.PLAYER_SAVES,
          f"the save folder field shows {main.control(1000).text!r}")
    session.focus(gui.MAIN_CAPTION)
    session.click(session.window(gui.MAIN_CAPTION).control(1002))
    gui.answer(session, poll("the backup question", lambda: session.message_box(gui.CONFIRM_CAPTION)), "y")
    while True:
        box = poll("a message of the run", lambda: session.message_box())
        text = box.control(-1).text
        if box.text == "Tarnwell":
            break
        # A save the run reports on its own (e.g. one without a block marker).
        gui.answer(session, box, "Return")
        poll("that message to close", lambda: session.window(box.text, "") is None)
    session.screenshot("-run")
    gui.answer(session, box, "Return")
    poll("the closing message to close", lambda: session.message_box("Tarnwell") is None)
    return process, text


def open_guide(session, game):
    """The guide in Wine's Notepad; returns the text its edit control holds."""
    log = open(os.path.join(session.work, "look-notepad.log"), "wb")
    session.processes.append(subprocess.Popen([session.wine, "notepad.exe", windows_path(os.path.join(game, GUIDE))],
                                              cwd=game, env=session.env, stdout=log, stderr=subprocess.STDOUT,
                                              stdin=subprocess.DEVNULL))
    log.close()

    def notepad():
        for w in session.windows("notepad.exe"):
            edit = next((c for c in w.controls if c.cls.lower() == "edit"), None)
            if "使用说明" in w.text and edit is not None and edit.text:
                return w, edit
        return None

    window, edit = poll("Notepad showing the guide", notepad)
    session.focus(window.text)
    session.screenshot("-guide")
    return edit.text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--demo", required=True, help="native tarnwell-demo")
    parser.add_argument("--inspector", required=True, help="window_lister.exe of a Windows build")
    parser.add_argument("--work", required=True)
    parser.add_argument("--prefix", help="Wine prefix (default: WORK/wine-prefix-ARCH)")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    root = os.path.join(work, "look")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)

    session = None
    try:
        subprocess.run([args.demo, root, "--small"], check=True, stdout=subprocess.DEVNULL)
        game, saves = os.path.join(root, "game"), os.path.join(root, "saves")
        names = unpack(os.path.abspath(args.zip), game)
        print(f"unpacked into the demo game folder: {', '.join(names)}")

        exe = os.path.join(game, "Tarnwell.exe")
        # A prefix holds programs of one architecture only: one per kind.
        arch = {0x14C: "win32", 0x8664: "win64"}.get(gui.pe_machine(exe), "other")
        options = types.SimpleNamespace(exe=exe, inspector=args.inspector,
                                        prefix=args.prefix or os.path.join(work, f"wine-prefix-{arch}"),
                                        prefix_script=os.path.join(ROOT, "scripts", "wine-prefix.sh"),
                                        work=work, shots=work, dpi=None,
                                        end_gracefully=False)
        session = gui.Session(options, "look").start()
        # The saves where a player has them, so that the pictures show no
        # folder of ours.
        saves = gui.move_to_player_folder(session, saves)
        before = snapshot(saves)
        process, closing = run_sync(session, game)
        after = snapshot(saves)
        changed = [n for n in before if after.get(n) != before[n]]
        print(f"closing message: {closing!r}")
        print(f"saves rewritten: {', '.join(changed) or 'none'}")
        check(changed, "the run rewrote no save")
        check(closing.strip(), "the closing message is empty")
        # A player's folder, and the way to the backups in the window's words.
        check(gui.PLAYER_SAVES in closing and "Z:\\" not in closing and "备份管理" in closing,
              f"the closing message does not show the player's folder and 备份管理: {closing!r}")

        shown = open_guide(session, game)
        with open(os.path.join(game, GUIDE), "rb") as f:
            data = f.read()
        check(data.startswith(b"\xef\xbb\xbf"), "the guide has no byte-order mark")
        want = data[3:].decode("utf-8")
        # The edit control holds the lines with CR LF ends, as the file has them
        # (the listing shows at most 4095 characters).
        check(want.startswith(shown) and len(shown) >= min(len(want), 4095) - 2,
              f"Notepad shows {shown[:80]!r}…, not the guide")
        print(f"Notepad shows the guide: {len(shown)} characters, starting {shown.splitlines()[0]!r}")
        if process.poll() is None:
            session.focus(gui.MAIN_CAPTION)
            session.keys("alt+F4")
    except Skip as e:
        print(f"SKIPPED: {e}")
        return gui.SKIP
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        if session:
            session.close()
    # The screenshots cut to the windows on them, as docs/ shows them.
    for name in ("run", "guide"):
        shot = os.path.join(work, f"gui-look-{name}.png")
        if os.path.exists(shot):
            subprocess.run(["convert", shot, "-trim", "+repage", os.path.join(work, f"release-look-{name}.png")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
