#!/usr/bin/python3
# Prints, as a JSON list, the texts of the labels of the dialog that a program on the
# accessibility bus shows with one label reading TEXT (a GTK message dialog: its primary text, then
# its secondary). Exits 3 when no such dialog is there yet.
#
#   dialog_texts.py TEXT
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def labels(node, found):
    if node is None:
        return found
    if node.get_role() == Atspi.Role.LABEL and node.get_name():
        found.append(node.get_name())
    for index in range(node.get_child_count()):
        labels(node.get_child_at_index(index), found)
    return found


DIALOGS = (Atspi.Role.ALERT, Atspi.Role.DIALOG)


def main():
    text = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None:
            continue
        for window_index in range(app.get_child_count()):
            window = app.get_child_at_index(window_index)
            if window is None or window.get_role() not in DIALOGS:
                continue
            found = labels(window, [])
            if text in found:
                print(json.dumps(found))
                return 0
    return 3


sys.exit(main())
