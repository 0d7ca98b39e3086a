#!/usr/bin/env python3
"""The macOS portability guard.

Every translation unit that is built on macOS goes once more through the preprocessor, with
macos_poison.h forced ahead of it, using the build's own compile commands: a call, flag or
library type that macOS lacks then stops the guard here. The preprocessor is enough, since
poisoning is its check, and it costs a fraction of a compile.

Portable units are the C++ sources under src/ and tests/ whose names do not say a platform
(linux_, x11_, xwayland_, wayland_, portal_, restore_token_). A file built only on Linux whose
name does not say so is held to the same rule: name it for its platform or keep it portable.

  check_macos_portability.py BUILD_DIR SOURCE_DIR
  check_macos_portability.py BUILD_DIR SOURCE_DIR --planted DIR
      each file in DIR must fail, naming the identifier its first line plants
      ("// plants: pipe2"), or pass when it plants nothing
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

PLATFORM_NAME = re.compile(r"linux|x11|xwayland|wayland|portal|restore_token")
# Flags that name outputs of the real compile, which this run must not touch.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def portable_units(build_dir, source_dir):
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    units = []
    for entry in entries:
        path = Path(entry["file"]).resolve()
        try:
            relative = path.relative_to(source_dir)
        except ValueError:
            continue  # generated: moc, resources, protocol code
        if relative.parts[0] not in ("src", "tests") or path.suffix != ".cpp":
            continue
        if PLATFORM_NAME.search(path.name):
            continue
        units.append(entry)
    return units


def compile_words(entry, source=None):
    """The build's compile command of `entry`, for `source` instead when given, without the
    outputs it names. tests/layering uses it too."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in DROPPED_WITH_VALUE:
            skip = True
        elif word not in DROPPED:
            command.append(source if source and word == entry["file"] else word)
    return command


def guarded_command(entry, poison, source=None):
    command = compile_words(entry, source)
    return command[:1] + ["-E", "-o", os.devnull, "-include", str(poison)] + command[1:]


def preprocess(entry, poison, source=None):
    result = subprocess.run(guarded_command(entry, poison, source), cwd=entry["directory"],
                            capture_output=True, text=True)
    return result.returncode, result.stderr


def check_build(units, poison):
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        runs = pool.map(lambda unit: (unit, preprocess(unit, poison)), units)
        for unit, (status, errors) in runs:
            if status != 0:
                failures += 1
                print(f"not portable to macOS: {unit['file']}\n{errors}")
    print(f"{len(units)} translation units checked, {failures} not portable to macOS")
    return failures == 0


def check_planted(units, poison, planted_dir):
    reference = next(unit for unit in units if "/src/core/" in unit["file"])
    ok = True
    for planted in sorted(planted_dir.glob("*.cpp")):
        plants = re.match(r"// plants: (\w+)", planted.read_text()).group(1)
        status, errors = preprocess(reference, poison, str(planted))
        if plants == "nothing":
            caught = status != 0
            verdict = "wrongly stopped" if caught else "passed, as it should"
        else:
            caught = status != 0 and re.search(rf"poisoned.*\b{plants}\b", errors) is not None
            verdict = "stopped, as it should" if caught else "NOT stopped"
        good = caught == (plants != "nothing")
        ok = ok and good
        print(f"{planted.name} (plants {plants}): {verdict}")
        if not good:
            print(errors)
    return ok


def main():
    build_dir, source_dir = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    poison = Path(__file__).resolve().with_name("macos_poison.h")
    units = portable_units(build_dir, source_dir)
    if not units:
        print(f"no portable translation units in {build_dir}/compile_commands.json")
        return 1
    if len(sys.argv) > 4 and sys.argv[3] == "--planted":
        return 0 if check_planted(units, poison, Path(sys.argv[4]).resolve()) else 1
    return 0 if check_build(units, poison) else 1


if __name__ == "__main__":
    sys.exit(main())
