#!/usr/bin/env python3
"""A FUSE folder whose calls never come back until told to: the names in it hang in the kernel as
on a share whose server stopped answering, while its root still answers for itself (for its
attributes, its listing and its free space). Speaks the FUSE protocol on /dev/fuse itself, so it
needs nothing but root (CAP_SYS_ADMIN).

Usage: frozen_fuse.py [--items NAMES] [--frozen-root] [--until-end] MOUNTPOINT

The root holds the names in NAMES, a comma-separated list where a folder's name ends in "/"
("inside/" unless given). Every lookup is held; once let go, those names are found and every
other is missing. With --frozen-root every call is held, the root's own too. Prints "ready" once
mounted (or "unavailable: WHY" and exits) and "held N" for each call it holds. It lets them all
through (and every later one) when a line arrives or its input closes; with --until-end never:
they fail once it ends, as on a share whose server went away.

It mounts in the mount namespace it runs in, talks on standard input and output, and unmounts
before it ends, on SIGTERM too."""
import ctypes
import os
import select
import signal
import struct
import sys

MS_NOSUID = 0x2
MS_NODEV = 0x4
MNT_DETACH = 0x2

LOOKUP, FORGET, GETATTR, STATFS, INIT, OPENDIR, READDIR, RELEASEDIR = 1, 2, 3, 17, 26, 27, 28, 29
ACCESS, INTERRUPT, DESTROY, BATCH_FORGET = 34, 36, 38, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)

IN_HEADER = struct.Struct("=IIQQIIIHH")
OUT_HEADER = struct.Struct("=IiQ")
ROOT = 1
FOLDER, FILE = 0o40755, 0o100644


def attr(node, mode):
    # ino, size, blocks, atime, mtime, ctime, their nanoseconds, mode, nlink, uid, gid, rdev,
    # blksize, flags
    return struct.pack("=QQQQQQIIIIIIIIII", node, 0, 0, 0, 0, 0, 0, 0, 0, mode, 2 if mode == FOLDER else 1, 0, 0, 0,
                       4096, 0)


def dirent(node, offset, name, mode):
    entry = struct.pack("=QQII", node, offset, len(name), mode >> 12) + name
    return entry + b"\0" * (-len(entry) % 8)


class Fuse:
    def __init__(self, mountpoint, talk_in, talk_out, items, frozen_root):
        self.mountpoint = mountpoint
        self.talk_in = talk_in
        self.talk_out = talk_out
        # name: (node, mode), the root's nodes after its own
        self.items = {name.rstrip("/").encode(): (ROOT + 1 + index, FOLDER if name.endswith("/") else FILE)
                      for index, name in enumerate(items)}
        self.modes = {node: mode for node, mode in self.items.values()}
        self.modes[ROOT] = FOLDER
        self.frozen_root = frozen_root
        self.held = []
        self.letting_go = False
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.device = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        options = "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other" % self.device
        if self.libc.mount(b"korvel-frozen", mountpoint.encode(), b"fuse.frozen", MS_NOSUID | MS_NODEV,
                           options.encode()) != 0:
            raise OSError(ctypes.get_errno(), "mount: " + os.strerror(ctypes.get_errno()))

    def say(self, line):
        os.write(self.talk_out, (line + "\n").encode())

    def reply(self, unique, error=0, body=b""):
        try:
            os.write(self.device, OUT_HEADER.pack(OUT_HEADER.size + len(body), -error, unique) + body)
        except OSError:
            pass  # The caller was interrupted and the kernel forgot the request.

    def let_go(self):
        self.letting_go = True
        for request in self.held:
            self.answer(*request)
        self.held = []

    def serve_one(self):
        data = os.read(self.device, 1 << 17)
        _, opcode, unique, node, _, _, _, _, _ = IN_HEADER.unpack_from(data)
        body = data[IN_HEADER.size:]
        if opcode in NO_REPLY:
            return True
        if opcode == INIT:
            major, minor = struct.unpack_from("=II", body)
            self.reply(unique, body=struct.pack("=IIIIHHIIHHI7I", 7, min(minor, 31), 0, 0, 16, 12, 4096, 1, 1, 0, 0,
                                                *([0] * 7)))
            self.say("ready")
        elif opcode == DESTROY:
            self.reply(unique)
            return False
        elif self.letting_go or (opcode != LOOKUP and not self.frozen_root):
            self.answer(opcode, unique, node, body)
        else:
            self.held.append((opcode, unique, node, body))
            self.say("held %d" % len(self.held))
        return True

    def answer(self, opcode, unique, node, body):
        if opcode == LOOKUP:
            found = self.items.get(body.split(b"\0", 1)[0]) if node == ROOT else None
            if found:
                self.reply(unique, body=struct.pack("=QQQQII", found[0], 0, 0, 0, 0, 0) + attr(*found))
            else:
                self.reply(unique, error=2)  # ENOENT
        elif opcode == GETATTR:
            self.reply(unique, body=struct.pack("=QII", 0, 0, 0) + attr(node, self.modes.get(node, FOLDER)))
        elif opcode == OPENDIR:
            self.reply(unique, body=struct.pack("=QII", 0, 0, 0))
        elif opcode == READDIR:
            self.reply(unique, body=self.listing(node, struct.unpack_from("=QQI", body)[1:]))
        elif opcode in (RELEASEDIR, ACCESS):
            self.reply(unique)  # Anyone may come in.
        elif opcode == STATFS:
            self.reply(unique, body=struct.pack("=QQQQQIIII6I", 0, 0, 0, 0, 0, 4096, 255, 4096, 0, *([0] * 6)))
        else:
            self.reply(unique, error=38)  # ENOSYS

    # The root's names from `offset` on, as many as fit in `size`; the other folders hold none.
    def listing(self, node, offset_and_size):
        offset, size = offset_and_size
        names = [(b".", node, FOLDER), (b"..", ROOT, FOLDER)]
        if node == ROOT:
            names += [(name, item, mode) for name, (item, mode) in self.items.items()]
        out = b""
        for index, (name, item, mode) in enumerate(names[offset:], start=offset + 1):
            entry = dirent(item, index, name, mode)
            if len(out) + len(entry) > size:
                break
            out += entry
        return out

    def unmount(self):
        self.libc.umount2(self.mountpoint.encode(), MNT_DETACH)
        os.close(self.device)


def main():
    arguments = sys.argv[1:]
    items, frozen_root, until_end = ["inside/"], False, False
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--items":
            items = arguments.pop(0).split(",")
        elif option == "--frozen-root":
            frozen_root = True
        elif option == "--until-end":
            until_end = True
        else:
            sys.exit("unknown option " + option)
    mountpoint, = arguments
    talk_in, talk_out = 0, 1
    try:
        fuse = Fuse(mountpoint, talk_in, talk_out, items, frozen_root)
    except OSError as failure:
        os.write(talk_out, ("unavailable: %s\n" % failure).encode())
        sys.exit(0)

    # SIGTERM wakes the loop through this pipe.
    wake_read, wake_write = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(wake_write)
    ending = []
    signal.signal(signal.SIGTERM, lambda *_: ending.append(True))

    while not ending:
        listening = not fuse.letting_go and not until_end
        watched = [fuse.device, wake_read] + ([talk_in] if listening else [])
        readable, _, _ = select.select(watched, [], [])
        if listening and talk_in in readable:
            os.read(talk_in, 4096)
            fuse.let_go()
        if fuse.device in readable:
            try:
                if not fuse.serve_one():
                    break
            except OSError:
                break
    if not until_end:
        fuse.let_go()
    fuse.unmount()


main()
