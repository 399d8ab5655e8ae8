"""What a person (or a window manager) does to the X display: pointer, keys, focus, the close box.
Input goes through xdotool (XTest), so it reaches the program exactly as real input would."""

import ctypes
import ctypes.util
import subprocess
import time


def xdotool(*args, timeout=10):
    out = subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True,
                         timeout=timeout)
    return out.stdout.strip()


def move_pointer(x, y):
    # --sync waits for the pointer to move, which it never does when it is there already.
    if pointer_position() != (x, y):
        xdotool("mousemove", "--sync", x, y)


def pointer_position():
    fields = dict(f.split(":") for f in xdotool("getmouselocation").split())
    return int(fields["x"]), int(fields["y"])


def click_at(x, y, button=1):
    # One xdotool call, so nothing of ours comes between the move and the click.
    xdotool("mousemove", "--sync", x, y, "click", button)


def key(*names):
    xdotool("key", *names)


def hotkey(*keys, hold=0.15):
    """Presses the keys in order, holds them a moment as a person does, and lets them go in reverse."""
    args = []
    for k in keys:
        args += ["keydown", k]
    xdotool(*args)
    time.sleep(hold)
    args = []
    for k in reversed(keys):
        args += ["keyup", k]
    xdotool(*args)


def focus_window(window_id):
    # No window manager under Xvfb: the keyboard goes where the input focus is set, nowhere else.
    xdotool("windowfocus", "--sync", window_id)


def find_window(name_regex, pid, timeout):
    """The id of the mapped window of process pid whose title matches; None after timeout."""
    try:
        ids = xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name", name_regex,
                      timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return int(ids.split()[0]) if ids else None


def visible_windows(pid):
    """The ids of the mapped windows of process pid."""
    try:
        return {int(w) for w in xdotool("search", "--onlyvisible", "--pid", pid).split()}
    except subprocess.CalledProcessError:  # none
        return set()


def override_redirect(window_id):
    """Whether the window is placed by its own program, as menus and other popups are."""
    out = subprocess.run(["xwininfo", "-id", str(window_id)], check=True, capture_output=True, text=True).stdout
    return "Override Redirect State: yes" in out


def window_geometry(window_id):
    """x, y, width, height of the window on the root."""
    out = subprocess.run(["xwininfo", "-id", str(window_id)], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        k, _, v = line.strip().partition(":")
        values[k] = v.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


# --- The close box: a window manager sends WM_DELETE_WINDOW; there is none under Xvfb, so we do.

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


def _xlib():
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def request_close(window_id):
    """Asks the window to close, as a window manager's close box does (WM_DELETE_WINDOW)."""
    x = _xlib()
    dpy = x.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the X display")
    try:
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = window_id
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0  # CurrentTime
        if not x.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(ev)):
            raise RuntimeError("XSendEvent failed")
        x.XSync(dpy, 0)
    finally:
        x.XCloseDisplay(dpy)


# --- Another client that holds a key: a passive grab of the key with modifiers on the root window.

_GRAB_MODE_ASYNC = 1
_LOCK_MASK = 0x2
_MOD2_MASK = 0x10  # Num Lock on Xvfb's default keymap


class HeldKey:
    """Holds Ctrl plus a key for as long as it lives, as another program's hotkey would; with
    lock_variants, also with Caps Lock and Num Lock lit."""

    def __init__(self, keysym_name, modifiers=0x4, lock_variants=True):
        self._x = x = _xlib()
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        self._dpy = x.XOpenDisplay(None)
        if not self._dpy:
            raise RuntimeError("cannot open the X display")
        keycode = x.XKeysymToKeycode(self._dpy, x.XStringToKeysym(keysym_name.encode()))
        root = x.XDefaultRootWindow(self._dpy)
        variants = [0, _LOCK_MASK, _MOD2_MASK, _LOCK_MASK | _MOD2_MASK] if lock_variants else [0]
        for v in variants:
            x.XGrabKey(self._dpy, keycode, modifiers | v, root, 0, _GRAB_MODE_ASYNC, _GRAB_MODE_ASYNC)
        x.XSync(self._dpy, 0)

    def release(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None


def lock_lit(name):
    """Whether the keyboard's Caps Lock or Num Lock indicator is lit ("Caps Lock", "Num Lock")."""
    out = subprocess.run(["xset", "q"], check=True, capture_output=True, text=True).stdout
    i = out.index(name + ":")
    return out[i + len(name) + 1:].split()[0] == "on"


def keycode_of(keysym_name):
    """The keycode that the current keyboard mapping gives the keysym first."""
    out = subprocess.run(["xmodmap", "-pke"], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        left, _, syms = line.partition("=")
        if keysym_name in syms.split():
            return int(left.split()[1])
    raise AssertionError(f"no key gives {keysym_name}")


def map_keys(mapping):
    """Changes the keyboard mapping: mapping is {keycode: keysym name}."""
    args = []
    for code, name in mapping.items():
        args += ["-e", f"keycode {code} = {name}"]
    subprocess.run(["xmodmap", *args], check=True, capture_output=True, timeout=10)


# --- What the server holds down now, whoever pressed it.

def held_down():
    """(keycodes down, buttons down) on the core keyboard and pointer, as the server has them now."""
    x = _xlib()
    x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    ul, i = ctypes.c_ulong, ctypes.c_int
    x.XQueryPointer.argtypes = [ctypes.c_void_p, ul, ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(i),
                                ctypes.POINTER(i), ctypes.POINTER(i), ctypes.POINTER(i), ctypes.POINTER(ctypes.c_uint)]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the X display")
    try:
        keymap = (ctypes.c_char * 32)()
        x.XQueryKeymap(dpy, keymap)
        keys = [8 * b + bit for b, byte in enumerate(keymap.raw) for bit in range(8) if byte & (1 << bit)]
        root, child, rx, ry, wx, wy, mask = ul(), ul(), i(), i(), i(), i(), ctypes.c_uint()
        x.XQueryPointer(dpy, x.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                        ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        buttons = [b for b in range(1, 6) if mask.value & (1 << (7 + b))]
        return keys, buttons
    finally:
        x.XCloseDisplay(dpy)
