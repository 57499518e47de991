#!/usr/bin/python3
"""Reads a program's accessibility tree, or its accessibility events, over the AT-SPI bus, as a
screen reader does. Prints JSON lines.

  atspi-client.py tree PID       every object under the program's application: depth, role,
                                 name, states, attributes, action names and interfaces
  atspi-client.py events PID [EVENT...]
                                 from "ready" on, each event of the program as it comes (by default
                                 announcements, text and children changes), until stdin closes
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def describe(node, depth):
    role = node.getRoleName()
    states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
    try:
        attributes = node.get_attributes() or {}
    except GLib.Error:
        attributes = {}
    actions = []
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return {
        "depth": depth,
        "role": role,
        "name": node.name or "",
        "description": node.description or "",
        "states": states,
        "attributes": dict(attributes),
        "actions": actions,
        "interfaces": sorted(node.get_interfaces()),
        "id": node.path if hasattr(node, "path") else "",
    }


def walk(node, depth, out, limit=20000):
    if node is None or len(out) >= limit:
        return
    out.append(describe(node, depth))
    for index in range(node.childCount):
        try:
            child = node.getChildAtIndex(index)
        except GLib.Error:
            continue
        walk(child, depth + 1, out, limit)


def tree(pid):
    # The program joins the bus a moment after its window shows.
    app = None
    for _ in range(100):
        app = application(pid)
        if app is not None and app.childCount > 0:
            break
        time.sleep(0.1)
    if app is None:
        print(json.dumps({"error": f"no application with process {pid} on the bus"}), flush=True)
        return 1
    out = []
    walk(app, 0, out)
    for entry in out:
        print(json.dumps(entry), flush=True)
    return 0


def events(pid, names):
    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            record = {"type": event.type, "detail1": event.detail1, "detail2": event.detail2}
            value = event.any_data
            record["data"] = value if isinstance(value, (str, int, float, bool)) else None
            record["role"] = source.getRoleName()
            record["name"] = source.name or ""
            print(json.dumps(record), flush=True)
        except GLib.Error:
            pass

    names = names or ["object:announcement", "object:text-changed", "object:children-changed"]
    pyatspi.Registry.registerEventListener(on_event, *names)
    # The end of the caller's pipe ends the listening.
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN, lambda *_: pyatspi.Registry.stop() or False)
    GLib.idle_add(lambda: print(json.dumps({"ready": True}), flush=True) and False)
    pyatspi.Registry.start()
    return 0


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("tree", "events"):
        print(__doc__, file=sys.stderr)
        return 2
    pid = int(sys.argv[2])
    return tree(pid) if sys.argv[1] == "tree" else events(pid, sys.argv[3:])


if __name__ == "__main__":
    sys.exit(main())
