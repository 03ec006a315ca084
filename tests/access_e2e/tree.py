#!/usr/bin/env python3
"""Prints the accessibility tree of the application named argv[1] (through
the AT-SPI registry, as a screen reader reads it): one line per object,
indented by depth, "role|name|description|actions|text". With
"press WINDOW NAME ROLE" after it, does the first action of the first
object of that name and role in the window of that name instead."""
import sys

import pyatspi


def app_named(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth, out, limit=4000):
    if node is None or len(out) >= limit:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        desc = node.description or ""
    except Exception:
        return
    actions = ""
    try:
        act = node.queryAction()
        actions = ",".join(act.getName(i) for i in range(act.nActions))
    except Exception:
        pass
    text = ""
    if role in ("paragraph", "heading", "link", "list item", "static", "label"):
        try:
            t = node.queryText()
            text = t.getText(0, -1).replace("\ufffc", "").replace("\n", " ")
        except Exception:
            pass
    if depth == 1:
        # Windows once shown stay in the tree, hidden.
        try:
            if not node.getState().contains(pyatspi.STATE_SHOWING):
                return
        except Exception:
            return
    out.append((depth, role, name.replace("\n", " "), desc.replace("\n", " "), actions, text, node))
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, limit)


def main():
    app = app_named(sys.argv[1])
    if app is None:
        print("no application " + sys.argv[1], file=sys.stderr)
        return 2
    out = []
    walk(app, 0, out)
    if len(sys.argv) > 2 and sys.argv[2] == "press":
        window = None
        for depth, role, name, desc, actions, text, node in out:
            if depth == 1:
                window = name
            if window == sys.argv[3] and name == sys.argv[4] and role == sys.argv[5]:
                # A press that opens a modal window answers when it closes.
                print("pressed", flush=True)
                node.queryAction().doAction(0)
                return 0
        print("nothing named " + sys.argv[4] + " in " + sys.argv[3], file=sys.stderr)
        return 1
    for depth, role, name, desc, actions, text, node in out:
        print("%s%s|%s|%s|%s|%s" % ("  " * depth, role, name, desc, actions, text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
