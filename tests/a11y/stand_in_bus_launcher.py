#!/usr/bin/python3
"""Stands in for the desktop's launcher of the accessibility bus, on a session bus of a test's own.

   stand_in_bus_launcher.py NOTES ADDRESS

Owns org.a11y.Bus and answers GetAddress with ADDRESS. Each time a process asks, it first
appends a line to NOTES: the asker's process id, a tab, and the names of the processes the
asker had started by then (its descendants, as /proc names them), comma-separated and sorted.
"""
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


def parents():
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            found[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            pass
    return found


def descendant_names(root):
    tree = parents()
    names = []
    for pid in tree:
        ancestor = tree.get(pid)
        while ancestor and ancestor != root:
            ancestor = tree.get(ancestor)
        if ancestor == root:
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    names.append(comm.read().strip())
            except OSError:
                pass
    return sorted(names)


def main():
    notes, address = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        pid = connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)),
            GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        with open(notes, "a") as out:
            out.write(f"{pid}\t{','.join(descendant_names(pid))}\n")
        invocation.return_value(GLib.Variant("(s)", (address,)))

    def on_bus(connection, name):
        connection.register_object("/org/a11y/bus", node.interfaces[0], on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                     on_bus, None, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
