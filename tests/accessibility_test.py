# SPDX-License-Identifier: GPL-3.0-or-later
"""The program as a screen reader sees it, through the AT-SPI accessibility bus.

    accessibility_test.py tree  <rastliny executable> <catalogue folder>
    accessibility_test.py boxes <rastliny executable> <catalogue folder>

Run on an X server and under a session bus of its own (accessibility_test.sh starts both).
It starts the real program, drives it with xdotool as a person would, and reads what the
accessibility bus offers:

  tree   each window as it is opened: role, name and states of every control, checked
         against one table (CONTROLS), with nothing else in the window's client area;
  boxes  the error box, the photo notice, the save message and the closing dialog: each an
         alert or a dialog whose title and whole text are there to be read, with the
         keyboard focus on its button.

Exit status 0 passes, 1 fails, 77 skips (only where the accessibility bus cannot start).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# Deadlines are limits for a slow, busy machine, never expectations: each is the ordinary
# build's, times the build's time factor (tests/CMakeLists.txt sets RASTLINY_TIME_FACTOR,
# larger in the sanitizer build).
try:
    TIME_FACTOR = max(1, int(os.environ.get("RASTLINY_TIME_FACTOR", "1")))
except ValueError:
    TIME_FACTOR = 1


def limit(seconds):
    return seconds * TIME_FACTOR

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


class Failure(Exception):
    pass


pyatspi = None  # imported once the accessibility bus is known (check_accessibility_bus)

# --- What the screen reader must find ------------------------------------------------------
# Each window's client area, child by child in the order the window holds them:
# (role, name, states it must have, states it must not have). Every control listed is also
# showing. "{picture}" stands for the picture's name at that moment, "{edit}" for the state
# of the edit command ("enabled" or not).
READ_ONLY_FIELD = ({"read only", "focusable"}, set())
FIELD = ({"editable", "enabled", "focusable"}, {"read only"})
BUTTON = ({"enabled", "focusable"}, set())
MAIN_FIELDS = [
    "Názov v latinskom jazyku",
    "Názov v slovenskom jazyku",
    "Čeľaď (lat.)",
    "Čeľaď (slov.)",
    "Farba kvetu",
]
DESCRIPTION = "Charakteristika rastliny"


def labelled_fields(fields, memo_states):
    rows = []
    for name in fields:
        rows += [("label", name, set(), set()), ("text", name) + memo_states]
    rows += [("label", DESCRIPTION, set(), set()),
             ("text", DESCRIPTION, memo_states[0] | {"multi line"}, memo_states[1])]
    return rows


CONTROLS = {
    ("frame", "Databáza rastlín"): [("list", "Rastliny", {"focusable", "enabled"}, set())]
    + labelled_fields(MAIN_FIELDS, READ_ONLY_FIELD)
    + [
        ("push button", "Nový záznam") + BUTTON,
        ("push button", "Upraviť záznam", {"focusable", "{edit}"}, set()),
        ("image", "{picture}", set(), {"focusable"}),
    ],
    ("dialog", "Nový záznam"): labelled_fields(MAIN_FIELDS, FIELD)
    + [("push button", "Vložiť záznam") + BUTTON, ("push button", "Zrušiť") + BUTTON],
    ("dialog", "Úprava záznamu"): labelled_fields(MAIN_FIELDS, FIELD)
    + [("push button", "Uložiť zmeny") + BUTTON, ("push button", "Zrušiť") + BUTTON],
    ("dialog", "Ukončenie programu"): [
        ("label", "Majú sa zmeny vykonané v databáze uložiť?", set(), set()),
        ("push button", "Áno") + BUTTON,
        ("push button", "Nie") + BUTTON,
        ("push button", "Zrušiť") + BUTTON,
    ],
}

# The main window's menu: (item, its submenu's items); "Upraviť záznam" follows {edit}.
MENU = [
    ("Program", ["Uložiť zmeny", "Minimalizovať", "Zavrieť"]),
    ("Úpravy", ["Vložiť", "Upraviť záznam", "Zoradiť"]),
]
SUBMENU_OF_VLOZIT = ["Nový záznam"]

# Where a window holds the keyboard focus right after it opens.
FOCUS_ON_OPEN = {
    "Databáza rastlín": ("push button", "Nový záznam"),
    "Nový záznam": ("text", "Názov v latinskom jazyku"),
    "Úprava záznamu": ("text", "Názov v latinskom jazyku"),
    "Ukončenie programu": ("push button", "Áno"),
}

# Texts no control may be announced by: the hidden controls' captions.
HIDDEN_CAPTIONS = {"Ulož", "Utrieď"}


# --- Reading the accessible tree -----------------------------------------------------------
def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def children(acc):
    result = []
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            result.append(child)
    return result


def walk(acc):
    yield acc
    for child in children(acc):
        yield from walk(child)


def describe(acc):
    return f"{acc.getRoleName()} '{acc.name}' [{', '.join(sorted(states(acc)))}]"


def wait_for(what, probe, seconds=15):
    deadline = time.monotonic() + limit(seconds)
    while True:
        pyatspi.clearCache()
        try:
            found = probe()
        except Exception:  # the tree changes under the probe: ask again
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.2)


class Program:
    """The running program, its accessible application and the X input it gets."""

    def __init__(self, executable, folder, log):
        self.title = os.path.basename(executable).split(".")[0]
        self.title = self.title[:1] + self.title[1:].lower()
        self.process = subprocess.Popen([executable], cwd=folder, stdout=log, stderr=log)
        self.app = wait_for("the program on the accessibility bus", self.find_app, 30)

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def window(self, role, name):
        """The showing top-level window of that role and name, once it is there."""

        def probe():
            for w in children(self.app):
                if w.getRoleName() == role and w.name == name and "showing" in states(w):
                    return w
            return None

        return wait_for(f"the {role} '{name}'", probe)

    def gone(self, role, name):
        def probe():
            return all(not (w.getRoleName() == role and w.name == name and "showing" in states(w))
                       for w in children(self.app))

        wait_for(f"the {role} '{name}' to close", probe)

    def click(self, acc):
        """A left click at the middle of a control, where the screen shows it, once it is on
        show with a place on the screen. The callers wait for what the click does."""

        def placed():
            if not {"showing", "visible"} <= states(acc):
                return None
            ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return ext if ext.width > 0 and ext.height > 0 else None

        try:
            ext = wait_for(f"{acc.name!r} on the screen", placed)
        except Failure:
            raise Failure(f"{describe(acc)} has no place on the screen") from None
        x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True,
                       timeout=limit(10))

    def key(self, *keys):
        """Keys to the window with the keyboard; the callers wait for what they do."""
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True, timeout=limit(10))

    def menu(self, main, *path):
        """Opens the main window's menu along the captions in path and clicks the last."""
        holder = menubar(main)
        for caption in path:
            item = wait_for(f"the menu item '{caption}'",
                            lambda: next((i for i in walk(holder) if i.getRoleName() == "menu item"
                                          and i.name == caption and "showing" in states(i)), None))
            self.click(item)
            holder = item

    def end(self, seconds=15):
        try:
            return self.process.wait(timeout=limit(seconds))
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def menubar(window):
    bar = next((c for c in children(window) if c.getRoleName() == "menu bar"), None)
    if bar is None:
        raise Failure(f"{describe(window)} has no menu bar")
    return bar


