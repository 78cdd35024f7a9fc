#!/usr/bin/env python3
"""Checks that every include between the rooms of src/ runs downward.

The rooms, from the ground up (one line a level):

    core
    net, secrets, history, platform
    acquisition, ddns
    notify
    ui
    app

A file may include a header of its own room or of a lower level; never one of a higher level,
nor one of another room on its own level, nor one that KEPT_OUT keeps from it. Only quoted includes that name a room ("net/...")
count; system headers (<net/if.h>) do not.

Usage: check-rooms.py [--allow FILE] SRC_DIR

FILE lists includes that are known to run upward and are to go, one a line:
    src/notify/example.cpp -> acquisition/acquisition_view.h  # why it is still there
A listed include that no longer runs upward is an error too, so that the list only shrinks.
Exit status 0 when every include runs downward, 1 when one does not, 2 on a usage error.
"""

import os
import re
import sys

LEVELS = [
    ["core"],
    ["net", "secrets", "history", "platform"],
    ["acquisition", "ddns"],
    ["notify"],
    ["ui"],
    ["app"],
]
LEVEL_OF = {room: level for level, rooms in enumerate(LEVELS) for room in rooms}
# Headers a room may not include though they lie below it, and why.
KEPT_OUT = {
    ("notify", "acquisition/acquisition_view.h"):
        "the receivers write to the log through their own interface, not the acquisition's view",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")


def may_include(from_room, to_room):
    if from_room == to_room:
        return True
    return LEVEL_OF[to_room] < LEVEL_OF[from_room]


def includes_of(path):
    """(line number, included path) of every quoted include in the file."""
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def upward_includes(src_dir):
    """(file as src/..., line, include, its room, the included room), and the unknown folders."""
    found = []
    unknown = set()
    parent = os.path.dirname(os.path.abspath(src_dir))
    for root, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src_dir)
            if os.sep not in relative:
                continue  # src/ itself holds no room's code
            from_room = relative.split(os.sep)[0]
            if from_room not in LEVEL_OF:
                unknown.add(from_room)
                continue
            shown = os.path.relpath(path, parent)
            for number, included in includes_of(path):
                to_room = included.split("/")[0] if "/" in included else None
                if to_room not in LEVEL_OF:
                    continue  # a header beside the file, a generated one, or a library's
                if not may_include(from_room, to_room) or (from_room, included) in KEPT_OUT:
                    found.append((shown, number, included, from_room, to_room))
    found.sort()
    return found, sorted(unknown)


def read_allowed(path):
    """{(file, include): line number} of the allow-list; comments and blank lines skipped."""
    allowed = {}
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            entry = line.split("#", 1)[0].strip()
            if not entry:
                continue
            source, arrow, included = entry.partition("->")
            if not arrow:
                raise ValueError(f"{path}:{number}: expected 'file -> include  # reason'")
            allowed[(source.strip(), included.strip())] = number
    return allowed


def check(src_dir, allowed_path=None):
    """The error lines; none when every include runs downward."""
    found, unknown = upward_includes(src_dir)
    allowed = read_allowed(allowed_path) if allowed_path else {}
    errors = [f"{os.path.basename(os.path.normpath(src_dir))}/{room}: a folder in no room; give it a level in "
              f"scripts/check-rooms.py" for room in unknown]
    seen = set()
    for shown, number, included, from_room, to_room in found:
        if (shown, included) in allowed:
            seen.add((shown, included))
            continue
        if (from_room, included) in KEPT_OUT:
            errors.append(f'{shown}:{number}: includes "{included}": {KEPT_OUT[(from_room, included)]}')
            continue
        direction = "on its own level" if LEVEL_OF[to_room] == LEVEL_OF[from_room] else "above it"
        errors.append(f'{shown}:{number}: includes "{included}": {from_room} may not include {to_room} '
                      f"({direction})")
    for (shown, included), number in sorted(allowed.items(), key=lambda item: item[1]):
        if (shown, included) not in seen:
            errors.append(f"{allowed_path}:{number}: {shown} -> {included} no longer runs upward; "
                          f"delete the line")
    return errors


def main(arguments):
    allowed_path = None
    if len(arguments) == 3 and arguments[0] == "--allow":
        allowed_path, arguments = arguments[1], arguments[2:]
    if len(arguments) != 1 or not os.path.isdir(arguments[0]):
        print(next(part for part in __doc__.split("\n\n") if part.startswith("Usage")), file=sys.stderr)
        return 2
    try:
        errors = check(arguments[0], allowed_path)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
