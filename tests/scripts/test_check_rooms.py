#!/usr/bin/env python3
"""scripts/check-rooms.py on small trees: it names every include that runs upward, and only those."""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-rooms.py")
spec = importlib.util.spec_from_file_location("check_rooms", SCRIPT)
check_rooms = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_rooms)


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


class CheckRooms(unittest.TestCase):
    def errors(self, files, allowed=None):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            allowed_path = None
            if allowed is not None:
                allowed_path = os.path.join(root, "allowed.txt")
                with open(allowed_path, "w", encoding="utf-8") as out:
                    out.write(allowed)
            errors = check_rooms.check(os.path.join(root, "src"), allowed_path)
            return [error.replace(root + os.sep, "") for error in errors]

    def test_includes_by_direction(self):
        cases = [
            # (file, its text, the error or None)
            ("src/ui/window.cpp", '#include "core/settings.h"\n', None),
            ("src/app/main.cpp", '#include "notify/receiver.h"\n#include "ui/window.h"\n', None),
            ("src/net/lookup.cpp", '#include "net/lookup.h"\n#include <net/if.h>\n#include "lookup.moc"\n', None),
            ("src/core/settings.cpp", '#include <QString>\n\n#include "ui/window.h"\n',
             'src/core/settings.cpp:3: includes "ui/window.h": core may not include ui (above it)'),
            ("src/net/lookup.h", '  #  include "secrets/store.h"\n',
             'src/net/lookup.h:1: includes "secrets/store.h": net may not include secrets (on its own level)'),
            ("src/acquisition/a.cpp", '#include "notify/mail.h"\n',
             'src/acquisition/a.cpp:1: includes "notify/mail.h": acquisition may not include notify (above it)'),
            ("src/notify/mail.cpp", '#include "acquisition/acquisition_view.h"\n',
             'src/notify/mail.cpp:1: includes "acquisition/acquisition_view.h": the receivers write to the log '
             "through their own interface, not the acquisition's view"),
            ("src/ui/window.h", '#include "acquisition/acquisition_view.h"\n', None),
            ("src/gadgets/thing.cpp", '#include "core/settings.h"\n',
             "src/gadgets: a folder in no room; give it a level in scripts/check-rooms.py"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.errors({path: text}), [expected] if expected else [])

    def test_the_allow_list_only_shrinks(self):
        files = {"src/ddns/updater.cpp": '#include "acquisition/rules.h"\n'}
        allowed = "# known\nsrc/ddns/updater.cpp -> acquisition/rules.h  # the rules move down\n"
        self.assertEqual(self.errors(files, allowed), [])
        # Once the include is gone, its line is to go too.
        self.assertEqual(self.errors({"src/ddns/updater.cpp": '#include "core/rules.h"\n'}, allowed),
                         ["allowed.txt:2: src/ddns/updater.cpp -> acquisition/rules.h no longer runs upward; "
                          "delete the line"])
        # An entry covers its own include only.
        self.assertEqual(self.errors({**files, "src/ddns/other.cpp": '#include "acquisition/rules.h"\n'}, allowed),
                         ['src/ddns/other.cpp:1: includes "acquisition/rules.h": ddns may not include acquisition '
                          "(on its own level)"])


if __name__ == "__main__":
    sys.exit(unittest.main())