def client_area(window):
    area = [c for c in children(window) if c.getRoleName() == "filler"]
    if len(area) != 1:
        raise Failure(f"{describe(window)}: {len(area)} client areas, not one")
    return area[0]


# --- The checks ----------------------------------------------------------------------------
def check_window(window, **values):
    """Role, name and states of every control of the window against CONTROLS."""
    expected = CONTROLS[(window.getRoleName(), window.name)]
    shown = children(client_area(window))
    problems = []
    for i in range(max(len(expected), len(shown))):
        if i >= len(expected):
            problems.append(f"  unexpected control {describe(shown[i])}")
            continue
        role, name, wanted, unwanted = expected[i]
        name = name.format(**values)
        wanted = {s.format(**values) for s in wanted | {"showing", "visible"}} - {""}
        if i >= len(shown):
            problems.append(f"  missing: {role} '{name}'")
            continue
        acc = shown[i]
        have = states(acc)
        if acc.getRoleName() != role or acc.name != name:
            problems.append(f"  control {i}: {describe(acc)}, not {role} '{name}'")
        if not wanted <= have:
            problems.append(f"  {describe(acc)} lacks {', '.join(sorted(wanted - have))}")
        unwanted = set(unwanted)
        if "{edit}" in expected[i][2] and values.get("edit") != "enabled":
            unwanted.add("enabled")
        if have & unwanted:
            problems.append(f"  {describe(acc)} is {', '.join(sorted(have & unwanted))}")
    for acc in walk(window):
        if acc.name in HIDDEN_CAPTIONS or "&" in acc.name:
            problems.append(f"  {describe(acc)} is announced")
    if problems:
        raise Failure(f"{describe(window)}:\n" + "\n".join(problems))


