#!/usr/bin/env python3
"""The player's guide speaks the program's words: every text the guide puts in
「」 (the program's own words, which a player searches the guide for) is a text
the program shows, from the Chinese table, the window's resources, the main
window's information text or the window's own code; and the words the program
does not use for its things appear in none of them, nor in the README.

    guide_words_test.py [-v]"""

import glob
import os
import re
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GUIDE = os.path.join(ROOT, "docs", "player_guide_zh.md")

# Words for things the program calls otherwise (the program's word in the
# comment), and what a player must never be told.
BANNED = [
    ("解码库", "the program says 压缩库"),
    ("备份组", "the program says 备份"),
    ("恢复最近的备份", "the system menu's item is 备份管理"),
    ("不写入任何文件", "the check leaves Tarnwell-backups/tarnwell.lock"),
    ("试运行", "the window and the command line call the check 检查存档"),
]

# The columns of the backup manager's list of sets, by their keys in the
# Chinese table, in the manager's order.
MANAGER_COLUMNS = ["WindowColumnTime", "WindowColumnSaves", "WindowColumnIntegrity",
                   "ManagerMadeByColumn", "WindowColumnFolder"]

# A part of a quote that stands for what changes from case to case.
WILDCARD = re.compile(r"……|\{[^{}]*\}")
# A placeholder of the tables ({0}, {1}, ...).
PLACEHOLDER = re.compile(r"\{\d\}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def unescape(literal):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), literal)


def string_literals(source):
    """The string literals of C++ or resource source, adjacent ones joined as
    the compiler joins them (also wide ones); comments are left out."""
    source = re.sub(r"//[^\n]*", "", source)
    texts, current, last_end = [], None, None
    for m in re.finditer(r'L?"((?:[^"\\\n]|\\.)*)"', source):
        text = unescape(m.group(1))
        if current is not None and not source[last_end:m.start()].strip():
            current += text
        else:
            if current is not None:
                texts.append(current)
            current = text
        last_end = m.end()
    if current is not None:
        texts.append(current)
    return texts


def table_text(key):
    """The Chinese table's text for `key`."""
    source = read(os.path.join(ROOT, "texts", "messages.def"))
    m = re.search(r"TW_MESSAGE\(\s*" + key + r",\s*((?:L?\"(?:[^\"\\\n]|\\.)*\"\s*)+),", source)
    if not m:
        raise AssertionError(f"no text {key} in the Chinese table")
    return "".join(string_literals(m.group(1)))


def chinese_texts(messages):
    """The Chinese wording of each row of the one list of texts: the first
    run of string literals after the key."""
    literal = r'"(?:[^"\\\n]|\\.)*"'
    rows = re.finditer(r"TW_MESSAGE\(\s*\w+,\s*((?:" + literal + r"\s*)+),", messages)
    return [string_literals(row.group(1))[0] for row in rows if string_literals(row.group(1))]


def information_text(record_text):
    """The main window's information text: the body of the record text's
    last record, between its ㊥ and ㊟ marks."""
    bodies = re.findall(r"❁㊥\n(.*?)\n❁㊟", record_text, re.S)
    return bodies[-1] if bodies else ""


def program_texts():
    """Every text the window and the command line show in Chinese, with
    mnemonic marks (&) left out, as the player sees them."""
    texts = chinese_texts(read(os.path.join(ROOT, "texts", "messages.def")))
    texts += [t.replace("&", "") for t in string_literals(read(os.path.join(ROOT, "res", "Tarnwell.rc")))]
    texts.append(information_text(read(os.path.join(ROOT, "res", "dlluse.txt.in"))))
    for path in sorted(glob.glob(os.path.join(ROOT, "app", "*.cpp"))):
        texts += string_literals(read(path))
    return [t for t in texts if re.search(r"[\u4e00-\u9fff]", t)]


def quotes(guide):
    """The texts in 「」, joined across the guide's line breaks."""
    return [re.sub(r"\n\s*", "", q) for q in re.findall(r"「(.*?)」", guide, re.S)]


class Matcher:
    """Whether a quote is part of a text the program shows. A table text's
    placeholder may stand for another table text (the closing message's
    reason for a save names "存档文件 {0}" inside "没有找到压缩标志：{0}"),
    and the quote's …… or {name} for anything."""

    def __init__(self, texts):
        self.texts = texts
        self.expanded = None

    def pattern(self, quote):
        parts = WILDCARD.split(quote)
        return re.compile(".*?".join(re.escape(p) for p in parts), re.S)

    def found(self, quote):
        pattern = self.pattern(quote)
        if any(pattern.search(t) for t in self.texts):
            return True
        if self.expanded is None:
            with_placeholder = [t for t in self.texts if PLACEHOLDER.search(t)]
            self.expanded = [PLACEHOLDER.sub(lambda _: inner, t, count=1)
                             for t in with_placeholder for inner in self.texts]
        return any(pattern.search(t) for t in self.expanded)


class GuideWords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.guide = read(GUIDE)
        cls.matcher = Matcher(program_texts())

    def test_every_quoted_message_is_one_the_program_shows(self):
        quoted = quotes(self.guide)
        self.assertTrue(quoted, "the guide quotes no message")
        missing = [q for q in quoted if not self.matcher.found(q)]
        self.assertEqual(missing, [], "quoted in 「」 by the guide but shown by no text of the program")

    def test_the_messages_a_player_meets_are_answered(self):
        # The messages a player meets most, each quoted by the guide.
        quoted = quotes(self.guide)
        for message in ("错误!没有找到压缩标志", "没有找到压缩标志：", "压缩库无法解码存档文件",
                        "存档目录中没有找到.n14存档", "确定要停止同步并关闭吗？", "存档目录正在被",
                        "游戏正在运行：", "无法在这个目录中写入文件：", "OneDrive 无法提供这个文件",
                        "无法载入压缩库", "使用前请先备份存档！", "这将修改存档，您确定已经备份了存档么？"):
            with self.subTest(message=message):
                self.assertTrue(any(message in q for q in quoted), f"the guide does not quote {message!r}")
                self.assertTrue(self.matcher.found(message), f"the program does not say {message!r}")

    def test_the_matcher_tells_a_wrong_word(self):
        # Quotes as a guide might get them wrong: another word, a changed
        # message, a placeholder where the program has text.
        for wrong in ("无法载入解码库：……", "游戏正在运行，请关闭", "没有找到压缩标志：存档 ……",
                      "存档目录中没有找到存档"):
            with self.subTest(quote=wrong):
                self.assertFalse(self.matcher.found(wrong))
        for right in ("无法载入压缩库 ……，所在目录：……", "没有找到压缩标志：存档文件 ……", "检查存档（不作修改）(K)...",
                      "存档目录正在被……使用"):
            with self.subTest(quote=right):
                self.assertTrue(self.matcher.found(right))

    def test_the_manager_columns_are_listed_in_order(self):
        # The paragraph on the backup manager names each column of its list
        # of sets as the window titles it, in the window's order, and the
        # texts the 来源 column shows.
        start = self.guide.index("## 恢复")
        section = self.guide[start:self.guide.index("\n## ", start + 1)]
        titles = [table_text(key) for key in MANAGER_COLUMNS]
        listed = re.sub(r"\s+", "", section)
        self.assertIn("、".join(titles[:-1]) + "和" + titles[-1], listed)
        for key in ("SetHoldsBeforeRun", "SetHoldsBeforeRestore"):
            self.assertIn("「" + table_text(key) + "」", section)

    def test_the_first_answer_is_for_files_unzipped_into_a_subfolder(self):
        # The start-up a player meets first when the unzip tool made a folder
        # of its own: the first answer quotes the message and says where the
        # files go.
        section = self.guide[self.guide.index("## 常见问题"):]
        first = re.sub(r"\s+", "", section.split("\n- ")[1])
        self.assertTrue(first.startswith("提示「" + table_text("MissingGame") + "」"), first)
        for words in ("子文件夹", "移到上一层", "和NOBU14.exe放在一起"):
            with self.subTest(words=words):
                self.assertIn(words, first)

    def test_the_text_guide_begins_no_line_with_a_closing_mark(self):
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import release_tools
        text = release_tools.notepad_text(self.guide).decode("utf-8-sig")
        starts = [line for line in text.split("\r\n") if line and line[0] in release_tools.NO_LINE_START]
        self.assertEqual(starts, [])
        # A closing mark past the width stays on its line.
        self.assertEqual(release_tools.wrapped("字" * 38 + "」。"), ["字" * 38 + "」。"])

    def test_no_word_the_program_does_not_use(self):
        sources = [GUIDE, os.path.join(ROOT, "README.md"), os.path.join(ROOT, "texts", "messages.def"),
                   os.path.join(ROOT, "res", "Tarnwell.rc"), os.path.join(ROOT, "res", "dlluse.txt.in"),
                   *sorted(glob.glob(os.path.join(ROOT, "app", "*.cpp")))]
        for path in sources:
            text = read(path)
            for word, why in BANNED:
                with self.subTest(file=os.path.relpath(path, ROOT), word=word):
                    self.assertNotIn(word, text, why)

    def test_command_lines_paste_into_cmd_and_powershell(self):
        # <...> is a redirection in cmd; a folder is written out instead.
        lines = [line for line in self.guide.split("\n") if "tarnwell-cli " in line]
        self.assertTrue(lines)
        for line in lines:
            with self.subTest(line=line.strip()):
                self.assertNotRegex(line, r"[<>]")
                # Straight double quotes only: typographic ones are part of
                # the folder name to cmd.
                command = line[line.index("tarnwell-cli"):]
                self.assertNotRegex(command, r"[“”]")


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
