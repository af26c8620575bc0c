"""GUI cases of the backup manager and restore: the manager's lists, restoring
a whole set, chosen saves, sets of every kind and saves played since, without
the codec, and closing or deleting while the manager checks a set. Run as
gui_backups.py CASE [options of gui_steps]."""

import json
import os
import shutil
import subprocess
import sys
import time

import gui_steps
from gui_steps import (
    BACKUP_FOLDER, BACKUP_LIST, BACKUP_SAVES, DEADLINE, DELETE_CAPTION, LOCK_FILE, MAIN_CAPTION, MANAGER_CAPTION,
    RESTORE_CAPTION, SET_CHECKING, answer, backup_sets, by_name, check, check_columns_fit, check_texts_fit, keep_saves,
    make_demo, open_with_folder, poll, run_cli, Skip, snapshot, system_menu_key, times_of, windows_path)


def save_modes(saves):
    return {n: os.stat(os.path.join(saves, n)).st_mode for n in os.listdir(saves) if n != BACKUP_FOLDER}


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
    kind of set says what it holds and has its question; restoring the
    restore's set undoes the restore. While the game runs a restore is
    refused in its own words and the manager stays open."""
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
    # Each set's 来源 says what it holds, by the set's folder.
    holds = {row[-1]: row[-2] for row in sets.cells}
    check(holds == {set_name: "同步前的存档", restore_set: "恢复前的存档"}, f"the sets hold {holds!r}")
    check_columns_fit(manager)
    check_texts_fit(session, manager)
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


CASES = {
    "backup_manager": case_backup_manager,
    "restore_chosen": case_restore_chosen,
    "restore_set_kinds": case_restore_set_kinds,
    "restore_newer_play": case_restore_newer_play,
    "manager_close_while_checking": case_manager_close_while_checking,
    "restore_without_codec": case_restore_without_codec,
    "delete_while_checking": case_delete_while_checking,
}


if __name__ == "__main__":
    sys.exit(gui_steps.main(CASES, __doc__))
