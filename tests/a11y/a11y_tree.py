"""Reads the main window's accessibility tree over AT-SPI and checks it.

Every control the window shows has a Russian name that says what it is (a combo box its caption,
not the text it shows, which is its value), a role, and where it shows one, its value: the port,
the selected input mode, the readings, the points. Controls the window keeps hidden are not in the
tree. The transmitter is connected first, through the button's own accessible action, so that the
values are the device's.

Then "Помощь" with no PDF viewer (an xdg-open that finds none, first on the program's PATH): the
window must tell the operator, with the manual's path. With LUMO_A11Y_SCREENSHOT set, the screen
is saved there while it does.

    a11y_tree.py <lumo-config> <lumo-sim> <folder with the stand-in xdg-open> <the manual's path>
"""
import os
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
        # Named by its caption; the value is the text it shows, in its line edit.
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "text":
                value = text_of(child) or ""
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


def find_label(acc, part):
    if acc is None:
        return None
    if acc.getRoleName() == "label" and part in (acc.name or ""):
        return acc
    for i in range(acc.childCount):
        found = find_label(acc.getChildAtIndex(i), part)
        if found is not None:
            return found
    return None


def help_without_viewer(app, window, manual):
    item = find(window, "menu item", "Помощь")
    if item is None:
        fail("no menu item Помощь")
        return
    item.queryAction().doAction(0)
    label = wait_for(lambda: find_label(app, "Не удалось открыть файл справки"), 10)
    if label is None:
        fail("Помощь with no PDF viewer told the operator nothing")
        return
    print("Помощь with no PDF viewer: %s" % label.name.replace("\n", " / "))
    if manual not in label.name:
        fail("the message does not name the manual %s: %r" % (manual, label.name))
    shot = os.environ.get("LUMO_A11Y_SCREENSHOT")
    if shot:
        time.sleep(0.5)
        subprocess.run(["import", "-window", "root", shot], check=False)
    box = label.parent
    while box is not None and box.getRoleName() not in ("dialog", "alert", "frame"):
        box = box.parent
    ok = find(box, "push button", "OK") if box is not None else None
    if ok is not None:
        ok.queryAction().doAction(0)


def main():
    program, sim_binary, fake_bin, manual = sys.argv[1:5]
    # Read every property from the program itself, not from a cache that its change events
    # keep up to date: the test is about what the program gives.
    pyatspi.setCacheLevel(0)
    sim = subprocess.Popen([sim_binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline().strip()
    # The registry of the accessibility bus up first, so that the program finds it when it
    # registers itself at start-up.
    list(pyatspi.Registry.getDesktop(0))
    env = dict(os.environ, PATH=fake_bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    app_process = subprocess.Popen([program, "--port", line], env=env)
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
        for _, name, role, value, _ in rows:
            if role == "combo box" and name == value:
                fail("combo box named by its value %r" % value)

        help_without_viewer(app, window, manual)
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
