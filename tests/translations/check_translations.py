#!/usr/bin/env python3
"""The English translation is whole and in step with the code, and the
windows' code holds no Russian text outside the translation's calls.

  check_translations.py SOURCE_DIR LUPDATE LRELEASE

1. lupdate over src/, into a copy of translations/lork-alarm_en.ts: a text
   of the code that the file lacks comes in unfinished; lrelease must then
   report no unfinished text (nor a text the file has and the code lost).
2. Every string literal with a Cyrillic letter in src/ui stands inside
   tr(), QCoreApplication::translate(), QT_TR_NOOP or QT_TRANSLATE_NOOP.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

source, lupdate, lrelease = sys.argv[1:4]
root = pathlib.Path(source)
failures = []

with tempfile.TemporaryDirectory() as tmp:
    ts = pathlib.Path(tmp) / "lork-alarm_en.ts"
    shutil.copy(root / "translations" / "lork-alarm_en.ts", ts)
    sources = [str(p) for p in sorted((root / "src").rglob("*")) if p.suffix in (".cpp", ".h")]
    lst = pathlib.Path(tmp) / "sources.lst"
    lst.write_text("\n".join(sources) + "\n")
    run = subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none",
                          "-I", str(root / "src"), "@" + str(lst), "-ts", str(ts)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("lupdate failed: " + run.stderr)
    run = subprocess.run([lrelease, str(ts), "-qm", str(pathlib.Path(tmp) / "en.qm")],
                         capture_output=True, text=True)
    counts = re.search(r"\((\d+) finished and (\d+) unfinished\)", run.stdout)
    if not counts:
        failures.append("lrelease said: " + run.stdout + run.stderr)
    elif int(counts.group(2)) != 0:
        failures.append(f"{counts.group(2)} unfinished text(s) in translations/lork-alarm_en.ts "
                        "(run the target update_translations and translate them)")
    if ts.read_bytes() != (root / "translations" / "lork-alarm_en.ts").read_bytes():
        failures.append("translations/lork-alarm_en.ts is not in step with the code "
                        "(run the target update_translations)")

CYRILLIC = re.compile("[\u0400-\u04ff]")
TRANSLATING = {"tr", "translate", "QT_TR_NOOP", "QT_TRANSLATE_NOOP"}


def untranslated(text):
    """(line, literal) of every Cyrillic string literal outside a translating call."""
    found = []
    calls = []  # the name before each open parenthesis, innermost last
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i)
            line += text.count("\n", i, end)
            i = end + 2
            continue
        if c == "'":
            i = text.index("'", i + 1 + (text[i + 1] == "\\")) + 1
            continue
        if c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            literal = text[i:j + 1]
            if CYRILLIC.search(literal) and not (calls and calls[-1] in TRANSLATING):
                found.append((line, literal))
            i = j + 1
            continue
        if c == "(":
            name = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*$", text[max(0, i - 80):i])
            calls.append(name.group(1) if name else "")
        elif c == ")" and calls:
            calls.pop()
        i += 1
    return found


for path in sorted((root / "src" / "ui").glob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    for line, literal in untranslated(path.read_text(encoding="utf-8")):
        failures.append(f"{path.relative_to(root)}:{line}: a Russian text outside tr(): {literal}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
