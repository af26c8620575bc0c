"""GUI cases of a run and its reports: a run answered 是 or 否, partial and
failed runs, the progress while it runs, closing the window during a run, a
hung codec or a message box, and the check's report with a sync of chosen
saves. Run as gui_run.py CASE [options of gui_steps]."""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

import gui_steps
from gui_steps import (
    CHECK_CAPTION, CHECK_STATES, CLOSE_QUESTION, COMPLETION, CONFIRM_CAPTION, DEADLINE, MAIN_CAPTION,
    MANAGER_CAPTION, MISSING_MARKER, NOT_REACHED, PROGRESS_BAR, PROGRESS_DONE, PROGRESS_TEXT, PROGRESS_WORKING,
    REPORT_LIST, REPORT_SYNC_CHOSEN, add_failed_save, answer, check, check_backup_set, check_closing, check_texts_fit,
    check_report_rows, check_window_ready, compare_with_cli, find_message_box, keep_saves, make_demo,
    make_long_demo, only_clean_saves, open_with_folder, poll, run_cli, snapshot, start_run, system_menu_key,
    times_of, windows_path)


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


def case_progress_responsive(session, root):
    demo, reference, names = make_long_demo(session, root)
    # A copy under the name the system gives a second copy of a file: a long
    # save for the progress line to name.
    copy = os.path.splitext(names[0])[0] + " - 副本 (2).n14"
    for folder in (demo, reference):
        shutil.copy2(os.path.join(folder, "saves", names[0]), os.path.join(folder, "saves", copy))
    names = sorted(names + [copy])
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
        check_texts_fit(session, main)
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
    # worker at most, eight workers at most) are in flight and stay held:
    # after the stop's grace the run ends without them. Of the saves to
    # rewrite (one encode each), ten are left after the ones let through, so
    # that some are not reached and at most ten, which the closing message
    # names every one of.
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

    # The gate stays shut until the run has ended: the saves held in flight
    # never come back within the stop's grace, so the run ends without them
    # on every machine, and the closing message is the stopped one.
    box, text, counts = close_during_run(session, on_question)
    os.remove(os.path.join(gate, "limit"))
    check(counts and int(counts[1]) >= let_through and int(counts[2]) >= 1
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
    # Named as the system names a second copy of a file, so that the
    # progress line names a long save.
    marked = "SAVEDATA_0000 - 副本 (2).n14"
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
    check_texts_fit(session, session.window(MAIN_CAPTION))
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
    # The report with its copy confirmed.
    check_texts_fit(session, session.window(CHECK_CAPTION))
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


CASES = {
    "sync_yes": case_sync_yes,
    "sync_partial": case_sync_partial,
    "sync_file_error": case_sync_file_error,
    "sync_no": case_sync_no,
    "progress_responsive": case_progress_responsive,
    "close_during_run": case_close_during_run,
    "marker_box": case_marker_box,
    "close_during_hang": case_close_during_hang,
    "check_menu": case_check_menu,
    "check_sync_chosen": case_check_sync_chosen,
}


if __name__ == "__main__":
    sys.exit(gui_steps.main(CASES, __doc__))
