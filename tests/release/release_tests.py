#!/usr/bin/env python3
"""Tests of the release command that need no build and no Wine: what
scripts/release.sh refuses, its check of the built program's versions, the
codec library check, the guide as a Notepad text, the checksums and the
archive's bytes.

    release_tests.py [unittest options]

Codec libraries to check are made by the mingw-w64 compilers; the cases that
need one are skipped where no compiler is installed."""

import hashlib
import os
import shutil
import struct
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import release_tools  # noqa: E402

GCC32 = shutil.which("i686-w64-mingw32-gcc")
GCC64 = shutil.which("x86_64-w64-mingw32-gcc")

# A stand-in codec library: each function named with its leading underscore
# and declared __stdcall, so a 32-bit build exports the decorated names.
CODEC_SOURCE = {
    "decode": "__declspec(dllexport) int __stdcall _LW_MemoryDecode(const void* b, unsigned n, void** o,"
              " unsigned* on, unsigned x, unsigned y) { return 0; }\n",
    "encode": "__declspec(dllexport) int __stdcall _LW_MemoryEncode(const void* b, unsigned n, void** o,"
              " unsigned* on, unsigned x, unsigned y) { return 0; }\n",
    "free": "__declspec(dllexport) int __stdcall _LW_Free(void* p) { return 0; }\n",
}


class Folder:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tarnwell-release-test-")

    def file(self, name, data=b""):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def build_library(folder, name, compiler, parts, shared=True):
    source = folder.file(name + ".c", "".join(CODEC_SOURCE[p] for p in parts).encode()
                         or b"int main(void) { return 0; }\n")
    out = os.path.join(folder.path, name)
    subprocess.run([compiler, "-shared" if shared else "-s", "-o", out, source], check=True)
    return out


# The main window's links, which a player's release must name.
LINKS = ("--forum-url", "https://example.net/forum", "--localisation-url", "https://example.net/zh",
         "--latest-url", "https://example.net/latest")


