#!/usr/bin/python3
"""Runs the README's shell blocks as a user would copy them, top to bottom, in one scratch folder
that holds a copy of examples/elev_lux.asc, with the built gridbin and gridbin-vrt first on PATH.

- A ```sh block runs as one bash script. When an ```output block follows it, the block's
  standard output and standard error together must be exactly that text; otherwise it must end
  with status 0 and print nothing on standard error.
- A ```console block holds commands after "$ " (a here-document's lines belong to its command)
  and, after each, the exact text it prints on standard output and standard error together.
- A block after the line "<!-- readme-test: file NAME -->" is written to NAME instead of run;
  one after "<!-- readme-test: skip (WHY) -->" is not run (WHY says what runs it instead).

Usage: readme_test.py --readme README.md --bin-dir DIR --examples DIR
Exits 77 (reported as skipped) when GDAL's tools or Python bindings are missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
MARK = re.compile(r"^<!-- readme-test: (skip|file) ?(.*?) ?-->$")


def blocks(text):
    """(line number, kind, body, mark) for every fenced block, mark being the line above."""
    lines = text.split("\n")
    found, i = [], 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        body = "\n".join(lines[start + 1:i]) + "\n"
        above = MARK.match(lines[start - 1]) if start > 0 else None
        found.append((start + 1, fence.group(1), body, above))
        i += 1
    return found


def console_commands(body):
    """(command, expected output) pairs of a console block."""
    pairs, lines, i = [], body.split("\n")[:-1], 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise AssertionError(f"console text before any command: {lines[i]!r}")
        command = lines[i][2:]
        i += 1
        here = re.search(r"<<'?(\w+)'?", command)
        if here:
            while i < len(lines) and lines[i] != here.group(1):
                command += "\n" + lines[i]
                i += 1
            command += "\n" + lines[i]
            i += 1
        output = []
        while i < len(lines) and not lines[i].startswith("$ "):
            output.append(lines[i] + "\n")
            i += 1
        pairs.append((command, "".join(output)))
    return pairs


def run(script, folder, environment):
    done = subprocess.run(["bash", "-c", script], cwd=folder, env=environment, capture_output=True,
                          check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def run_merged(script, folder, environment):
    """Status and the text the commands print on both streams, in the order printed."""
    done = subprocess.run(["bash", "-c", script], cwd=folder, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    missing = [tool for tool in ("gdalinfo", "gdal_translate") if not shutil.which(tool)]
    try:
        import numpy  # noqa: F401  (the numpy recipe)
    except ImportError:
        missing.append("python3-numpy")
    if missing:
        print(f"SKIPPED: the README's recipes need {', '.join(missing)}")
        return 77

    with open(options.readme, encoding="utf-8") as f:
        found = blocks(f.read())
    environment = dict(os.environ)
    environment["PATH"] = os.path.abspath(options.bin_dir) + os.pathsep + environment["PATH"]
    environment["GDAL_PAM_ENABLED"] = "NO"  # no .aux.xml files between the recipes' own
    failures, ran, skipped = [], 0, []
    with tempfile.TemporaryDirectory(prefix="gridbin_readme_") as folder:
        shutil.copy(os.path.join(options.examples, "elev_lux.asc"), folder)
        for index, (line, kind, body, mark) in enumerate(found):
            if kind not in ("sh", "console"):
                continue
            where = f"README.md:{line}"
            if mark and mark.group(1) == "skip":
                skipped.append(f"{where} {mark.group(2)}")
                continue
            if mark and mark.group(1) == "file":
                with open(os.path.join(folder, mark.group(2)), "w", encoding="utf-8") as f:
                    f.write(body)
                continue
            ran += 1
            if kind == "sh":
                follows = found[index + 1] if index + 1 < len(found) else None
                if follows and follows[1] == "output":
                    status, printed = run_merged(body, folder, environment)
                    if printed != follows[2]:
                        failures.append(f"{where}: printed (status {status})\n{printed}"
                                        f"instead of\n{follows[2]}")
                else:
                    status, out, err = run(body, folder, environment)
                    if status != 0 or err:
                        failures.append(f"{where}: status {status}\n{out}{err}")
                continue
            for command, expected in console_commands(body):
                status, printed = run_merged(command, folder, environment)
                if printed != expected or status != 0:
                    failures.append(f"{where}: $ {command}\nprinted (status {status})\n{printed}"
                                    f"instead of\n{expected}")
    for failure in failures:
        print("FAIL:", failure)
    for skip in skipped:
        print("not run here:", skip)
    print(f"{ran - len(failures)} of {ran} README blocks ran as shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
