#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# atspibutton.py APP NAME [TIMEOUT]: waits for a showing button (push, toggle or checkable) named
# NAME in the running application APP (over AT-SPI, as a screen reader sees
# it) and prints the screen position of its centre, "X Y", for xdotool to
# click. A NAME ending in "*" matches every name that begins with the rest.
# APP given as "APP/WINDOW" looks only in the application's top-level window
# (frame or dialog) named WINDOW. Exit 1 when none shows up in time.
import sys
import time

import pyatspi


def named(node, name):
    if name.endswith("*"):
        return node.name.startswith(name[:-1])
    return node.name == name


def find(node, name):
    try:
        states = node.getState()
        if (node.getRoleName() in ("push button", "toggle button", "check box") and named(node, name)
                and states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), name)
            if hit is not None:
                return hit
    except Exception:
        pass
    return None


def main():
    app_name, name = sys.argv[1], sys.argv[2]
    app_name, _, window = app_name.partition("/")
    end = time.time() + (float(sys.argv[3]) if len(sys.argv) > 3 else 20)
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != app_name:
                continue
            roots = [app]
            if window:
                roots = [app.getChildAtIndex(i) for i in range(app.childCount)]
                roots = [w for w in roots if w is not None and w.name == window]
            hit = next((h for h in (find(r, name) for r in roots) if h is not None), None)
            if hit is not None:
                box = hit.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if box.width > 0 and box.height > 0:
                    print(box.x + box.width // 2, box.y + box.height // 2)
                    return 0
        time.sleep(0.3)
    return 1


if __name__ == "__main__":
    sys.exit(main())
