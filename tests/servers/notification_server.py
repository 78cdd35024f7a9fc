#!/usr/bin/env python3
"""A stand-in desktop notification server (org.freedesktop.Notifications) on the session bus
given by DBUS_SESSION_BUS_ADDRESS.

  notification_server.py CALLS_FILE [--markup] [--silent]

Every Notify call is appended to CALLS_FILE as one line of JSON: app_name, replaces_id,
app_icon, summary, body, actions, hints, expire_timeout, the id it was given and the sender.
--markup lists "body-markup" among the capabilities. With --silent the server owns its name
but never answers a call, like a server that hangs.

Commands on standard input, one a line:
  invoke ID KEY      emits ActionInvoked(ID, KEY)
  close ID REASON    emits NotificationClosed(ID, REASON)
Prints "READY" once the name is owned, and "DONE" after each command.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """D-Bus values as plain JSON values."""
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64,
                          dbus.UInt64)):
        return int(value)
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, dbus.Array, dbus.Struct, tuple)):
        return [plain(v) for v in value]
    return repr(value)


class Server(dbus.service.Object):
    def __init__(self, bus, calls_file, markup, silent):
        super().__init__(bus, PATH)
        self.calls_file = calls_file
        self.markup = markup
        self.silent = silent
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="", out_signature="as", async_callbacks=("ok", "err"))
    def GetCapabilities(self, ok, err):
        if self.silent:
            return
        caps = ["body", "actions", "icon-static"]
        if self.markup:
            caps.append("body-markup")
        ok(caps)

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender",
                         async_callbacks=("ok", "err"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender, ok,
               err):
        if self.silent:
            return
        nid = self.next_id
        self.next_id += 1
        call = {"app_name": str(app_name), "replaces_id": int(replaces_id), "app_icon": str(app_icon),
                "summary": str(summary), "body": str(body), "actions": plain(actions), "hints": plain(hints),
                "expire_timeout": int(expire_timeout), "id": nid, "sender": str(sender)}
        with open(self.calls_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(call, ensure_ascii=False) + "\n")
        ok(dbus.UInt32(nid))

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "tests", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    args = sys.argv[1:]
    calls_file = args[0]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, calls_file, "--markup" in args, "--silent" in args)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words and words[0] == "invoke":
            server.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
        elif words and words[0] == "close":
            server.NotificationClosed(dbus.UInt32(int(words[1])), dbus.UInt32(int(words[2])))
        print("DONE", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("READY", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
