#!/usr/bin/env python3
"""A small Secret Service (org.freedesktop.secrets) on the session bus given by
DBUS_SESSION_BUS_ADDRESS, with one collection, "login", which is also the default alias.
Enough of the interface for a client library to store, look up and clear a password over a
plain session.

  secret_service.py STATE_FILE [--silent] [--locked] [--hold]

STATE_FILE holds the items as JSON ([{"attributes": {...}, "secret": "..."}]); it is read
at start and written after every change, so a test can seed the keyring and look into it.
With --silent the service owns its name but never answers, like a keyring that waits for a
password prompt nobody answers. With --locked the collection is locked and no prompter can
start, as on a desktop whose login keyring was not opened: searches name the items among the
locked ones, an unlock prompt is dismissed at once, and reading a secret fails. With --hold
searches are answered only once "RELEASE" comes on standard input (then "DONE" is printed),
like a keyring that takes its time. Prints "READY" once the name is owned.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BASE = "/org/freedesktop/secrets"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
ITEM_IFACE = "org.freedesktop.Secret.Item"
SESSION_IFACE = "org.freedesktop.Secret.Session"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
COLLECTION = BASE + "/collection/login"
DEFAULT_ALIAS = BASE + "/aliases/default"
NO_PROMPT = dbus.ObjectPath("/")


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class IsLocked(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.IsLocked"


class Held:
    """Answers kept back while the keyring holds them (--hold)."""

    def __init__(self, holding):
        self.holding = holding
        self.pending = []

    def answer(self, reply):
        if self.holding:
            self.pending.append(reply)
        else:
            reply()

    def release(self):
        self.holding = False
        pending, self.pending = self.pending, []
        for reply in pending:
            reply()


class Keyring:
    def __init__(self, bus, state_file, locked=False, held=None):
        self.bus = bus
        self.state_file = state_file
        self.locked = locked
        self.held = held or Held(False)
        self.items = {}
        self.next_id = 1
        try:
            with open(state_file, encoding="utf-8") as f:
                for entry in json.load(f):
                    self.add(entry["attributes"], entry["secret"])
        except FileNotFoundError:
            pass

    def add(self, attributes, secret):
        path = "%s/%d" % (COLLECTION, self.next_id)
        self.next_id += 1
        self.items[path] = Item(self, path, dict(attributes), secret)
        return path

    def matching(self, attributes):
        return [p for p, item in sorted(self.items.items())
                if all(item.attributes.get(k) == v for k, v in attributes.items())]

    def remove(self, path):
        item = self.items.pop(path)
        item.remove_from_connection()

    def save(self):
        with open(self.state_file + ".new", "w", encoding="utf-8") as f:
            json.dump([{"attributes": i.attributes, "secret": i.secret} for _, i in sorted(self.items.items())],
                      f, ensure_ascii=False)
        import os
        os.replace(self.state_file + ".new", self.state_file)


def properties_of(values, interface, name=None):
    if name is None:
        return dbus.Dictionary(values, signature="sv")
    if name not in values:
        raise dbus.DBusException("no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")
    return values[name]


class Item(dbus.service.Object):
    def __init__(self, keyring, path, attributes, secret):
        super().__init__(keyring.bus, path)
        self.keyring = keyring
        self.path = path
        self.attributes = attributes
        self.secret = secret

    def props(self):
        return {"Locked": dbus.Boolean(self.keyring.locked),
                "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Label": dbus.String(self.attributes.get("user", "")),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    def secret_struct(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""),
                            dbus.ByteArray(self.secret.encode("utf-8")), dbus.String("text/plain")),
                           signature="oayays")

    @dbus.service.method(ITEM_IFACE, in_signature="", out_signature="o")
    def Delete(self):
        self.keyring.remove(self.path)
        self.keyring.save()
        return NO_PROMPT

    @dbus.service.method(ITEM_IFACE, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        if self.keyring.locked:
            raise IsLocked("the collection is locked")
        return self.secret_struct(session)

    @dbus.service.method(ITEM_IFACE, in_signature="(oayays)", out_signature="")
    def SetSecret(self, secret):
        self.secret = bytes(secret[2]).decode("utf-8")
        self.keyring.save()

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return properties_of(self.props(), interface, name)

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return properties_of(self.props(), interface)


class Collection(dbus.service.Object):
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, keyring):
        super().__init__()
        self.keyring = keyring
        self.add_to_connection(keyring.bus, COLLECTION)
        self.add_to_connection(keyring.bus, DEFAULT_ALIAS)

    def props(self):
        return {"Items": dbus.Array([dbus.ObjectPath(p) for p in sorted(self.keyring.items)], signature="o"),
                "Label": dbus.String("Login"), "Locked": dbus.Boolean(self.keyring.locked),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        attributes = dict(properties.get(ITEM_IFACE + ".Attributes", {}))
        attributes = {str(k): str(v) for k, v in attributes.items()}
        value = bytes(secret[2]).decode("utf-8")
        existing = self.keyring.matching(attributes) if replace else []
        existing = [p for p in existing if self.keyring.items[p].attributes == attributes]
        if existing:
            path = existing[0]
            self.keyring.items[path].secret = value
        else:
            path = self.keyring.add(attributes, value)
        self.keyring.save()
        return dbus.ObjectPath(path), NO_PROMPT

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{ss}", out_signature="ao",
                         async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        found = dbus.Array([dbus.ObjectPath(p) for p in self.keyring.matching(attributes)], signature="o")
        self.keyring.held.answer(lambda: reply(found))

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return properties_of(self.props(), interface, name)

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return properties_of(self.props(), interface)


class Prompt(dbus.service.Object):
    """An unlock prompt that no prompter can show: dismissed as soon as it is asked to prompt."""

    @dbus.service.method("org.freedesktop.Secret.Prompt", in_signature="s", out_signature="")
    def Prompt(self, _window_id):
        GLib.idle_add(self.dismiss)

    @dbus.service.method("org.freedesktop.Secret.Prompt", in_signature="", out_signature="")
    def Dismiss(self):
        GLib.idle_add(self.dismiss)

    def dismiss(self):
        self.Completed(True, dbus.Array([], signature="o", variant_level=1))
        self.remove_from_connection()
        return False

    @dbus.service.signal("org.freedesktop.Secret.Prompt", signature="bv")
    def Completed(self, dismissed, result):
        pass


class Session(dbus.service.Object):
    @dbus.service.method(SESSION_IFACE, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Service(dbus.service.Object):
    def __init__(self, keyring):
        super().__init__(keyring.bus, BASE)
        self.keyring = keyring
        self.collection = Collection(keyring)
        self.sessions = 0
        self.prompts = 0

    def props(self):
        return {"Collections": dbus.Array([dbus.ObjectPath(COLLECTION)], signature="o")}

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise NotSupported("only plain sessions")
        self.sessions += 1
        path = "%s/session/%d" % (BASE, self.sessions)
        Session(self.keyring.bus, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao",
                         async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        found = dbus.Array([dbus.ObjectPath(p) for p in self.keyring.matching(attributes)], signature="o")
        none = dbus.Array([], signature="o")
        answer = (none, found) if self.keyring.locked else (found, none)
        self.keyring.held.answer(lambda: reply(*answer))

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if not self.keyring.locked:
            return dbus.Array(objects, signature="o"), NO_PROMPT
        self.prompts += 1
        path = "%s/prompt/%d" % (BASE, self.prompts)
        Prompt(self.keyring.bus, path)
        return dbus.Array([], signature="o"), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Lock(self, _objects):
        return dbus.Array([], signature="o"), NO_PROMPT

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        result = dbus.Dictionary({}, signature="o(oayays)")
        if self.keyring.locked:
            raise IsLocked("the collection is locked")
        for path in items:
            if str(path) in self.keyring.items:
                result[path] = self.keyring.items[str(path)].secret_struct(session)
        return result

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION if name == "default" else "/")

    @dbus.service.method(SERVICE_IFACE, in_signature="so", out_signature="")
    def SetAlias(self, _name, _collection):
        pass

    @dbus.service.method(SERVICE_IFACE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, _properties, _alias):
        return dbus.ObjectPath(COLLECTION), NO_PROMPT

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return properties_of(self.props(), interface, name)

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return properties_of(self.props(), interface)


class SilentService(dbus.service.Object):
    """Takes every call and never answers it."""

    def __init__(self, bus):
        super().__init__(bus, BASE)
        self.pending = []

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "error"))
    def GetAll(self, _interface, reply, error):
        self.pending.append((reply, error))

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo",
                         async_callbacks=("reply", "error"))
    def OpenSession(self, _algorithm, _input, reply, error):
        self.pending.append((reply, error))


def watch_commands(held):
    def on_input(_source, _condition):
        line = sys.stdin.readline()
        if not line:
            return False
        if line.strip() == "RELEASE":
            held.release()
            print("DONE", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)


def main():
    state_file = sys.argv[1]
    options = sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if "--silent" in options:
        service = SilentService(bus)
    else:
        held = Held("--hold" in options)
        watch_commands(held)
        service = Service(Keyring(bus, state_file, locked="--locked" in options, held=held))
    name = dbus.service.BusName("org.freedesktop.secrets", bus, do_not_queue=True)
    print("READY", flush=True)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
