#!/usr/bin/env python3
"""Holds every open (or read) of one file until told to let them go: a regular file whose system
call blocks, as on a hung network mount, without FUSE. A folder's opens (and reads of its names)
are held too, as a listing of a frozen share is. Needs CAP_SYS_ADMIN.

Usage: fanotify_gate.py PATH... [open|read]. Prints "ready" once the files are watched (or
"unavailable: WHY" and exits), "held N" for each call it holds, and lets them all through (and
every later one) when a line arrives on standard input or standard input closes."""
import ctypes
import os
import select
import struct
import sys

FAN_CLOEXEC = 0x01
FAN_CLASS_CONTENT = 0x04
FAN_MARK_ADD = 0x01
FAN_OPEN_PERM = 0x00010000
FAN_ACCESS_PERM = 0x00020000
FAN_ONDIR = 0x40000000
FAN_ALLOW = 0x01
AT_FDCWD = -100
METADATA = struct.Struct("=IBBHQii")


def main():
    paths = sys.argv[1:]
    kind = paths.pop() if paths[-1] in ("open", "read") else "open"
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
    fan = libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDONLY)
    if fan < 0:
        print("unavailable: " + os.strerror(ctypes.get_errno()), flush=True)
        return
    for path in paths:
        mask = FAN_ACCESS_PERM if kind == "read" else FAN_OPEN_PERM
        if os.path.isdir(path):
            mask |= FAN_ONDIR
        if libc.fanotify_mark(fan, FAN_MARK_ADD, mask, AT_FDCWD, path.encode()) != 0:
            print("unavailable: " + os.strerror(ctypes.get_errno()), flush=True)
            return
    print("ready", flush=True)
    held = []
    letting_go = False
    while True:
        # Once letting go, standard input (perhaps at its end, and so always readable) is done with.
        readable, _, _ = select.select([fan] if letting_go else [fan, sys.stdin], [], [])
        if sys.stdin in readable:
            sys.stdin.readline()
            letting_go = True
            for fd in held:
                os.write(fan, struct.pack("=iI", fd, FAN_ALLOW))
                os.close(fd)
            held = []
        if fan in readable:
            data = os.read(fan, 4096)
            offset = 0
            while offset + METADATA.size <= len(data):
                length, _, _, _, _, fd, _ = METADATA.unpack_from(data, offset)
                offset += length
                if letting_go:
                    os.write(fan, struct.pack("=iI", fd, FAN_ALLOW))
                    os.close(fd)
                else:
                    held.append(fd)
                    print("held %d" % len(held), flush=True)


main()
