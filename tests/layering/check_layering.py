#!/usr/bin/env python3
"""The layering check.

Each layer of src/ is a library whose include root in the build tree shows its own headers and
nothing else (skribel_layer in src/CMakeLists.txt); a library sees the roots of what it links.
An include that runs up a layer, or from one typing backend into another, then names a file the
compiler cannot find, and the build fails.

--planted shows it: every file in DIR says on its first line which folder of src/ it stands in
for ("// in src/core: stopped") and is compiled as that folder's own sources are, with the
build's command for one of them. A file marked "stopped" must fail on its first include, for
want of that header; one marked "builds" must compile.

--sources checks that every quoted include under src/ goes through the include roots: none
climbs with "..", and none names a file beside the including one (src/input/typing_plan.cpp
naming "x11/x11_typist.h" would find src/input/x11/ without its library), since the compiler
looks beside the including file first. A planted file marked "beside" must be caught so.

  check_layering.py BUILD_DIR SOURCE_DIR --planted DIR
  check_layering.py BUILD_DIR SOURCE_DIR --sources
"""

import json
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "portability"))
from check_macos_portability import compile_words  # noqa: E402

MARK = re.compile(r"// in (src(?:/\w+)*): (stopped|builds|beside)")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of_folder(build_dir, source_dir, folder):
    """The build's compile command for a C++ source directly inside `folder`."""
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    for entry in entries:
        path = Path(entry["file"]).resolve()
        if path.parent == source_dir / folder and path.suffix == ".cpp":
            return entry
    return None


def compile_as(entry, source):
    command = compile_words(entry, str(source))
    result = subprocess.run(command[:1] + ["-fsyntax-only"] + command[1:],
                            cwd=entry["directory"], capture_output=True, text=True)
    return result.returncode, result.stderr


def not_found(errors, header):
    # GCC: "fatal error: auth/auth_manager.h: No such file or directory";
    # clang: "fatal error: 'auth/auth_manager.h' file not found".
    name = re.escape(header)
    return re.search(rf"{name}'?:? (No such file or directory|file not found)", errors) is not None


def includes_beside(text, folder):
    """The quoted includes of a file in `folder` that do not go through an include root."""
    return [header for header in QUOTED_INCLUDE.findall(text)
            if ".." in Path(header).parts or (folder / header).exists()]


def check_planted(build_dir, source_dir, planted_dir):
    ok = True
    for planted in sorted(planted_dir.glob("*.cpp")):
        text = planted.read_text()
        mark = MARK.match(text)
        if not mark:
            print(f"{planted.name}: its first line says neither where it stands nor what to expect")
            ok = False
            continue
        folder, expected = mark.group(1), mark.group(2)
        if expected == "beside":
            caught = includes_beside(text, source_dir / folder)
            good = bool(caught)
            print(f"{planted.name} (in {folder}): "
                  + (f"caught including {caught[0]} beside itself" if good else "NOT caught"))
            ok = ok and good
            continue
        entry = unit_of_folder(build_dir, source_dir, folder)
        if entry is None:
            print(f"{planted.name}: the build compiles nothing in {folder}")
            ok = False
            continue
        status, errors = compile_as(entry, planted)
        header = QUOTED_INCLUDE.search(text).group(1)
        if expected == "stopped":
            good = status != 0 and not_found(errors, header)
            verdict = f"stopped at {header}, as it should" if good else f"NOT stopped at {header}"
        else:
            good = status == 0
            verdict = "builds, as it should" if good else "wrongly stopped"
        print(f"{planted.name} (in {folder}): {verdict}")
        if not good:
            print(errors)
        ok = ok and good
    return ok


def check_sources(source_dir):
    faults = 0
    # The entry point beside the layer folders links them all and so may find them beside it.
    files = sorted(p for p in (source_dir / "src").rglob("*")
                   if p.suffix in (".cpp", ".h") and p.parent != source_dir / "src")
    for path in files:
        for header in includes_beside(path.read_text(), path.parent):
            faults += 1
            print(f"{path.relative_to(source_dir)} includes {header} beside itself, "
                  "not through an include root")
    print(f"{len(files)} files read, {faults} includes beside the including file")
    return faults == 0


def main():
    build_dir, source_dir = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if sys.argv[3:4] == ["--planted"]:
        return 0 if check_planted(build_dir, source_dir, Path(sys.argv[4]).resolve()) else 1
    return 0 if check_sources(source_dir) else 1


if __name__ == "__main__":
    sys.exit(main())
