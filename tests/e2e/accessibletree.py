#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the accessible tree of the running application named argv[1] over
# AT-SPI (as a screen reader does) and checks that every visible control has
# a name, and that the rows of the sidebar (the panel named argv[2]) are
# focusable buttons that can be opened and whose menu can be shown. With
# "--press NAME-TO-AVOID" it then presses the first such row not named so.
# Exit 0 when all holds.
import sys
import time

import pyatspi

CONTROLS = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
            "page tab", "spin button", "slider", "menu button", "toggle button", "link"}


def find_app(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.5)
    return None


def actions(node):
    try:
        a = node.queryAction()
        return [a.getName(i) for i in range(a.nActions)]
    except NotImplementedError:
        return []


def walk(node, out):
    try:
        states = node.getState()
        role = node.getRoleName()
    except Exception:
        return
    if states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE):
        out.append((node, role, node.name, states))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, out)


def main():
    app = find_app(sys.argv[1])
    if app is None:
        print("FAIL: the application is not in the accessible tree")
        return 1
    time.sleep(1)
    nodes = []
    for window in app:
        walk(window, nodes)
    failed = False
    controls = [n for n in nodes if n[1] in CONTROLS]
    for node, role, name, _ in controls:
        if not name.strip():
            print("FAIL: a visible %s has no name (description %r)" % (role, node.description))
            failed = True
    # The sidebar's children: its section headers (buttons that fold a
    # section), its rows, and containers without a text of their own.
    children = [n for n in nodes if n[0].parent is not None and n[0].parent.name == sys.argv[2]]
    rows = []
    for node, role, name, states in children:
        texts = [node.getChildAtIndex(i).name for i in range(node.childCount)
                 if node.getChildAtIndex(i) is not None and node.getChildAtIndex(i).getRoleName() == "label"]
        if role == "filler" and any(t.strip() for t in texts):
            print("FAIL: a sidebar row is a %s reading %r" % (role, texts))
            failed = True
        if role == "push button" and states.contains(pyatspi.STATE_FOCUSABLE):
            rows.append((node, role, name, states))
            if not {"Press", "ShowMenu", "SetFocus"} <= set(actions(node)):
                print("FAIL: the sidebar row %r has the actions %s" % (name, actions(node)))
                failed = True
    if len(rows) < 3:
        print("FAIL: no sidebar with rows in the tree")
        failed = True
    if len(sys.argv) > 4 and sys.argv[3] == "--press" and not failed:
        for node, _, name, _ in rows:
            if name != sys.argv[4] and "Press" in actions(node):
                a = node.queryAction()
                a.doAction(actions(node).index("Press"))
                print("pressed %r" % name)
                break
    return 1 if failed else 0


sys.exit(main())
