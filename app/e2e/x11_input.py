#!/usr/bin/env python3
"""The user's pointer and the window manager's mailbox on an X server, for
the window suite (window_test.sh), through the system's libX11 and libXtst.

  x11_input.py click X Y            a primary click at X,Y of the screen
  x11_input.py move X Y             the pointer to X,Y, nothing pressed
  x11_input.py click-here           a primary click where the pointer is,
                                    with no move before it
  x11_input.py drag X Y DX DY       a primary press at X,Y, a move by DX,DY
                                    in small steps, then the release
  x11_input.py do X0 Y0 STEP...    a user's sequence, coordinates taken from
                                    X0,Y0 (a window's origin); each STEP is
                                    one of: move X Y, glide X Y (small moves
                                    from where the pointer is), down B, up B
                                    (button B; 1 primary, 3 secondary),
                                    wheel up|down, key-down KEY, key-up KEY,
                                    key KEY (X keysym names: space, Escape,
                                    Control_L, z), type TEXT (letters, digits,
                                    commas, the dot of a file's name and ⏎
                                    for Enter, 30 ms apart), tap (a
                                    primary press and its release at once),
                                    rush GAP_MS TEXT (TEXT, capitals with
                                    Shift, one key every GAP_MS on a fixed
                                    beat, its first key sent right after the
                                    step before it)
  x11_input.py keys GAP_MS TEXT     TEXT's letters, digits, blanks and commas
                                    typed one key every GAP_MS, on a fixed
                                    beat; prints, as one JSON list, the time
                                    each press was sent (ms since the epoch,
                                    the clock of a page's Date.now())
  x11_input.py maximize WINDOW      asks the window manager to maximise the
                                    window (id in hex), as its keyboard
                                    shortcut or a pager would
  x11_input.py close WINDOW         asks the window (id in hex) to close, as
                                    a window manager's close button does
  x11_input.py listen               prints, one a line, the requests that
                                    programs send the window manager
                                    ("iconify", "state add|remove ATOM...")
                                    until it is ended

Without a window manager these requests go unanswered; listening to them
shows what the program asked for. Listening never takes the window
manager's place: it selects SubstructureNotify, which redirects nothing.
"""
import ctypes
import ctypes.util
import json
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
xtst = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XGetAtomName.restype = ctypes.c_void_p
x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
ICONIC_STATE = 3
STATE_ACTIONS = {0: 'remove', 1: 'add', 2: 'toggle'}


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]


def open_display():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('x11_input: no X display')
    return display


def atom_name(display, atom):
    if atom == 0:
        return ''
    raw = x11.XGetAtomName(display, atom)
    name = ctypes.cast(raw, ctypes.c_char_p).value.decode()
    x11.XFree(raw)
    return name


def move(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)


def button(display, pressed):
    xtst.XTestFakeButtonEvent(display, 1, 1 if pressed else 0, 0)
    x11.XFlush(display)


def click(x, y):
    display = open_display()
    move(display, x, y)
    time.sleep(0.2)
    button(display, True)
    time.sleep(0.1)
    button(display, False)


def click_here():
    display = open_display()
    button(display, True)
    time.sleep(0.1)
    button(display, False)


