#!/usr/bin/env python3
"""Works the program as a screen reader's user would, through the AT-SPI bindings only.

Given a plan in JSON (argv[1]), it finds the main window by its name, reads its menu bar and
the drop-down, presses the items that open the other windows by their accessible action,
reads each window that appears, and presses the credits dialog's OK button by its action.
What it finds goes to standard output, one tab-separated record a line, for the test to check:

  menu    <window name>  <item name>|<item name>|...     a menu bar, or a drop-down
  window  <window name>  <role>                          a window that appeared
  button  <window name>  <button name>  <action names>   a push button in a window
  picture <window name>  <picture name>                  a picture in a window
  gone    <window name>                                  a window that went away
  pressed <item name>                                    the plan's last command, pressed
  error   <text>                                         what could not be done
"""

import json
import sys
import time

import pyatspi


def say(*fields):
    print("\t".join(fields), flush=True)


def children(node):
    """The node's children that can be read; one that cannot is left out, not the rest."""
    out = []
    try:
        count = node.childCount
    except Exception:
        return out
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
            if child is not None:
                child.name  # read now: a child that went away raises here
                out.append(child)
        except Exception:
            continue
    return out


def windows():
    """Every top-level window of every application on the bus, by name."""
    found = {}
    for app in children(pyatspi.Registry.getDesktop(0)):
        for window in children(app):
            found.setdefault(window.name, window)
    return found


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def window_named(name, seconds=40):
    return wait_for(lambda: windows().get(name), seconds)


def descendants(node, role):
    out = []
    for child in children(node):
        if child.getRole() == role:
            out.append(child)
        out.extend(descendants(child, role))
    return out


def items(menu):
    return [child for child in children(menu) if child.getRole() != pyatspi.ROLE_SEPARATOR]


def press(node, action_name="click"):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            return action.doAction(i)
    raise RuntimeError("%s has no action %s" % (node.name, action_name))


def tree(node, depth=0):
    out = "  " * depth + node.getRoleName() + " " + repr(node.name) + "\n"
    if depth < 6:
        for child in children(node):
            out += tree(child, depth + 1)
    return out


def report_window(window):
    say("window", window.name, window.getRoleName())
    # A window that has just appeared may not show all its parts at once.
    bars = wait_for(lambda: [bar for bar in descendants(window, pyatspi.ROLE_MENU_BAR)
                             if items(bar)], 3) or []
    if not bars:
        sys.stderr.write(tree(window))
    for bar in bars:
        say("menu", window.name, "|".join(item.name for item in items(bar)))


def menu_item(main, path):
    """The item reached from the main window's bar through the names in path."""
    node = descendants(main, pyatspi.ROLE_MENU_BAR)[0]
    for name in path:
        matches = [item for item in items(node) if item.name == name]
        if not matches:
            raise RuntimeError("no item %r under %r" % (name, node.name))
        node = matches[0]
    return node


def main():
    plan = json.loads(sys.argv[1])
    main_window = window_named(plan["main"])
    if main_window is None:
        say("error", "no window named %r; found %r" % (plan["main"], sorted(windows())))
        return 1
    report_window(main_window)
    bar = descendants(main_window, pyatspi.ROLE_MENU_BAR)[0]
    for item in items(bar):
        if item.getRole() == pyatspi.ROLE_MENU:
            say("menu", item.name, "|".join(child.name for child in items(item)))

    for step in plan["open"]:
        press(menu_item(main_window, step["path"]))
        window = window_named(step["window"])
        if window is None:
            say("error", "%r did not open %r" % (step["path"], step["window"]))
            continue
        report_window(window)

    dialog_step = plan["dialog"]
    press(menu_item(main_window, dialog_step["path"]))
    dialog = window_named(dialog_step["window"])
    if dialog is None:
        say("error", "%r did not open %r; found %r" % (dialog_step["path"], dialog_step["window"],
                                                        sorted(windows())))
        return 1
    report_window(dialog)
    for role in (pyatspi.ROLE_ICON, pyatspi.ROLE_IMAGE):
        for picture in descendants(dialog, role):
            say("picture", dialog.name, picture.name)
    buttons = descendants(dialog, pyatspi.ROLE_PUSH_BUTTON)
    for button in buttons:
        action = button.queryAction()
        say("button", dialog.name, button.name,
            "|".join(action.getName(i) for i in range(action.nActions)))
    ok = [button for button in buttons if button.name == dialog_step["button"]]
    if not ok:
        say("error", "no button %r" % dialog_step["button"])
        return 1
    press(ok[0])
    if wait_for(lambda: dialog_step["window"] not in windows(), 20):
        say("gone", dialog_step["window"])
    # The main window takes input again once the dialog is gone.
    if "after" in plan:
        press(menu_item(main_window, plan["after"]))
    if "end" in plan:
        # The command ends the program, which may go before it answers.
        item = menu_item(main_window, plan["end"])
        try:
            press(item)
        except Exception:
            pass
        say("pressed", plan["end"][-1])
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # reported, so that the test shows what went wrong
        say("error", "%s: %s" % (type(error).__name__, error))
        sys.exit(1)
