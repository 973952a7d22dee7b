#!/usr/bin/env python3
"""Fails when an include or a link points against the arrows between the folders of the tree.

    tests/arrows.py ROOT        check the tree at ROOT
    tests/arrows.py --self-test check that the checker itself catches a wrong include and link

Every quoted include in the program's folders and platform libraries (and every custom widget
header of their Designer forms) is resolved to the file it names; when that file belongs to a unit the including unit may not reach, the include is reported
with its file and line. The target_link_libraries of the same folders are checked the same way.
"""

import fnmatch
import os
import re
import sys
import tempfile

# Which unit a source file belongs to: the first pattern (relative to the root) that matches.
# A library that lives inside another's folder is listed before that folder.
UNITS = [
    ("app/*", "app"),
    ("window/*", "window"),
    ("report/*", "report"),
    ("data/*", "data"),
    ("platform/db/*", "platform/db"),
    ("platform/dbx/*", "platform/dbx"),
    ("platform/forms/*", "platform/forms"),
    ("platform/report/qrpreview.*", "platform/report_preview"),
    ("platform/report/qrprogress.*", "platform/report_preview"),
    ("platform/report/*", "platform/report"),
]

# The units each unit uses directly; it may also reach whatever those reach, never the other way.
#   app -> window -> report -> data -> platform;  db <- dbx, db <- forms, db <- report <- report_preview
ARROWS = {
    "app": ["window", "report", "data", "platform/forms", "platform/report", "platform/report_preview"],
    "window": ["report", "data", "platform/forms"],
    "report": ["data", "platform/report"],
    "data": ["platform/db", "platform/dbx"],
    "platform/db": [],
    "platform/dbx": ["platform/db"],
    "platform/forms": ["platform/db"],
    "platform/report": ["platform/db"],
    "platform/report_preview": ["platform/report"],
}

CHECKED = ["app", "window", "report", "data", "platform"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A Designer form's custom widget headers, which uic turns into quoted includes.
UI_HEADER = re.compile(r'^\s*<header(?:\s+location="local")?>([^<]+)</header>')


def unit_of(path):
    for pattern, unit in UNITS:
        if fnmatch.fnmatch(path, pattern):
            return unit
    return None


def reachable(arrows):
    """Every unit each unit may reach; raises on a cycle, which no table of arrows may have."""
    reach = {}

    def visit(unit, trail):
        if unit in trail:
            raise SystemExit("arrows: the table has a cycle: " + " -> ".join(trail + [unit]))
        if unit not in reach:
            found = set()
            for used in arrows.get(unit, []):
                found |= {used} | visit(used, trail + [unit])
            reach[unit] = found
        return reach[unit]

    for unit in arrows:
        visit(unit, [])
    return reach


def tree_files(root):
    """Every file under the root (relative, '/'-separated), without build folders and .git."""
    files = []
    for top, dirs, names in os.walk(root):
        rel_top = os.path.relpath(top, root).replace(os.sep, "/")
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel_top == "." and d == "build")]
        for name in names:
            files.append(name if rel_top == "." else rel_top + "/" + name)
    return files


def resolve(root, including, name, by_basename):
    """The tree file an include names, as the compiler finds it: from the root, beside the
    including file, or (for trees still written with bare names) the one file of that name.
    None for a generated or outside header; a list when a bare name is ambiguous."""
    for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")):
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    if "/" not in name:
        matches = by_basename.get(name, [])
        if len(matches) == 1:
            return matches[0]
        if matches:
            return sorted(matches)
    return None


def allowed(source_unit, target_unit, reach):
    return target_unit == source_unit or target_unit in reach.get(source_unit, set())


def describe(unit):
    uses = ARROWS.get(unit, [])
    return f"{unit} -> {', '.join(uses)}" if uses else f"{unit} uses nothing of ours"


def check_includes(root, files, reach, problems):
    by_basename = {}
    for f in files:
        if f.endswith(SOURCE_SUFFIXES):
            by_basename.setdefault(os.path.basename(f), []).append(f)
    for f in sorted(files):
        if f.split("/")[0] not in CHECKED:
            continue
        if f.endswith(SOURCE_SUFFIXES):
            pattern = INCLUDE
        elif f.endswith(".ui"):
            pattern = UI_HEADER
        else:
            continue
        source_unit = unit_of(f)
        if source_unit is None:
            problems.append(f"{f}: belongs to no unit; add its folder to UNITS and ARROWS in tests/arrows.py")
            continue
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = pattern.match(line)
                if not m:
                    continue
                target = resolve(root, f, m.group(1), by_basename)
                if target is None:
                    continue
                if isinstance(target, list):
                    problems.append(f'{f}:{number}: "{m.group(1)}" could be any of {", ".join(target)}; '
                                    "name it from the root")
                    continue
                target_unit = unit_of(target)
                if target_unit is None:
                    problems.append(f"{f}:{number}: includes {target}, which is outside the program and platform")
                elif not allowed(source_unit, target_unit, reach):
                    problems.append(f"{f}:{number}: includes {target}: {source_unit} may not reach {target_unit} "
                                    f"({describe(source_unit)})")


