#!/usr/bin/python3
"""Runs a document's shell blocks (the README's, the user guide's) as a user would copy them, top to
bottom, in one scratch folder laid out as a checkout after its build: elev_lux.asc and
examples/elev_lux.asc (copies of the example), build/ (a link to the folder of the built programs,
so that ./build/gridbin runs as typed), with the built programs first on PATH too.

- A ```sh block runs as one bash script. When an ```output block follows it, the block's
  standard output and standard error together must be exactly that text; otherwise it must end
  with status 0 and print nothing on standard error.
- A ```console block holds commands after "$ " (a here-document's lines belong to its command)
  and, after each, the exact text it prints on standard output and standard error together.
- A block after the line "<!-- readme-test: file NAME -->" is written to NAME instead of run;
  one after "<!-- readme-test: skip (WHY) -->" is not run (WHY says what runs it instead).
- An ```output block that does not follow a ```sh block fails the test (it would compare nothing),
  and so does a document with no block that runs.
- Every relative link of the document must name a file that exists, and its #anchor a heading of
  that file (as GitHub spells a heading's anchor), so that moved text leaves no dead link.

Usage: readme_test.py --doc README.md --bin-dir DIR --examples DIR
       readme_test.py --doc doc/DEVELOPING.md --links-only   (the links alone, for a document
                                                            whose blocks are not a user's)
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


LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#* *$")


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation gone, blanks as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(text):
    """Every heading anchor of a Markdown text, headings inside fenced blocks left out."""
    found, fenced, seen = set(), False, {}
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        heading = None if fenced else HEADING.match(line)
        if heading:
            name = anchor(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else f"{name}-{count}")
    return found


def dead_links(path, text):
    """The relative links of the document at `path` whose file or heading does not exist."""
    dead, here = [], os.path.dirname(os.path.abspath(path))
    prose = "\n".join(body for body in re.split(r"^```\w*[ \t]*$", text, flags=re.M)[::2])
    for target in LINK.findall(prose):
        if re.match(r"^[a-z]+:", target):
            continue
        name, _, fragment = target.partition("#")
        linked = os.path.normpath(os.path.join(here, name)) if name else os.path.abspath(path)
        if not os.path.exists(linked):
            dead.append(f"{target}: no file {linked}")
            continue
        if fragment:
            with open(linked, encoding="utf-8") as f:
                if fragment not in anchors(f.read()):
                    dead.append(f"{target}: no heading #{fragment} in {linked}")
    return dead


def scratch_folder(folder, bin_dir, examples):
    """A folder laid out as a checkout after its build, with a copy of the example at the top."""
    shutil.copy(os.path.join(examples, "elev_lux.asc"), folder)
    os.mkdir(os.path.join(folder, "examples"))
    shutil.copy(os.path.join(examples, "elev_lux.asc"), os.path.join(folder, "examples"))
    os.symlink(os.path.abspath(bin_dir), os.path.join(folder, "build"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doc", required=True)
    parser.add_argument("--bin-dir")
    parser.add_argument("--examples")
    parser.add_argument("--links-only", action="store_true")
    options = parser.parse_args()
    if not options.links_only and not (options.bin_dir and options.examples):
        parser.error("--bin-dir and --examples are needed to run the blocks")
    with open(options.doc, encoding="utf-8") as f:
        text = f.read()
    document = os.path.basename(options.doc)
    dead = dead_links(options.doc, text)
    for link in dead:
        print(f"FAIL: {document}: dead link {link}")
    if dead:
        return 1
    if options.links_only:
        print(f"every link of {document} resolves")
        return 0
    missing = [tool for tool in ("gdalinfo", "gdal_translate") if not shutil.which(tool)]
    try:
        import numpy  # noqa: F401  (the numpy recipe)
    except ImportError:
        missing.append("python3-numpy")
    if missing:
        print(f"SKIPPED: the recipes of {document} need {', '.join(missing)}")
        return 77

    found = blocks(text)
    environment = dict(os.environ)
    environment["PATH"] = os.path.abspath(options.bin_dir) + os.pathsep + environment["PATH"]
    environment["GDAL_PAM_ENABLED"] = "NO"  # no .aux.xml files between the recipes' own
    failures, ran, skipped = [], 0, []
    with tempfile.TemporaryDirectory(prefix="gridbin_readme_") as folder:
        scratch_folder(folder, options.bin_dir, options.examples)
        for index, (line, kind, body, mark) in enumerate(found):
            where = f"{document}:{line}"
            if kind == "output":
                before = found[index - 1] if index > 0 else None
                if not before or before[1] != "sh" or before[3]:
                    failures.append(f"{where}: an output block that follows no sh block that runs")
                continue
            if kind not in ("sh", "console"):
                continue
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
    if ran == 0:
        failures.append(f"{document}: no block ran")
    for failure in failures:
        print("FAIL:", failure)
    for skip in skipped:
        print("not run here:", skip)
    if failures:
        print(f"{len(failures)} failures in {document} ({ran} blocks ran)")
    else:
        print(f"{ran} of {ran} blocks of {document} ran as shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
