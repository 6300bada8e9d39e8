"""Reads the main window's accessibility tree over AT-SPI and checks it.

Every control the window shows has a Russian name that says what it is (for a combo box: the label
it is labelled by, as Qt names them on Linux), a role, and where it shows one, its value: the
selected input mode, the readings, the points. Controls the window keeps hidden are not in the
tree. The transmitter is connected first, through the button's own accessible action, so that the
values are the device's.

    a11y_tree.py <lumo-config> <lumo-sim>
"""
import re
import subprocess
import sys
import time

import pyatspi

CYRILLIC = re.compile("[А-Яа-яЁё]")
# Roles of the controls a person works with or reads; containers (panels, the window's frame)
# need no name of their own.
CONTROLS = {
    "push button", "combo box", "text", "spin button", "check box", "radio button", "list",
    "label", "static", "menu item", "menu bar", "slider", "page tab", "table", "tree",
}
# Children of these belong to the control (the list and the line edit of a combo box).
COMPOUND = {"combo box", "spin button"}

failures = []


def fail(message):
    failures.append(message)


def wait_for(what, timeout=30.0):
    end = time.time() + timeout
    while time.time() < end:
        value = what()
        if value:
            return value
        time.sleep(0.2)
    return None


def states(acc):
    return acc.getState()


def labelled_by(acc):
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                return relation.getTarget(i).name.rstrip(":").strip()
    return ""


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def describe(acc):
    """(name, role, value) as a screen reader would put them together."""
    role = acc.getRoleName()
    name = acc.name or ""
    value = ""
    if role == "combo box":
        # Qt on Linux names a combo box by its current text; its label is the relation.
        value = name
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "text":
                value = text_of(child) or ""
        name = labelled_by(acc) or ("" if value == name else name)
    elif role == "spin button":
        value = text_of(acc) or ""
    elif role == "text":
        value = text_of(acc) or ""
    elif role == "label":
        text = text_of(acc)
        if text is not None and text != name:
            value = text
    return name, role, value


def walk(acc, rows, depth=0):
    if acc is None:
        return
    role = acc.getRoleName()
    st = states(acc)
    if depth > 0 and not st.contains(pyatspi.STATE_VISIBLE) and role not in ("popup menu",):
        fail("hidden control exposed: %s %r" % (role, acc.name))
    if role == "popup menu":
        # A closed menu: its items are read when it opens.
        return
    name, role, value = describe(acc)
    if role in CONTROLS:
        rows.append((depth, name, role, value, acc.description or ""))
        if not name:
            fail("control without a name: %s (value %r)" % (role, value))
        elif not CYRILLIC.search(name):
            fail("name not in Russian: %s %r" % (role, name))
    else:
        rows.append((depth, name, role, value, acc.description or ""))
    if role in COMPOUND:
        return
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), rows, depth + 1)


def find(acc, role, name):
    if acc is None:
        return None
    if acc.getRoleName() == role and acc.name == name:
        return acc
    for i in range(acc.childCount):
        found = find(acc.getChildAtIndex(i), role, name)
        if found is not None:
            return found
    return None


def main():
    program, sim_binary = sys.argv[1], sys.argv[2]
    # Read every property from the program itself, not from a cache that its change events
    # keep up to date: the test is about what the program gives.
    pyatspi.setCacheLevel(0)
    sim = subprocess.Popen([sim_binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline().strip()
    # The registry of the accessibility bus up first, so that the program finds it when it
    # registers itself at start-up.
    list(pyatspi.Registry.getDesktop(0))
    app_process = subprocess.Popen([program, "--port", line])
    try:
        def application():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "lumo-config":
                    return app
            return None

        app = wait_for(application)
        if app is None:
            print("FAIL: lumo-config did not appear on the accessibility bus")
            return 1
        window = wait_for(lambda: find(app, "frame", "Настройка ЛУМО 4-20"))
        if window is None:
            print("FAIL: no main window in the tree")
            return 1
        connect = wait_for(lambda: find(window, "push button", "Подключиться"))
        # The window initialisation runs about 100 ms after the window appears.
        time.sleep(0.5)
        connect.queryAction().doAction(0)

        # What the window must show once the transmitter is polled (its factory settings).
        expected = {
            ("Режим входа", "combo box"): re.compile(r"4-20"),
            # Both readings with the system's separator ("." under C.UTF-8), the current cut at
            # four decimals.
            ("На входе", "label"): re.compile(r"[1-9]\d*(\.\d+)?"),
            ("На выходе, мА", "label"): re.compile(r"[1-9]\d*(\.\d{1,4})?"),
            ("Точка 4 мА", "text"): re.compile(r"0"),
            ("Точка 20 мА", "text"): re.compile(r"100"),
            ("Позиция запятой", "spin button"): re.compile(r"1"),
            ("Порт", "combo box"): re.compile(re.escape(line)),
        }

        def mismatches(rows):
            values = {(name, role): value for _, name, role, value, _ in rows}
            wrong = []
            for key, pattern in expected.items():
                if key not in values:
                    wrong.append("no %s %r in the tree" % (key[1], key[0]))
                elif not pattern.fullmatch(values[key]):
                    wrong.append("%s %r shows %r" % (key[1], key[0], values[key]))
            if connect.description != "Связь с прибором есть":
                wrong.append("the connect button says %r" % connect.description)
            return wrong

        def polled():
            rows = []
            walk(window, rows)
            return rows if not mismatches(rows) else None

        wait_for(polled)
        # The findings of the last walk count, once the values had their time to arrive.
        failures.clear()
        rows = []
        walk(window, rows)
        for message in mismatches(rows):
            fail(message)
        print("Name | role | value | description")
        for depth, name, role, value, description in rows:
            print("%s%s | %s | %s | %s" % ("  " * depth, name or "—", role, value, description))

        # Two controls that read alike ("Применить" under each point) must still tell apart.
        seen = {}
        for _, name, role, _, _ in rows:
            if role in CONTROLS and role != "label" and name:
                if name in seen:
                    fail("two controls named %r (%s, %s)" % (name, seen[name], role))
                seen[name] = role
        for hidden in ("ADCcb", "DACcb"):
            if any(name == hidden for _, name, _, _, _ in rows):
                fail("hidden check box %s exposed" % hidden)
    finally:
        app_process.terminate()
        app_process.wait(10)
        sim.stdin.write("quit\n")
        sim.stdin.close()
        sim.wait(10)
    for message in failures:
        print("FAIL: " + message)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
