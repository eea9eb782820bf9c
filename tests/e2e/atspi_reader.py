#!/usr/bin/python3
"""Reads simpledemo over AT-SPI as a screen reader does, with pyatspi (libatspi).

  tree [SECONDS]            the application's tree as JSON (role, name, states, children, a
                            text's content and caret), once it is there; null if it never came
  enable PROPERTY true|false   org.a11y.Status's IsEnabled or ScreenReaderEnabled on the
                            session bus, once the bus is there
  address                   the accessibility bus's address, from the session bus
  connected PID             whether the process PID has a connection to the accessibility bus
  listen SECONDS            every event of the application, one line each, after a line "ready"
  action NAME               the default action of the push button NAME
  calls                     bad calls straight on the bus; each answer as JSON
"""
import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

APPLICATION = os.environ.get("ATSPI_APPLICATION", "simpledemo")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APPLICATION:
            return app
    return None


def states(accessible):
    return sorted(Atspi.StateType(s).value_nick for s in accessible.getState().getStates())


def describe(accessible):
    node = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "states": states(accessible),
        "children": [describe(child) for child in accessible],
    }
    if "Text" in pyatspi.listInterfaces(accessible):
        text = accessible.queryText()
        node["text"] = text.getText(0, -1)
        node["caret"] = text.caretOffset
        node["lines"] = [text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)[0]]
    if "Component" in pyatspi.listInterfaces(accessible):
        node["extents"] = list(accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    return node


def find(accessible, role, name):
    if accessible.getRoleName() == role and (name is None or accessible.name == name):
        return accessible
    for child in accessible:
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def tree(seconds):
    deadline = time.monotonic() + seconds
    app = application()
    while app is None and time.monotonic() < deadline:
        time.sleep(0.05)
        app = application()
    print(json.dumps(describe(app) if app is not None else None))


def enable(name, on):
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 10
    while True:
        try:
            session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                              GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", on))),
                              None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
            print(json.dumps(on))
            return
        except GLib.Error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def connected(pid):
    bus = Gio.DBusConnection.new_for_address_sync(
        _bus_address(),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def ask(method, args):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                             None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    found = False
    for name in ask("ListNames", None):
        if name.startswith(":"):
            try:
                found = found or ask("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,))) == pid
            except GLib.Error:  # gone meanwhile
                pass
    print(json.dumps(found))


def listen(seconds):
    def on_event(event):
        source = event.source
        try:
            role, name = source.getRoleName(), source.name
        except Exception:  # the source went away
            role, name = "?", "?"
        data = event.any_data
        if not isinstance(data, (str, int, float, bool, type(None))):
            data = str(data)
        print(json.dumps({"type": event.type, "detail1": event.detail1, "detail2": event.detail2,
                          "data": data, "role": role, "name": name}), flush=True)

    for kind in ("object:state-changed", "object:text-changed", "object:text-caret-moved",
                 "object:text-selection-changed", "window:activate", "window:deactivate", "focus:"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    pyatspi.Registry.start()


def action(name):
    button = find(application(), "push button", name)
    print(json.dumps(button.queryAction().doAction(0)))


def calls():
    """Calls that a careless or hostile client may make, straight on the bus: each must be answered
    with a D-Bus error or a sound reply, and the program must go on."""
    app = application()
    memo = find(app, "text", None)
    bus = Gio.DBusConnection.new_for_address_sync(
        _bus_address(),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    sender = memo.app.bus_name
    path = memo.path

    def call(object_path, interface, method, args, signature):
        try:
            reply = bus.call_sync(sender, object_path, interface, method,
                                  GLib.Variant(signature, args) if signature else None, None,
                                  Gio.DBusCallFlags.NONE, 20000, None)
            return {"reply": reply.unpack()}
        except GLib.Error as error:
            return {"error": Gio.DBusError.get_remote_error(error)}

    answers = {
        "text out of range": call(path, "org.a11y.atspi.Text", "GetText", (-5, 100000), "(ii)"),
        "text end before start": call(path, "org.a11y.atspi.Text", "GetText", (10, 2), "(ii)"),
        "text at offset out of range": call(path, "org.a11y.atspi.Text", "GetTextAtOffset", (100000, 0), "(iu)"),
        "bad boundary": call(path, "org.a11y.atspi.Text", "GetTextAtOffset", (0, 99), "(iu)"),
        "caret out of range": call(path, "org.a11y.atspi.Text", "SetCaretOffset", (-2,), "(i)"),
        "insert out of range": call(path, "org.a11y.atspi.EditableText", "InsertText", (100000, "x", 1), "(isi)"),
        "delete out of range": call(path, "org.a11y.atspi.EditableText", "DeleteText", (0, 100000), "(ii)"),
        "wrong argument types": call(path, "org.a11y.atspi.Text", "GetText", ("a", "b"), "(ss)"),
        "child out of range": call(memo.parent.path, "org.a11y.atspi.Accessible", "GetChildAtIndex", (99,), "(i)"),
        "unknown object": call("/org/a11y/atspi/accessible/987654", "org.a11y.atspi.Accessible", "GetRole", None, None),
        "unknown method": call(path, "org.a11y.atspi.Accessible", "Explode", None, None),
        "huge text": call(path, "org.a11y.atspi.EditableText", "SetTextContents", ("x" * (65 << 20),), "(s)"),
        "text after all": call(path, "org.a11y.atspi.Text", "GetText", (0, -1), "(ii)"),
    }
    print(json.dumps(answers))


def _bus_address():
    import os
    address = os.environ.get("AT_SPI_BUS_ADDRESS")
    if address:
        return address
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                              Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "tree":
        tree(float(sys.argv[2]) if len(sys.argv) > 2 else 0)
    elif command == "enable":
        enable(sys.argv[2], sys.argv[3] == "true")
    elif command == "address":
        print(_bus_address())
    elif command == "connected":
        connected(int(sys.argv[2]))
    elif command == "listen":
        listen(float(sys.argv[2]))
    elif command == "action":
        action(sys.argv[2])
    elif command == "calls":
        calls()
    else:
        sys.exit("unknown command " + command)