def drag(x, y, dx, dy):
    display = open_display()
    move(display, x, y)
    time.sleep(0.2)
    button(display, True)
    time.sleep(0.3)
    steps = 20
    for i in range(1, steps + 1):
        move(display, x + dx * i // steps, y + dy * i // steps)
        time.sleep(0.05)
    # A window move follows the pointer from where the press was, however
    # late it begins (the page asks for it once it has seen the press): the
    # pointer keeps stirring at the end for a while, last at the end point.
    for i in range(30):
        move(display, x + dx + (i % 2), y + dy)
        time.sleep(0.1)
    move(display, x + dx, y + dy)
    time.sleep(0.3)
    button(display, False)


def keycode(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if not code:
        sys.exit(f'x11_input: no key for {name!r}')
    return code


def key(display, name, pressed):
    xtst.XTestFakeKeyEvent(display, keycode(display, name), 1 if pressed else 0, 0)
    x11.XFlush(display)


def key_name(c):
    return {',': 'comma', ' ': 'space', '.': 'period', '⏎': 'Return'}.get(c, c)


def timed_keys(gap_ms, text):
    """On a fixed beat from the first key, however long a send takes."""
    display = open_display()
    codes = [keycode(display, key_name(c)) for c in text]
    sent = []
    start = time.monotonic()
    for i, code in enumerate(codes):
        wait = start + i * gap_ms / 1000 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        sent.append(time.time() * 1000)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XFlush(display)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
    print(json.dumps([round(t, 2) for t in sent]), flush=True)


def rush(display, gap_ms, text):
    """A typist who starts at once: a fixed beat from the first key."""
    shift = keycode(display, 'Shift_L')
    start = time.monotonic()
    for i, c in enumerate(text):
        wait = start + i * gap_ms / 1000 - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        code = keycode(display, key_name(c.lower()))
        if c.isupper():
            xtst.XTestFakeKeyEvent(display, shift, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        if c.isupper():
            xtst.XTestFakeKeyEvent(display, shift, 0, 0)
        x11.XFlush(display)


def sequence(x0, y0, steps):
    """Each step a little apart, as a hand gives them: the page sees each
    move, press and key on its own; a rush follows its step at once."""
    display = open_display()
    at = None
    words = list(steps)
    take = lambda: words.pop(0)
    while words:
        step = take()
        if step in ('move', 'glide'):
            x, y = x0 + int(take()), y0 + int(take())
            if step == 'glide' and at is not None:
                n = 10
                for i in range(1, n):
                    move(display, at[0] + (x - at[0]) * i // n, at[1] + (y - at[1]) * i // n)
                    time.sleep(0.03)
            move(display, x, y)
            at = (x, y)
        elif step in ('down', 'up'):
            xtst.XTestFakeButtonEvent(display, int(take()), 1 if step == 'down' else 0, 0)
            x11.XFlush(display)
        elif step == 'wheel':
            wheel = 4 if take() == 'up' else 5
            xtst.XTestFakeButtonEvent(display, wheel, 1, 0)
            xtst.XTestFakeButtonEvent(display, wheel, 0, 0)
            x11.XFlush(display)
        elif step in ('key-down', 'key-up'):
            key(display, take(), step == 'key-down')
        elif step == 'key':
            name = take()
            key(display, name, True)
            key(display, name, False)
        elif step == 'tap':
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
            x11.XFlush(display)
        elif step == 'rush':
            gap = float(take())
            rush(display, gap, take())
        elif step == 'type':
            for c in take():
                name = key_name(c)
                key(display, name, True)
                key(display, name, False)
                time.sleep(0.03)
        else:
            sys.exit(f'x11_input: unknown step {step!r}')
        if words[:1] != ['rush']:
            time.sleep(0.08)


def send_message(window, kind, values, to_root):
    """A 32-bit client message about `window`: to the root window for its
    manager, else to the window itself; `values` are atom names or numbers."""
    display = open_display()
    atom = lambda name: x11.XInternAtom(display, name, 0)
    event = Event()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = atom(kind)
    event.xclient.format = 32
    event.xclient.l[:] = [atom(v) if isinstance(v, bytes) else v for v in values]
    if to_root:
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0,
                       SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK, ctypes.byref(event))
    else:
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


def maximize(window):
    # add both, from a pager or a shortcut (source 2)
    send_message(window, b'_NET_WM_STATE',
                 [1, b'_NET_WM_STATE_MAXIMIZED_VERT', b'_NET_WM_STATE_MAXIMIZED_HORZ', 2, 0], to_root=True)


def close(window):
    send_message(window, b'WM_PROTOCOLS', [b'WM_DELETE_WINDOW', 0, 0, 0, 0], to_root=False)


def listen():
    display = open_display()
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XFlush(display)
    print('listening', flush=True)
    event = Event()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type != CLIENT_MESSAGE:
            continue
        message = event.xclient
        kind = atom_name(display, message.message_type)
        if kind == 'WM_CHANGE_STATE' and message.l[0] == ICONIC_STATE:
            print('iconify', flush=True)
        elif kind == '_NET_WM_STATE':
            atoms = [atom_name(display, a) for a in (message.l[1], message.l[2]) if a]
            print('state', STATE_ACTIONS.get(message.l[0], '?'), *atoms, flush=True)


def main(argv):
    if argv[:1] == ['click'] and len(argv) == 3:
        click(int(argv[1]), int(argv[2]))
    elif argv[:1] == ['move'] and len(argv) == 3:
        move(open_display(), int(argv[1]), int(argv[2]))
    elif argv == ['click-here']:
        click_here()
    elif argv[:1] == ['drag'] and len(argv) == 5:
        drag(*(int(a) for a in argv[1:]))
    elif argv[:1] == ['do'] and len(argv) >= 3:
        sequence(int(argv[1]), int(argv[2]), argv[3:])
    elif argv[:1] == ['keys'] and len(argv) == 3:
        timed_keys(float(argv[1]), argv[2])
    elif argv[:1] == ['maximize'] and len(argv) == 2:
        maximize(int(argv[1], 16))
    elif argv[:1] == ['close'] and len(argv) == 2:
        close(int(argv[1], 16))
    elif argv == ['listen']:
        listen()
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
