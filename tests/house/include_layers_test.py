#!/usr/bin/env python3
"""The include check finds each kind of wrong include in a small tree."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import include_layers  # noqa: E402

ARCHITECTURE = """# The house

## Layers

```
texts package
platform
backup
sync
app cli
```
"""

# (case, file, its text, what the check must say; "" when it must pass)
CASES = [
    ("down", "sync/a.cpp", '#include "backup/b.h"\n#include "sync/c.h"\n', ""),
    ("up", "backup/b.cpp", '#include "sync/a.h"\n', "a layer above backup/"),
    ("beside", "cli/m.cpp", '#include "app/w.h"\n', "a layer beside cli/"),
    ("unplaced", "sync/a.cpp", '#include "elsewhere/x.h"\n', "places in no layer"),
    ("windows header in the core", "backup/b.cpp", "#include <windows.h>\n",
     "the portable core includes <windows.h>"),
    ("windows header in a front end", "app/w.cpp", "#include <windows.h>\n", ""),
    ("system layer in the core", "sync/a.cpp", '#include "platform/win32/wide.h"\n',
     "the portable core includes \"platform/win32/wide.h\""),
    ("system layer in a front end", "cli/m.cpp", '#include "platform/posix/x.h"\n', ""),
]


class IncludeLayers(unittest.TestCase):
    def test_cases(self):
        for case, name, text, expected in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for layer in ("texts", "package", "platform", "backup", "sync", "app", "cli"):
                    (root / layer).mkdir()
                (root / "docs").mkdir()
                (root / "docs" / "architecture.md").write_text(ARCHITECTURE, encoding="utf-8")
                (root / name).write_text(text, encoding="utf-8")
                problems = include_layers.check(root)
                if expected:
                    self.assertTrue(any(expected in p for p in problems), problems)
                else:
                    self.assertEqual(problems, [])

    def test_missing_block_is_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "docs").mkdir()
            (root / "docs" / "architecture.md").write_text("# no layers\n", encoding="utf-8")
            with self.assertRaises(SystemExit):
                include_layers.check(root)


if __name__ == "__main__":
    unittest.main()
