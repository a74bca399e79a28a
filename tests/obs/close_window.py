#!/usr/bin/env python3
"""Closes a program's main window as a window manager's close button does:
sends WM_DELETE_WINDOW to each mapped top-level window whose title begins
with PREFIX, on the X display of DISPLAY (and XAUTHORITY). The program then
quits from its own event loop, as when a user closes it. Exit 0 when a window
was asked, 1 when none has that title, 2 when the display cannot be opened.

This is how the tests quit OBS, not with Ctrl-C: the OBS of Debian 12 closes
its window from inside its SIGINT handler, which deadlocks (on libxcb's lock)
or crashes when the signal lands while its main thread is in an X call.

    close_window.py PREFIX
"""
import ctypes
import ctypes.util
import sys


class ClientMessage(ctypes.Structure):
    # XClientMessageEvent; padded to the size of an XEvent (24 longs).
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class WindowAttributes(ctypes.Structure):
    # The start of XWindowAttributes, up to map_state, with room for the rest.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("rest", ctypes.c_long * 16)]


CLIENT_MESSAGE = 33
IS_VIEWABLE = 2


def main():
    prefix = sys.argv[1].encode()
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(WindowAttributes)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(ClientMessage)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(None)
    if not display:
        print("close_window: cannot open the display", file=sys.stderr)
        return 2
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete_window = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root_return),
                 ctypes.byref(parent_return), ctypes.byref(children), ctypes.byref(count))
    asked = 0
    for i in range(count.value):
        window = children[i]
        name = ctypes.c_char_p()
        if not x.XFetchName(display, window, ctypes.byref(name)) or not name.value:
            continue
        title = name.value
        x.XFree(name)
        attributes = WindowAttributes()
        x.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        if not title.startswith(prefix) or attributes.map_state != IS_VIEWABLE:
            continue
        event = ClientMessage(type=CLIENT_MESSAGE, window=window, message_type=protocols, format=32)
        event.data[0], event.data[1] = delete_window, 0  # CurrentTime
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        asked += 1
    if children:
        x.XFree(children)
    x.XSync(display, 0)
    x.XCloseDisplay(display)
    return 0 if asked else 1


if __name__ == "__main__":
    sys.exit(main())