def run_release(*args):
    return subprocess.run(["bash", RELEASE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True, timeout=60)


class VersionCheck(unittest.TestCase):
    """release.sh's check of the versions the built Tarnwell.exe carries,
    with stand-ins for the version helper (release_tools.py versions)."""

    RIGHT = ["FILEVERSION 1.2.3.4", "PRODUCTVERSION 1.2.3.4", "FileVersion 1.2.3.4",
             "ProductVersion 1.2.3.4", "About 1.2", "Caption 1.2"]

    def check(self, lines, exit_code):
        folder = Folder()
        self.addCleanup(folder.close)
        helper = folder.file("versions.py", (
            "import sys\n"
            f"print({chr(10).join(lines)!r})\n"
            f"sys.exit({exit_code})\n").encode())
        return subprocess.run(
            ["bash", "-c", 'source "$1"; tools=$2; check_versions "$3" 1.2.3.4', "check", RELEASE,
             helper, "Tarnwell.exe"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
            timeout=60)

    def test_every_version_is_required_and_a_failing_helper_fails(self):
        cases = [
            ("every place says the build's version", self.RIGHT, 0, None),
            ("the helper fails after its lines", self.RIGHT, 1, "cannot read the versions"),
            ("the helper says nothing", [], 0, "carries no FILEVERSION version"),
            ("the caption is missing", self.RIGHT[:-1], 0, "carries no Caption version"),
            ("a place without a version", self.RIGHT[:3] + ["ProductVersion "] + self.RIGHT[4:], 0,
             "carries no ProductVersion version"),
            ("the About box says another", self.RIGHT[:4] + ["About 1.3"] + self.RIGHT[5:], 0,
             "About says '1.3'"),
        ]
        for what, lines, exit_code, refusal in cases:
            with self.subTest(what):
                result = self.check(lines, exit_code)
                if refusal is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(refusal, result.stderr)


class Refusals(unittest.TestCase):
    """Refusals come before any build: each returns at once with a message."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def assert_refused(self, result, code, *needles):
        self.assertEqual(result.returncode, code, result.stderr)
        for needle in needles:
            self.assertIn(needle, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.folder.path, "out")), "a refused run wrote output")

    def test_usage_refusals(self):
        out = os.path.join(self.folder.path, "out")
        cases = [
            ((), "--codec-dll"),
            (("--out", out), "without the game's codec library"),
            (("--win64", "--out", out), "without the game's codec library"),
            (("--test-release", "--codec-dll", "x.dll", "--out", out), "exclude each other"),
            (("--codec-dll", "x.dll", "--win64", "--out", out), "--test-release"),
            (("--bogus",), "unknown argument"),
            # A player's release names the three links; the addresses must
            # fit the dialog's link settings.
            (("--codec-dll", "x.dll", "--out", out), "--forum-url"),
            (("--codec-dll", "x.dll", "--out", out, *LINKS[:4]), "--latest-url"),
            (("--test-release", "--forum-url", "https://example.net/a b", "--out", out), "printable ASCII"),
            (("--test-release", "--latest-url=https://example.net/论坛", "--out", out), "printable ASCII"),
            (("--test-release", "--localisation-url", 'https://example.net/"x"', "--out", out), "printable ASCII"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                self.assert_refused(run_release(*args), 2, needle)

    def test_codec_refusals(self):
        out = os.path.join(self.folder.path, "out")
        text = self.folder.file("notes.dll", b"not a library")
        cases = [(os.path.join(self.folder.path, "absent.dll"), "cannot read"),
                 (text, "not a Windows program or library"),
                 (self.folder.file("game codec.dll", b"MZ"), "must end in .dll"),
                 (self.folder.file("codec.so", b"MZ"), "must end in .dll")]
        if GCC32:
            cases += [(build_library(self.folder, "no-free.dll", GCC32, ["decode", "encode"]),
                       "does not export _LW_Free@4"),
                      (build_library(self.folder, "none.dll", GCC32, []), "does not export _LW_MemoryDecode@24, "
                       "_LW_MemoryEncode@24, _LW_Free@4"),
                      (build_library(self.folder, "program.dll", GCC32, [], shared=False), "a program, not a DLL")]
        if GCC64:
            cases.append((build_library(self.folder, "wide.dll", GCC64, ["decode", "encode", "free"]),
                          "built for x86-64; a release needs a 32-bit (i386) DLL"))
        for path, needle in cases:
            with self.subTest(codec=os.path.basename(path)):
                self.assert_refused(run_release("--codec-dll", path, "--out", out, *LINKS), 1, needle)


    @unittest.skipUnless(GCC32 and os.path.exists(os.path.join(ROOT, ".git")),
                         "needs a git checkout and a mingw compiler")
    def test_uncommitted_changes(self):
        # A player's release is built from the commit; changes not committed
        # would make the archive differ from what its version names.
        clone = os.path.join(self.folder.path, "clone")
        subprocess.run(["git", "clone", "-q", ROOT, clone], check=True)
        with open(os.path.join(clone, "README.md"), "a") as f:
            f.write("changed\n")
        codec = build_library(self.folder, "Codec.dll", GCC32, ["decode", "encode", "free"])
        result = subprocess.run(["bash", os.path.join(clone, "scripts", "release.sh"), "--codec-dll", codec, *LINKS],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assert_refused(result, 1, "uncommitted changes")
        self.assertFalse(os.path.exists(os.path.join(clone, "build")), "a refused run started a build")


@unittest.skipUnless(GCC32, "no i686-w64-mingw32-gcc")
class CodecCheck(unittest.TestCase):
    def test_accepts_a_library_with_the_three_exports(self):
        folder = Folder()
        self.addCleanup(folder.close)
        # Extra exports do not matter; any library with the three will do.
        CODEC_SOURCE["extra"] = "__declspec(dllexport) int helper(void) { return 1; }\n"
        self.addCleanup(CODEC_SOURCE.pop, "extra")
        path = build_library(folder, "NobuCodec.dll", GCC32, ["free", "extra", "decode", "encode"])
        release_tools.check_codec(path)
        with self.assertRaisesRegex(release_tools.Refusal, "built for i386, not x86-64"):
            release_tools.check_codec(path, "x86-64")


class HardeningCheck(unittest.TestCase):
    """tests/release/hardening_check.py, which reads the mitigations back
    from the built programs' headers: a small program built with all of them
    passes, and one built without each is named for what it lacks."""

    CHECK = os.path.join(ROOT, "tests", "release", "hardening_check.py")
    # A function the stack protector guards and a call the C library fortifies.
    SOURCE = (b"#include <stdio.h>\n#include <string.h>\n"
              b"int copy(const char* s) { char b[32]; strcpy(b, s); return puts(b); }\n"
              b"int main(int argc, char** argv) { return copy(argv[argc - 1]); }\n")

    # The application manifest a Windows program must carry.
    MANIFEST = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
                b'<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
                b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
                b'</requestedPrivileges></security></trustInfo>'
                b'<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>'
                b'<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/></application></compatibility>'
                b'<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
                b'<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true'
                b'</longPathAware></windowsSettings></application></assembly>\n')

    def build(self, compiler, flags, manifest=MANIFEST, source=SOURCE):
        folder = Folder()
        self.addCleanup(folder.close)
        sources = [folder.file("program.c", source)]
        windows = "mingw" in compiler
        if windows and manifest is not None:
            folder.file("program.manifest", manifest)
            script = folder.file("program.rc", b'1 24 "program.manifest"\n')
            resources = os.path.join(folder.path, "program.res.o")
            subprocess.run([compiler.replace("-gcc", "-windres"), "-I", folder.path, "-o", resources,
                            script], check=True, cwd=folder.path)
            sources.append(resources)
        out = os.path.join(folder.path, "program" + (".exe" if windows else ""))
        subprocess.run([compiler, "-O2", *flags, "-o", out, *sources], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return out

    def check(self, path, *options):
        return subprocess.run([sys.executable, self.CHECK, *options, path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)

    def assert_missing(self, result, *missing):
        if not missing:
            self.assertEqual(result.returncode, 0, result.stderr)
            return
        self.assertEqual(result.returncode, 1, result.stderr)
        for name in missing:
            self.assertIn("missing " + name, result.stderr)

    @unittest.skipUnless(shutil.which("gcc") and shutil.which("readelf"), "needs gcc and readelf")
    def test_elf(self):
        full = ["-fPIE", "-pie", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wl,-z,relro",
                "-Wl,-z,now", "-Wl,-z,noexecstack"]
        cases = [
            ("everything", full, ()),
            ("not position-independent", [f for f in full if f not in ("-fPIE", "-pie")] + ["-no-pie"],
             ("position-independent",)),
            ("lazy binding", [f for f in full if f != "-Wl,-z,now"] + ["-Wl,-z,lazy"], ("immediate binding",)),
            ("no RELRO", [f for f in full if f not in ("-Wl,-z,relro", "-Wl,-z,now")] + ["-Wl,-z,norelro"],
             ("RELRO", "immediate binding")),
            ("no stack protector", [f for f in full if f != "-fstack-protector-strong"] + ["-fno-stack-protector"],
             ("stack protector",)),
            ("not fortified", [f for f in full if f != "-D_FORTIFY_SOURCE=2"] + ["-U_FORTIFY_SOURCE"],
             ("fortified calls",)),
            ("executable stack", [f for f in full if f != "-Wl,-z,noexecstack"] + ["-Wl,-z,execstack"],
             ("non-executable stack",)),
        ]
        for what, flags, missing in cases:
            with self.subTest(what):
                # The CET marks depend on the C library's start files; they
                # are the subject of the next test.
                self.assert_missing(self.check(self.build("gcc", flags), "--fortify", "--no-cet"), *missing)

    @unittest.skipUnless(shutil.which("gcc") and shutil.which("readelf"), "needs gcc and readelf")
    def test_elf_cet_marks_are_asked_for_unless_told_not_to(self):
        path = self.build("gcc", ["-fcf-protection=none"])
        with open(path, "rb") as f:
            x86_64 = f.read(20)[18] == 0x3E
        if not x86_64:
            self.skipTest("CET marks are an x86-64 matter")
        self.assertIn("missing CET mark IBT", self.check(path).stderr)
        self.assertNotIn("CET", self.check(path, "--no-cet").stderr)

    @unittest.skipUnless(GCC32 and GCC64, "needs both mingw-w64 compilers")
    def test_pe(self):
        # The mingw-w64 compilers link libssp in when asked for a stack protector.
        full = ["-fstack-protector-strong", "-static", "-Wl,--dynamicbase", "-Wl,--nxcompat", "-s"]
        cases = [
            ("everything, 32-bit", GCC32, full + ["-Wl,--large-address-aware"], ()),
            ("not large-address-aware, 32-bit", GCC32, full, ("large address aware",)),
            ("everything, 64-bit", GCC64, full + ["-Wl,--high-entropy-va"], ()),
            ("no ASLR", GCC32, [f for f in full if f != "-Wl,--dynamicbase"] + ["-Wl,--disable-dynamicbase",
                                                                                 "-Wl,--disable-reloc-section"],
             ("DYNAMIC_BASE", "base relocations")),
            ("no DEP", GCC32, [f for f in full if f != "-Wl,--nxcompat"] + ["-Wl,--disable-nxcompat"],
             ("NX_COMPAT",)),
            ("no high-entropy addresses", GCC64, full + ["-Wl,--disable-high-entropy-va"], ("HIGH_ENTROPY_VA",)),
            ("no stack protector", GCC32, [f for f in full if f != "-fstack-protector-strong"],
             ("stack protector",)),
        ]
        for what, compiler, flags, missing in cases:
            with self.subTest(what):
                self.assert_missing(self.check(self.build(compiler, flags)), *missing)

        # The manifest, and the libraries the program imports: any that the
        # system loads before the program runs from beside it (shell32 under
        # Wine loads shcore that way) is named.
        manifest = self.MANIFEST.decode()
        shell = (b"#include <windows.h>\n#include <shellapi.h>\n" + self.SOURCE.replace(
            b"int main(", b"int shell(void) { return (int)(INT_PTR)ShellExecuteW(0, 0, 0, 0, 0, 0); }\n"
                          b"int main("))
        cases = [
            ("no manifest", {"manifest": None}, ("an application manifest",)),
            ("elevation asked for", {"manifest": manifest.replace("asInvoker", "requireAdministrator").encode()},
             ("asInvoker in the application manifest",)),
            ("short paths only", {"manifest": manifest.replace(">true<", ">false<").encode()},
             ("longPathAware in the application manifest",)),
            ("no systems named", {"manifest": re.sub("<compatibility.*</compatibility>", "", manifest).encode()},
             ("supportedOS in the application manifest",)),
            ("shell32 imported", {"source": shell},
             ("an import the system always takes from its own folder (shell32.dll is no known library)",)),
        ]
        for what, build, missing in cases:
            with self.subTest(what):
                self.assert_missing(self.check(self.build(GCC32, full, **build)), *missing)


@unittest.skipUnless(GCC32 and shutil.which("osslsigncode") and shutil.which("openssl"),
                     "needs i686-w64-mingw32-gcc, osslsigncode and openssl")
class Signing(unittest.TestCase):
    """release.sh's signing of the programs: with a certificate given in the
    environment (here a throwaway one made for the test) each program gets a
    signature that verifies, the password appears nowhere and its file is
    gone; without one the programs stay as built and the script says they
    are unsigned."""

    PASSWORD = "throwaway pass $HOME 'x'"

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        folder = cls.folder
        password_file = folder.file("password.txt", cls.PASSWORD.encode())
        cls.key = os.path.join(folder.path, "key.pem")
        cls.cert = os.path.join(folder.path, "cert.pem")
        cls.pfx = os.path.join(folder.path, "signer.pfx")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                        "-out", cls.cert, "-days", "2", "-subj", "/CN=Tarnwell throwaway signer",
                        "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", cls.key, "-in", cls.cert, "-out", cls.pfx,
                        "-passout", "file:" + password_file], check=True)
        cls.program = build_library(folder, "program.exe", GCC32, [], shared=False)

    @classmethod
    def tearDownClass(cls):
        cls.folder.close()

    def sign(self, names, **environment):
        """Copies of the test program under `names`, signed by release.sh's
        sign_programs with `environment`; the result and the copies' paths."""
        work = tempfile.mkdtemp(prefix="sign-", dir=self.folder.path)
        temp = os.path.join(work, "tmp")
        os.mkdir(temp)
        paths = []
        for name in names:
            paths.append(os.path.join(work, name))
            shutil.copyfile(self.program, paths[-1])
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARNWELL_SIGN_")}
        env.update(environment, TMPDIR=temp)
        result = subprocess.run(
            ["bash", "-c", 'source "$1"; shift; signing_from_environment; '
             'env | grep "^TARNWELL_SIGN_PASSWORD=" && exit 9; sign_programs "$@"', "sign", RELEASE, *paths],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
            timeout=120, env=env)
        self.assertEqual(os.listdir(temp), [], "the password file was left behind")
        for text in (result.stdout, result.stderr):
            self.assertNotIn(self.PASSWORD, text)
        return result, paths

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", self.cert],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)

    def test_signed_programs_verify(self):
        result, paths = self.sign(["Tarnwell.exe", "tarnwell-cli.exe"], TARNWELL_SIGN_PFX=self.pfx,
                                  TARNWELL_SIGN_PASSWORD=self.PASSWORD)
        self.assertEqual(result.returncode, 0, result.stderr)
        for path in paths:
            checked = self.verify(path)
            self.assertEqual(checked.returncode, 0, checked.stdout)
            self.assertIn("Signature verification: ok", checked.stdout)
            self.assertIn("signed " + os.path.basename(path), result.stderr)
            self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["Tarnwell.exe", "tarnwell-cli.exe", "tmp"])

    def test_without_a_certificate_the_programs_are_unsigned_and_it_says_so(self):
        result, paths = self.sign(["Tarnwell.exe", "tarnwell-cli.exe"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Tarnwell.exe tarnwell-cli.exe are UNSIGNED", result.stderr)
        with open(self.program, "rb") as f:
            built = f.read()
        for path in paths:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), built)
            self.assertNotEqual(self.verify(path).returncode, 0)

    def test_a_certificate_that_cannot_sign_stops_the_release(self):
        cases = [
            ("wrong password", dict(TARNWELL_SIGN_PFX=self.pfx, TARNWELL_SIGN_PASSWORD="not it"),
             "could not sign"),
            ("no such certificate", dict(TARNWELL_SIGN_PFX=os.path.join(self.folder.path, "none.pfx")),
             "names no readable certificate"),
        ]
        for what, environment, refusal in cases:
            with self.subTest(what):
                result, paths = self.sign(["Tarnwell.exe"], **environment)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(refusal, result.stderr)
                self.assertNotEqual(self.verify(paths[0]).returncode, 0)
                self.assertEqual(sorted(os.listdir(os.path.dirname(paths[0]))), ["Tarnwell.exe", "tmp"])


class Texts(unittest.TestCase):
    def test_guide_becomes_a_notepad_text(self):
        # A picture is told in words, wrapped to Notepad's width (a Chinese
        # character is two columns); one without words leaves no line.
        source = ("# 标题\n\n## 安装\r\n1. 把 `Tarnwell.exe` 放进 **游戏文件夹**。  \n\n"
                  "![主窗口：中间是大按钮「一键同步」](a.png)\n\n![](b.png)\n\n"
                  "![" + "很长的说明" * 8 + "](c.png)\n\n\n")
        got = release_tools.notepad_text(source)
        long_lines = "（图：" + "很长的说明" * 7 + "\r\n很长的说明）"
        self.assertEqual(got, ("\ufeff标题\r\n\r\n【安装】\r\n1. 把 Tarnwell.exe 放进 游戏文件夹。\r\n\r\n"
                               "（图：主窗口：中间是大按钮「一键同步」）\r\n\r\n" + long_lines + "\r\n").encode("utf-8"))

    def test_shipped_guide(self):
        with open(os.path.join(ROOT, "docs", "player_guide_zh.md"), encoding="utf-8") as f:
            text = release_tools.notepad_text(f.read())
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line ends without CR")
        self.assertNotIn(b"\r\r", text)
        body = text.decode("utf-8")
        # What a player must be told: where it goes, where the codec comes
        # from, how to run it, how to reach the menu and how to restore.
        for needle in ("NOBU14.exe", "压缩库", "发布者", "一键同步", "“是”", "Tarnwell-backups",
                       "备份管理", "检查存档", "Alt+空格键", "单击右键", "tarnwell-cli restore --saves",
                       "tarnwell-cli backups", ".\\tarnwell-cli", "--help", "--force", "--from", ".bak"):
            self.assertIn(needle, body)
        # Every picture of the guide is told in words where it stood.
        with open(os.path.join(ROOT, "docs", "player_guide_zh.md"), encoding="utf-8") as f:
            pictures = re.findall(r"^!\[([^\]]*)\]\(([^)]*)\)", f.read(), re.M)
        self.assertTrue(pictures)
        for words, picture in pictures:
            self.assertTrue(words.strip(), f"{picture} is not told in words")
            self.assertIn("（图：" + words[:20], body)

    def test_sums_are_read_by_sha256sum(self):
        folder = Folder()
        self.addCleanup(folder.close)
        files = [folder.file("Tarnwell.exe", b"MZ program"), folder.file("Tarnwell-使用说明.txt", "说明".encode())]
        first = hashlib.sha256(b"MZ program").hexdigest() + "  Tarnwell.exe"
        for line_end in ("\n", "\r\n"):
            with self.subTest(line_end=line_end):
                data = release_tools.sums(files, line_end)
                self.assertTrue(data.decode("utf-8").startswith(first + line_end))
                self.assertEqual(data.count(line_end.encode()), 2)
                folder.file("SHA256SUMS", data)
                if shutil.which("sha256sum"):
                    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder.path,
                                           stdout=subprocess.PIPE)
                    self.assertEqual(check.returncode, 0, check.stdout)


