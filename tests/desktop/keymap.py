"""The Russian letters on keys of the test's X server, as a Russian keyboard has them.

xdotool types a letter that no key carries by mapping it onto a spare key for that one press and
taking the mapping back at once. A program that reads its events later (a loaded machine) looks
the key up after the mapping has changed again and reads another letter or none: "Реакторный"
arrived as "Ракторный". With every letter on a key of its own before the tools start, xdotool
finds each one in the map and changes nothing while it types."""
import ctypes
import ctypes.util

LETTERS = ["a", "be", "ve", "ghe", "de", "ie", "io", "zhe", "ze", "i", "shorti", "ka", "el", "em", "en", "o",
           "pe", "er", "es", "te", "u", "ef", "ha", "tse", "che", "sha", "shcha", "hardsign", "yeru", "softsign",
           "e", "yu", "ya"]


def map_russian_letters(display):
    """Puts each Russian letter (small, and capital with Shift) on a key that carries nothing yet
    or only a multimedia key's symbol; raises when the server has too few such keys."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x.XKeysymToString.restype = ctypes.c_char_p
    x.XKeysymToString.argtypes = [ctypes.c_ulong]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"the X server {display} does not answer")
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        x.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        table = x.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        def spare(k):
            # No keysym, or only multimedia keys that no tool of ours reads.
            names = [x.XKeysymToString(table[k * per.value + j]) for j in range(per.value)]
            return all(name is None or name.startswith(b"XF86") for name in names)

        free = sorted((low.value + k for k in range(count) if spare(k)),
                      key=lambda code: any(table[(code - low.value) * per.value + j] for j in range(per.value)))
        x.XFree(table)
        if len(free) < len(LETTERS):
            raise RuntimeError(f"the X server {display} has {len(free)} spare keys, {len(LETTERS)} are needed")
        for code, letter in zip(free, LETTERS):
            pair = (ctypes.c_ulong * 2)(x.XStringToKeysym(f"Cyrillic_{letter}".encode()),
                                        x.XStringToKeysym(f"Cyrillic_{letter.upper()}".encode()))
            x.XChangeKeyboardMapping(dpy, code, 2, pair, 1)
        x.XSync(dpy, 0)
    finally:
        x.XCloseDisplay(dpy)