CMAKE_COMMAND = re.compile(r"\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)", re.S)
CMAKE_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "PUBLIC", "PRIVATE", "EXCLUDE_FROM_ALL",
                  "WIN32", "MACOSX_BUNDLE", "IMPORTED", "GLOBAL", "ALIAS", "LINK_PUBLIC", "LINK_PRIVATE"}


def cmake_commands(root, files):
    for f in sorted(files):
        if os.path.basename(f) != "CMakeLists.txt" or f.split("/")[0] not in CHECKED:
            continue
        with open(os.path.join(root, f), encoding="utf-8") as text:
            body = "".join(re.sub(r"#.*", "", line) for line in text)
        for m in CMAKE_COMMAND.finditer(body):
            line = body.count("\n", 0, m.start()) + 1
            yield f, line, m.group(1), m.group(2).split()


def check_links(root, files, reach, problems):
    """Each of our targets gets the unit of its first source (or of its folder); a link from one
    of our targets to another must follow the arrows as the includes do."""
    targets = {}
    for f, _, command, args in cmake_commands(root, files):
        if command == "target_link_libraries" or not args:
            continue
        folder = os.path.dirname(f)
        sources = [a for a in args[1:] if a not in CMAKE_KEYWORDS and "$" not in a]
        first = (folder + "/" + sources[0]) if sources else f
        targets[args[0]] = unit_of(first)
    for f, line, command, args in cmake_commands(root, files):
        if command != "target_link_libraries" or not args or args[0] not in targets:
            continue
        source_unit = targets[args[0]]
        for item in args[1:]:
            target_unit = targets.get(item)
            if target_unit is None or source_unit is None:
                continue
            if not allowed(source_unit, target_unit, reach):
                problems.append(f"{f}:{line}: {args[0]} links {item}: {source_unit} may not reach {target_unit} "
                                f"({describe(source_unit)})")


def check(root):
    reach = reachable(ARROWS)
    files = tree_files(root)
    problems = []
    check_includes(root, files, reach, problems)
    check_links(root, files, reach, problems)
    return problems


def self_test():
    """A tree with one include and one link against the arrows, and one include along them."""
    tree = {
        "platform/db/db.h": '#pragma once\n',
        "platform/db/db.cpp": '#include "platform/db/db.h"\n#include "data/module.h"\n',
        "platform/db/CMakeLists.txt": "add_library(platform_db STATIC db.h db.cpp)\n"
                                      "target_link_libraries(platform_db PUBLIC Qt6::Core tovmar_data)\n",
        "data/module.h": '#pragma once\n#include "platform/db/db.h"\n#include "ui_module.h"\n',
        "data/module.ui": "<ui>\n <customwidgets>\n  <customwidget>\n   <header>window/main.h</header>\n"
                          "  </customwidget>\n </customwidgets>\n</ui>\n",
        "window/main.h": '#pragma once\n#include "data/module.h"\n',
        "data/CMakeLists.txt": "add_library(tovmar_data STATIC module.h)\n"
                               "target_link_libraries(tovmar_data PUBLIC platform_db)\n",
    }
    expected = [
        "platform/db/db.cpp:2: includes data/module.h: platform/db may not reach data",
        "platform/db/CMakeLists.txt:2: platform_db links tovmar_data: platform/db may not reach data",
        "data/module.ui:4: includes window/main.h: data may not reach window",
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        problems = check(root)
    missing = [e for e in expected if not any(p.startswith(e) for p in problems)]
    extra = [p for p in problems if not any(p.startswith(e) for e in expected)]
    for p in missing:
        print(f"arrows self-test: not reported: {p}")
    for p in extra:
        print(f"arrows self-test: reported wrongly: {p}")
    return 1 if missing or extra else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print("usage: tests/arrows.py ROOT | --self-test", file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f"arrows: {len(problems)} against the arrows drawn in CONTRIBUTING.md")
        return 1
    print("arrows: every include and link runs along the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
