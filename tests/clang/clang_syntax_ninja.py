#!/usr/bin/env python3
"""Writes a ninja file that checks every test source with clang's parser alone (-fsyntax-only).

Arguments: the test build's compile_commands.json, the source folder, the folder to write
build.ninja into, the clang++ to use, and optionally the ccache to run it through.

Each source gets the include paths, defines and language flags its GCC build uses, so the check
sees the same headers (the generated ones included). A source passes once; it is checked again
only when it or a header it includes has changed. Through ccache a parse that passed is also
remembered across build folders, so a fresh clone parses only the sources that no clone has
parsed as they are now. ccache's depend mode keys a parse on the headers the compiler read: a miss
costs the parse alone, with no preprocessing of its own.
"""

import hashlib
import json
import os
import shlex
import sys

# Flags of the GCC command that only name outputs or the source; the check writes neither.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
# Nor are debugging tables written.
DROPPED = {"-c", "-MD", "-MMD", "-g", "-gz"}
# Nor the test folders Qt's test library is told of (they only say where QFINDTESTDATA looks), nor
# the debugging tables' map of the source folder: they name this clone's folders, which would keep
# another clone's parse of the same source from counting.
PER_FOLDER = ("-DQT_TESTCASE_BUILDDIR=", "-DQT_TESTCASE_SOURCEDIR=", "-fdebug-prefix-map=")


def check_flags(entry):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = entry["file"]
    flags = []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in DROPPED_WITH_VALUE:
            skip = True
        elif word not in DROPPED and word != source and not word.startswith(PER_FOLDER):
            flags.append(word)
    return flags


def ninja_escape(text):
    return text.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")


def main():
    commands, source_dir, out_dir, clang = sys.argv[1:5]
    launcher = sys.argv[5] if len(sys.argv) > 5 else ""
    out_dir = os.path.realpath(out_dir)
    tests_dir = os.path.join(os.path.realpath(source_dir), "tests") + os.sep
    with open(commands) as f:
        entries = json.load(f)
    compiler = shlex.quote(clang)
    if launcher:
        # Paths under the source folder enter the hash relative to it, as in the build itself.
        compiler = "CCACHE_DEPEND=1 CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=%s %s %s" % (
            shlex.quote(os.path.realpath(source_dir)), shlex.quote(launcher), compiler)
    lines = [
        "# Written by clang_syntax_ninja.py; each stamp marks a test source clang has parsed.",
        "rule parse",
        "  command = cd $dir && " + compiler + " $flags -fsyntax-only -MD -MT $out -MF $out.d $in && touch $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = clang -fsyntax-only $in",
        "",
    ]
    stamps = []
    seen = set()
    for entry in entries:
        source = os.path.realpath(entry["file"])
        if not source.startswith(tests_dir) or not source.endswith(".cpp") or source in seen:
            continue
        seen.add(source)
        flags = " ".join(shlex.quote(flag) for flag in check_flags(entry))
        name = os.path.relpath(source, tests_dir).replace(os.sep, "_")
        digest = hashlib.sha1(flags.encode()).hexdigest()[:8]  # new flags, new check
        # Absolute: the check runs in the source's own build folder.
        stamp = os.path.join(out_dir, "stamps", "%s.%s.ok" % (name, digest))
        stamps.append(stamp)
        lines += [
            "build %s: parse %s" % (ninja_escape(stamp), ninja_escape(source)),
            "  dir = " + shlex.quote(entry["directory"]),
            "  flags = " + flags.replace("$", "$$"),
        ]
    if not stamps:
        sys.exit("clang_syntax_ninja: the build lists no test sources under " + tests_dir)
    lines += ["", "build all: phony " + " ".join(ninja_escape(s) for s in stamps), "default all", ""]
    os.makedirs(os.path.join(out_dir, "stamps"), exist_ok=True)
    path = os.path.join(out_dir, "build.ninja")
    with open(path + ".new", "w") as f:
        f.write("\n".join(lines))
    os.replace(path + ".new", path)
    print("clang_syntax_ninja: %d test sources" % len(stamps))


if __name__ == "__main__":
    main()
