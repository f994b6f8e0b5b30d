#!/usr/bin/env python3
"""start_bench: the desktop window's start, from the program's exec to the
first frame of the page drawn in its window, against a plain WebKitGTK window
that shows a static page (static_window, built beside the other benches),
measured the same way in the same run.

  bench/window/start_bench.py <ombrel> <static_window> [--rounds 5]

Runs itself under xvfb-run, as the window suites do. Each round starts the
program on a fresh data folder (the onboarding screen), then on an onboarded
one (the empty workspace screen), then the baseline, each with a fresh HOME,
caches and a free OMBREL_SERVER_PORT; the three alternate round after round.
The first paint is the first look at the window's pixels (straight from the
X server, every few milliseconds) that finds it drawn: shown, and holding
more than two colours (a window mapped before it has drawn anything is one
colour, or the screen's black beside its own). The medians are printed with
their ratios to the baseline and the machine's load.
"""
import ctypes
import ctypes.util
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 60
POLL_S = 0.005


def arguments(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    rounds = 5
    if '--rounds' in argv:
        rounds = int(argv[argv.index('--rounds') + 1])
    return os.path.abspath(argv[0]), os.path.abspath(argv[1]), rounds


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                ('border_width', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p),
                ('root', ctypes.c_ulong), ('class', ctypes.c_int), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int),
                ('backing_planes', ctypes.c_ulong), ('backing_pixel', ctypes.c_ulong),
                ('save_under', ctypes.c_int), ('colormap', ctypes.c_ulong),
                ('map_installed', ctypes.c_int), ('map_state', ctypes.c_int),
                ('all_event_masks', ctypes.c_long), ('your_event_mask', ctypes.c_long),
                ('do_not_propagate_mask', ctypes.c_long), ('override_redirect', ctypes.c_int),
                ('screen', ctypes.c_void_p)]


IS_VIEWABLE = 2
Z_PIXMAP = 2
XA_CARDINAL = 6


class Screen:
    """The X server's windows and pixels, read through libX11."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls is an error to ignore,
        # not the end of the bench.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x11.XSetErrorHandler(self._on_error)
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit('start_bench: no X display')
        self.root = x11.XDefaultRootWindow(self.display)
        self.pid_atom = x11.XInternAtom(self.display, b'_NET_WM_PID', 0)

    def _pid_of(self, window):
        kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x11.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                                       ctypes.byref(size), ctypes.byref(count), ctypes.byref(left),
                                       ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        self.x11.XFree(data)
        return pid

    def shown_window(self, pid):
        """The box of the shown top-level window of a process, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            window = children[i]
            attributes = XWindowAttributes()
            if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != IS_VIEWABLE or attributes.override_redirect or attributes.width < 100:
                continue
            if self._pid_of(window) == pid:
                found = (attributes.x, attributes.y, attributes.width, attributes.height)
        if children:
            self.x11.XFree(children)
        return found

    def colours(self, box):
        """How many colours a sample of the screen's pixels inside the box holds (at most 3 counted)."""
        x, y, w, h = box
        x, y = max(x, 0), max(y, 0)
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, ctypes.c_ulong(-1).value, Z_PIXMAP)
        if not image:
            return 0
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                sys.exit('start_bench: the screen must be 24 bits deep')
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            pixels = memoryview(raw).cast('I')
            seen = set()
            # Every 7th pixel of every 4th row: text is caught, the poll stays short.
            per_row = img.bytes_per_line // 4
            for row in range(0, img.height, 4):
                seen.update(pixels[row * per_row:row * per_row + img.width:7])
                if len(seen) > 2:
                    return 3
            return len(seen)
        finally:
            self.x11.XDestroyImage(image)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def time_to_first_paint(screen, command, data_dir=None, preferences=None):
    """Seconds from the exec of the command to its window's first drawn frame."""
    home = tempfile.mkdtemp(prefix='start-bench-')
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f'{home}/config', XDG_CACHE_HOME=f'{home}/cache',
               XDG_DATA_HOME=f'{home}/share', OMBREL_SERVER_PORT=str(free_port()))
    if data_dir:
        data = os.path.join(home, data_dir)
        os.makedirs(data)
        if preferences is not None:
            with open(os.path.join(data, 'preferences.json'), 'w') as out:
                json.dump(preferences, out)
        env['OMBREL_DATA_DIR'] = data
    log = open(os.path.join(home, 'err'), 'w+')
    try:
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=log)
        try:
            while time.monotonic() - started < TIMEOUT_S:
                if process.poll() is not None:
                    log.seek(0)
                    sys.exit(f'start_bench: {command[0]} ended (code {process.returncode})\n{log.read()}')
                box = screen.shown_window(process.pid)
                if box and screen.colours(box) > 2:
                    return time.monotonic() - started
                time.sleep(POLL_S)
            sys.exit(f'start_bench: {command[0]} drew nothing in {TIMEOUT_S} s')
        finally:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    finally:
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def main(argv):
    program, baseline, rounds = arguments(argv)
    if not os.environ.get('OMBREL_IN_XVFB'):
        os.environ['OMBREL_IN_XVFB'] = '1'
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1400x900x24 -noreset', sys.executable,
                               os.path.abspath(__file__), *sys.argv[1:]])
    screen = Screen()
    cases = {
        'programme, dossier neuf (accueil)': lambda: time_to_first_paint(screen, [program], 'data'),
        'programme, accueil fait (espace vide)': lambda: time_to_first_paint(
            screen, [program], 'data', {'profile': {'name': 'Bench', 'email': ''}, 'onboarding_completed': True}),
        'référence (WebKitGTK, page statique)': lambda: time_to_first_paint(screen, [baseline]),
    }
    # One start of each, not counted: the first start reads everything from disk.
    for run in cases.values():
        run()
    times = {name: [] for name in cases}
    for _ in range(rounds):
        for name, run in cases.items():
            times[name].append(run())
    medians = {name: statistics.median(values) for name, values in times.items()}
    reference = medians['référence (WebKitGTK, page statique)']
    print(f'start_bench : de l\'exec à la première image de la fenêtre, médiane de {rounds} démarrages')
    for name, values in times.items():
        runs = ' '.join(f'{v * 1000:.0f}' for v in values)
        print(f'  {name:40s} {medians[name] * 1000:7.0f} ms  ({medians[name] / reference:.2f}× la référence)  [{runs}]')
    print(f'charge : {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}')


if __name__ == '__main__':
    main(sys.argv[1:])