def check_menu(window, edit):
    bar = menubar(window)
    items = [c for c in children(bar) if c.getRoleName() == "menu item"]
    problems = []
    if [i.name for i in items] != [caption for caption, _ in MENU]:
        problems.append(f"  the menu bar holds {[i.name for i in items]}")
    for item, (_, captions) in zip(items, MENU):
        popup = [c for c in children(item) if c.getRoleName() == "popup menu"]
        entries = [c for p in popup for c in children(p) if c.getRoleName() == "menu item"]
        if [e.name for e in entries] != captions:
            problems.append(f"  '{item.name}' holds {[e.name for e in entries]}")
        for entry in entries:
            enabled = "enabled" in states(entry)
            should = edit == "enabled" if entry.name == "Upraviť záznam" else True
            if enabled != should:
                problems.append(f"  {describe(entry)} should {'' if should else 'not '}be enabled")
            if entry.name == "Vložiť":
                sub = [c for p in children(entry) for c in children(p)
                       if c.getRoleName() == "menu item"]
                if [s.name for s in sub] != SUBMENU_OF_VLOZIT:
                    problems.append(f"  'Vložiť' holds {[s.name for s in sub]}")
    if problems:
        raise Failure("the menu:\n" + "\n".join(problems))


def focused(window):
    return next((a for a in walk(window) if "focused" in states(a) and a.childCount == 0), None)


def check_focus(window, role, name):
    def probe():
        acc = focused(window)
        return acc if acc is not None and acc.getRoleName() == role and acc.name == name else None

    try:
        wait_for(f"the focus on {role} '{name}'", probe, 10)
    except Failure:
        acc = focused(window)
        raise Failure(f"{describe(window)}: the focus is on "
                      f"{describe(acc) if acc else 'nothing'}, not on {role} '{name}'")


def check_opened(program, role, name, **values):
    window = program.window(role, name)
    check_focus(window, *FOCUS_ON_OPEN[name])
    check_window(window, **values)
    print(f"ok: {role} '{name}'")
    return window


def field_text(window, name):
    acc = next(a for a in children(client_area(window))
               if a.getRoleName() == "text" and a.name == name)
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def check_box(program, text, role="alert"):
    """An alert captioned with the program's title, with the whole text as one label to be
    read and the focus on its only button, "OK"; Enter closes it."""
    box = program.window(role, program.title)
    # What is read out: the labels on show (the box keeps a hidden one for an icon).
    labels = [a.name for a in walk(box) if a.getRoleName() == "label" and "showing" in states(a)]
    if labels != [text]:
        raise Failure(f"{describe(box)} reads {labels}, not ['{text}']")
    buttons = [a for a in walk(box) if a.getRoleName() == "push button"]
    if [b.name for b in buttons] != ["OK"]:
        raise Failure(f"{describe(box)} has the buttons {[b.name for b in buttons]}")
    check_focus(box, "push button", "OK")
    print(f"ok: {role} '{box.name}': {text}")
    program.key("Return")
    program.gone(role, program.title)


def list_entry(main, name):
    entries = children(children(client_area(main))[0])
    entry = next((e for e in entries if e.name == name), None)
    if entry is None or "showing" not in states(entry):
        raise Failure(f"the list shows no entry '{name}'")
    return entry


def picture(main):
    return next(a for a in children(client_area(main)) if a.getRoleName() == "image")


def run_tree(program, folder):
    main = check_opened(program, "frame", "Databáza rastlín", picture="", edit="")
    check_menu(main, edit="")

    # A plant with a photo: the picture is named after it, the edit commands come on.
    names = [e.name for e in children(children(client_area(main))[0])]
    with_photo = next(n for n in names if os.path.exists(os.path.join(folder, "Fotky", n + ".jpg")))
    program.click(list_entry(main, with_photo))
    wait_for("the picture's name", lambda: picture(main).name == f"{with_photo}, fotografia")
    check_window(main, picture=f"{with_photo}, fotografia", edit="enabled")
    check_menu(main, edit="enabled")
    if field_text(main, "Názov v slovenskom jazyku") != with_photo:
        raise Failure("the selected plant's Slovak name is not in its field")
    print(f"ok: frame 'Databáza rastlín' with '{with_photo}' selected")

    program.click(next(a for a in children(client_area(main)) if a.name == "Nový záznam"))
    dialog = check_opened(program, "dialog", "Nový záznam")
    program.click(next(a for a in children(client_area(dialog)) if a.name == "Zrušiť"))
    program.gone("dialog", "Nový záznam")

    program.click(next(a for a in children(client_area(main)) if a.name == "Upraviť záznam"))
    dialog = check_opened(program, "dialog", "Úprava záznamu")
    if field_text(dialog, "Názov v slovenskom jazyku") != with_photo:
        raise Failure("the edit dialog does not hold the selected plant")
    program.click(next(a for a in children(client_area(dialog)) if a.name == "Zrušiť"))
    program.gone("dialog", "Úprava záznamu")

    program.menu(main, "Program", "Zavrieť")
    closing = check_opened(program, "dialog", "Ukončenie programu")
    program.click(next(a for a in children(client_area(closing)) if a.name == "Nie"))
    if program.end() != 0:
        raise Failure("the program ended with a failure")


