#!/usr/bin/env python3
"""The command reference's drift check (ctest docs_commands).

    check_commands.py ROOT LIBORYX_SO

First the real tree: the table's rows, the core's exports and
docs/commands.md must agree. Then copies of the sources, each changed the
way a drift happens, must each be caught with their own message.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCES = ["oryxlib/core/exports/command_table.def", "oryxlib/core/exports/type_table.def",
           "oryxlib/core/exports/commands.tsv", "docs/commands.md"]


def run_check(root, script, lib):
    p = subprocess.run([sys.executable, script, "--root", root, "--check", "--lib", lib],
                       capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def edit(path, change):
    with open(path, encoding="latin-1") as f:
        text = f.read()
    new = change(text)
    assert new != text, f"the fixture's change did not apply to {path}"
    with open(path, "w", encoding="latin-1") as f:
        f.write(new)


def built_row(text):
    # Number 434 gets a command of its own, as a new command would.
    return re.sub(r"(ORYX_COMMAND\(434,.*?)oryx_commandUnavailable\)", r"\1oryx_globalhelperGetTextEncoding)", text)


def drop_reference(text):
    return "\n".join(l for l in text.split("\n") if not l.startswith("12\t")) + "\n"


def reference_for_unbuilt(text):
    return text + "624\tresult\t-\tbool\t-\ta command nobody built\n"


def hand_edit(text):
    return text.replace("the parameter (query or form body)", "the parameter")


def gapped_arguments(text):
    return text.replace("100\t3\ttemplate", "100\t5\ttemplate")


def lost_default(text):
    return text.replace("226\t2\tport\tint32\t9002", "226\t2\tport\tint32\t-")


# (what drifted, file, change, text the check must print)
CASES = [
    ("a command added to the table without reference rows", SOURCES[0], built_row,
     "command 434 GetTextEncoding (oryx_globalhelperGetTextEncoding): no reference row"),
    ("the same command is not exported by the core", SOURCES[0], built_row,
     "oryx_globalhelperGetTextEncoding is not exported"),
    ("a built command's reference rows removed", SOURCES[2], drop_reference,
     "command 12 GetParam (oryx_httprequestGetParam): no reference row"),
    ("rows for a command that is not built", SOURCES[2], reference_for_unbuilt,
     "command 624 TestConnect is not built but has reference rows"),
    ("the page edited by hand", SOURCES[3], hand_edit, "differs from what scripts/gen-commands writes"),
    ("arguments numbered with a gap", SOURCES[2], gapped_arguments, "command 100's arguments are numbered"),
    ("a default of the table missing from the reference", SOURCES[2], lost_default,
     "command 226 shows no default '9002'"),
]


def main():
    root, lib = sys.argv[1], sys.argv[2]
    script = os.path.join(root, "scripts", "gen-commands")
    failures = []
    rc, out = run_check(root, script, lib)
    if rc != 0:
        failures.append(f"the tree itself drifted:\n{out}")
    for what, source, change, expected in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            for rel in SOURCES:
                os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
                shutil.copy(os.path.join(root, rel), os.path.join(tmp, rel))
            edit(os.path.join(tmp, source), change)
            rc, out = run_check(tmp, script, lib)
            if rc == 0 or expected not in out:
                failures.append(f"{what}: exit {rc}, wanted a line with {expected!r}, got:\n{out}")
    for f in failures:
        print("FAIL", f)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