class Archive(unittest.TestCase):
    NAMES = ["Tarnwell.exe", "tarnwell-cli.exe", "NobuCodec.dll", "Tarnwell-使用说明.txt", "SHA256SUMS"]
    EPOCH = 1797247805  # 2026-12-14 11:30:05 UTC

    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.close)
        self.contents = {n: (n.encode("utf-8") * 50) + bytes(range(256)) for n in self.NAMES}
        self.contents["SHA256SUMS"] = b""  # an empty entry too

    def make(self, subfolder, epoch=EPOCH, mtime=0):
        paths = []
        for name in self.NAMES:
            path = self.folder.file(os.path.join(subfolder, name), self.contents[name])
            os.utime(path, (mtime, mtime))
            paths.append(path)
        out = os.path.join(self.folder.path, subfolder + ".zip")
        release_tools.write_zip(out, epoch, paths)
        with open(out, "rb") as f:
            return out, f.read()

    def test_entries_order_times_and_contents(self):
        out, _ = self.make("a")
        with zipfile.ZipFile(out, metadata_encoding="gbk") as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], self.NAMES)
            for info in infos:
                with self.subTest(entry=info.filename):
                    self.assertEqual(info.date_time, (2026, 12, 14, 11, 30, 4))  # two-second steps
                    self.assertEqual((info.external_attr, info.create_system, info.flag_bits), (0, 0, 0))
                    self.assertEqual(z.read(info), self.contents[info.filename])

    def test_chinese_name_is_gbk_with_a_unicode_path_field(self):
        out, data = self.make("a")
        name = "Tarnwell-使用说明.txt"
        with zipfile.ZipFile(out, metadata_encoding="gbk") as z:
            extra = z.getinfo(name).extra
        field = struct.pack("<BI", 1, zlib.crc32(name.encode("gbk"))) + name.encode("utf-8")
        self.assertEqual(extra, struct.pack("<HH", 0x7075, len(field)) + field)
        self.assertEqual(data.count(name.encode("gbk") + extra), 2, "local and central header")
        if shutil.which("unzip"):
            target = os.path.join(self.folder.path, "unpacked")
            subprocess.run(["unzip", "-q", out, "-d", target], check=True)
            self.assertEqual(sorted(os.listdir(target)), sorted(self.NAMES))

    def test_same_files_give_the_same_bytes(self):
        # Other folders and other file times change nothing; another commit
        # time changes only the entries' times.
        _, first = self.make("a")
        _, second = self.make("elsewhere/b", mtime=1234567890)
        self.assertEqual(first, second)
        _, later = self.make("c", epoch=self.EPOCH + 3600)
        self.assertNotEqual(first, later)
        self.assertEqual(len(first), len(later))


if __name__ == "__main__":
    unittest.main()