def run_boxes(program, folder):
    # No data file: the error box comes before the main window.
    check_box(program, "File not found.")
    main = program.window("frame", "Databáza rastlín")

    # A record without a photo: the notice, then the background.
    program.click(next(a for a in children(client_area(main)) if a.name == "Nový záznam"))
    dialog = program.window("dialog", "Nový záznam")
    program.click(next(a for a in children(client_area(dialog)) if a.name == "Vložiť záznam"))
    program.gone("dialog", "Nový záznam")
    wait_for("the picture's name 'pozadie'", lambda: picture(main).name == "pozadie")
    program.click(list_entry(main, ""))
    check_box(program, "Tento záznam nemá priradenú fotografiu")
    wait_for("the picture's name 'pozadie'", lambda: picture(main).name == "pozadie")

    program.menu(main, "Program", "Uložiť zmeny")
    check_box(program, "Zmeny boli úspešne uložené.")

    # The closing dialog reads its question with its title; Enter answers "Áno".
    program.menu(main, "Program", "Zavrieť")
    closing = program.window("dialog", "Ukončenie programu")
    question = "Majú sa zmeny vykonané v databáze uložiť?"
    if closing.description != question:
        raise Failure(f"{describe(closing)} is described as '{closing.description}', "
                      f"not '{question}'")
    check_focus(closing, "push button", "Áno")
    print(f"ok: dialog 'Ukončenie programu': {question}")
    program.key("Return")
    check_box(program, "Zmeny boli úspešne uložené.")
    if program.end() != 0:
        raise Failure("the program ended with a failure")


# --- The accessibility bus ------------------------------------------------------------
def check_accessibility_bus():
    """Skips the test when the session bus cannot start the accessibility bus; otherwise
    connects to it."""
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip("the accessibility bus cannot start: no session bus")
    result = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=limit(30))
    if result.returncode != 0 or 'string "' not in result.stdout:
        skip(f"the accessibility bus cannot start: {result.stderr.strip() or result.stdout}")
    global pyatspi
    try:
        import pyatspi as module
    except ImportError as error:
        skip(f"the accessibility bus cannot start: no pyatspi ({error})")
    pyatspi = module


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("tree", "boxes"):
        print(__doc__)
        return 2
    mode, executable, catalogue = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
    check_accessibility_bus()
    work = tempfile.mkdtemp(prefix=f"rastliny-a11y-{mode}-")
    log = open(os.path.join(work, "program.log"), "w")
    program = None
    passed = False
    try:
        if not os.environ.get("DISPLAY"):
            raise Failure("no X server: run accessibility_test.sh")
        os.environ.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("QT_SCALE_FACTOR", "WAYLAND_DISPLAY"):
            os.environ.pop(name, None)
        folder = os.path.join(work, "catalogue")
        os.mkdir(folder)
        if mode == "tree":
            shutil.copy(os.path.join(catalogue, "Zoznam"), folder)
            shutil.copytree(os.path.join(catalogue, "Fotky"), os.path.join(folder, "Fotky"))
        shutil.copy(os.path.join(catalogue, "pozadie.jpg"), folder)
        program = Program(executable, folder, log)
        (run_tree if mode == "tree" else run_boxes)(program, folder)
        passed = True
        print("PASS")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if program is not None:
            program.stop()
        log.close()
        if passed:
            shutil.rmtree(work, ignore_errors=True)
        else:
            with open(os.path.join(work, "program.log")) as f:
                for line in f:
                    print(f"  program: {line.rstrip()}")
            print(f"kept for inspection: {work}")


if __name__ == "__main__":
    sys.exit(main())
