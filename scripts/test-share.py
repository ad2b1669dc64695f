#!/usr/bin/env python3
"""Prints how many lines the tests have against the code they test.

Counts non-blank lines that are not only a comment, in C++ (.cpp, .h) and
Python (.py, .pyi) files that git tracks:
  code:  src/, sim/, apps/, python/ without python/tests/
  tests: tests/ and python/tests/
The project keeps the tests at most 36% of the code (a quarter to a third).

  scripts/test-share.py            the figure and a line per folder
  scripts/test-share.py --check    exits 1 when the tests are above the limit
"""
import subprocess
import sys
from collections import Counter
from pathlib import Path

LIMIT = 0.36
CODE = ("src/", "sim/", "apps/", "python/")
TESTS = ("tests/", "python/tests/")
SUFFIXES = {".cpp", ".h", ".py", ".pyi"}


def counted_lines(path: Path) -> int:
    python = path.suffix in (".py", ".pyi")
    count = 0
    in_block = False
    for raw in path.read_text(encoding="utf-8", errors="replace").splitlines():
        line = raw.strip()
        if not line:
            continue
        if python:
            if line.startswith("#"):
                continue
        else:
            if in_block:
                if "*/" in line:
                    in_block = False
                continue
            if line.startswith("//"):
                continue
            if line.startswith("/*"):
                in_block = "*/" not in line
                continue
        count += 1
    return count


def main() -> int:
    root = Path(__file__).resolve().parent.parent
    files = subprocess.run(["git", "ls-files"], cwd=root, check=True, capture_output=True,
                           text=True).stdout.split()
    per_folder: Counter[str] = Counter()
    code = tests = 0
    for name in files:
        path = root / name
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        if name.startswith(TESTS):
            lines = counted_lines(path)
            tests += lines
        elif name.startswith(CODE):
            lines = counted_lines(path)
            code += lines
        else:
            continue
        parts = name.split("/")
        per_folder["/".join(parts[:2]) if len(parts) > 2 else parts[0]] += lines
    for folder in sorted(per_folder):
        print(f"{per_folder[folder]:7d}  {folder}")
    share = tests / code if code else 0.0
    print(f"code {code} lines, tests {tests} lines: tests are {share:.1%} of the code "
          f"(limit {LIMIT:.0%})")
    if "--check" in sys.argv[1:] and share > LIMIT:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
