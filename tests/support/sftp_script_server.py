#!/usr/bin/python3
"""A scripted SFTP server for the client's tests: sshd starts it as the "sftp" subsystem, and it
speaks SFTP version 3 on stdin and stdout by passing every packet to OpenSSH's sftp-server and
its answers back, changed by the faults named on the command line.

    sftp_script_server.py LOG FAULT[,FAULT...]

LOG gets one line per request ("LSTAT /path", "READ", ...), and "REVERSED n" each time n held
answers go out in reverse order. Faults:
    plain          pass everything on unchanged
    dots           add ".", "..", "", "a/b" and "x<NUL>y" to every READDIR answer
    no-permissions leave the permissions out of every attribute set
    empty-message  send every failed STATUS with an empty message
    reverse        hold the answers and send them in reverse order
    short-reads    answer every READ with at most half the bytes asked for
    oversized      answer the first READDIR with a packet whose length field says 15 MiB
    silent         stop answering once the session has started (after the first REALPATH)
    handles2       announce at most two open handles
    no-posix-rename leave "posix-rename@openssh.com" out of the extensions VERSION announces
    long-name      give the first name of the first READDIR answer a length of 0xfffffff0
    name-count     count a million more names in the first READDIR answer than it holds
    all-flags      set every flag bit of each attribute set of READDIR answers, fields unchanged
    stray-id       answer the first READDIR under an id that was never asked
    endless        answer every READDIR that reached the end with 15000 more names instead
"""

import os
import select
import struct
import subprocess
import sys
import time

NAMES = {1: "INIT", 3: "OPEN", 4: "CLOSE", 5: "READ", 6: "WRITE", 7: "LSTAT", 8: "FSTAT", 9: "SETSTAT",
         10: "FSETSTAT", 11: "OPENDIR", 12: "READDIR", 13: "REMOVE", 14: "MKDIR", 15: "RMDIR",
         16: "REALPATH", 17: "STAT", 18: "RENAME", 19: "READLINK", 20: "SYMLINK", 200: "EXTENDED"}
PATH_REQUESTS = {3, 7, 9, 11, 13, 14, 15, 16, 17, 18, 19}
STATUS, HANDLE, DATA, NAME, ATTRS, EXTENDED_REPLY = 101, 102, 103, 104, 105, 201


def u32(data, at):
    return struct.unpack_from(">I", data, at)[0], at + 4


def string(data, at):
    length, at = u32(data, at)
    return data[at:at + length], at + length


def put_string(value):
    return struct.pack(">I", len(value)) + value


def frame(body):
    return struct.pack(">I", len(body)) + body


def attributes(data, at, strip_permissions):
    """The attribute set at `at`, rebuilt (without permissions when asked), and where it ends."""
    flags, at = u32(data, at)
    out = b""
    if flags & 0x1:
        out += data[at:at + 8]
        at += 8
    if flags & 0x2:
        out += data[at:at + 8]
        at += 8
    if flags & 0x4:
        if not strip_permissions:
            out += data[at:at + 4]
        at += 4
    if flags & 0x8:
        out += data[at:at + 8]
        at += 8
    if flags & 0x80000000:
        start = at
        count, at = u32(data, at)
        for _ in range(count):
            _, at = string(data, at)
            _, at = string(data, at)
        out += data[start:at]
    if strip_permissions:
        flags &= ~0x4
    return struct.pack(">I", flags) + out, at


class Script:
    def __init__(self, log, faults):
        self.log = open(log, "a", buffering=1)
        self.faults = set(faults)
        self.asked = {}  # id -> (type, length asked for a READ)
        self.held = []
        self.readdirs = 0
        self.started = False

    def request(self, body):
        kind = body[0]
        line = NAMES.get(kind, str(kind))
        if kind != 1:
            ident, at = u32(body, 1)
            length = 0
            if kind in PATH_REQUESTS:
                path, _ = string(body, at)
                line += " " + path.decode("utf-8", "replace")
            if kind == 5:
                _, at = string(body, at)
                length = struct.unpack_from(">I", body, at + 8)[0]
            if kind == 200:
                name, _ = string(body, at)
                line += " " + name.decode("utf-8", "replace")
                kind = (200, name)
            self.asked[ident] = (kind, length)
        self.log.write(line + "\n")
        return body

    def answer(self, body):
        """The framed packets to send for one answer of the server."""
        kind = body[0]
        if kind == 2:  # VERSION
            if "no-posix-rename" in self.faults:
                at = 5
                pairs = b""
                while at < len(body):
                    name, at = string(body, at)
                    data, at = string(body, at)
                    if name != b"posix-rename@openssh.com":
                        pairs += put_string(name) + put_string(data)
                body = body[:5] + pairs
            return [frame(body)]
        if "silent" in self.faults and self.started:
            return []
        ident, at = u32(body, 1)
        asked, length = self.asked.pop(ident, (None, 0))
        self.started = self.started or asked == 16
        head = body[:5]
        if kind == STATUS and "empty-message" in self.faults:
            code, _ = u32(body, at)
            if code > 1:
                body = head + struct.pack(">I", code) + put_string(b"") + put_string(b"")
        if kind == DATA and "short-reads" in self.faults:
            data, _ = string(body, at)
            body = head + put_string(data[:max(1, len(data) // 2)])
        if kind == ATTRS and "no-permissions" in self.faults:
            rebuilt, _ = attributes(body, at, True)
            body = head + rebuilt
        if kind == EXTENDED_REPLY and asked == (200, b"limits@openssh.com") and "handles2" in self.faults:
            body = body[:at + 24] + struct.pack(">Q", 2)
        if kind == STATUS and asked == 12 and "endless" in self.faults:
            names = [put_string(b"x") + put_string(b"x") + struct.pack(">I", 0)] * 15000
            return [frame(bytes([NAME]) + body[1:5] + struct.pack(">I", len(names)) + b"".join(names))]
        if kind == NAME and asked == 12:
            self.readdirs += 1
            first = self.readdirs == 1
            if "oversized" in self.faults and first:
                return [struct.pack(">I", 15 << 20) + body[:64]]  # The rest never comes.
            if "stray-id" in self.faults and first:
                head = bytes([NAME]) + struct.pack(">I", (ident + 0x10000) & 0xffffffff)
            count, at = u32(body, at)
            names = []
            for _ in range(count):
                start = at
                _, at = string(body, at)
                _, at = string(body, at)
                name_end = at
                rebuilt, at = attributes(body, at, "no-permissions" in self.faults)
                if "all-flags" in self.faults:
                    rebuilt = struct.pack(">I", 0xffffffff) + rebuilt[4:]
                names.append(body[start:name_end] + rebuilt)
            if "dots" in self.faults:
                for extra in (b".", b"..", b"", b"a/b", b"x\0y"):
                    names.append(put_string(extra) + put_string(extra) + struct.pack(">I", 0))
            if "long-name" in self.faults and first and names:
                names[0] = struct.pack(">I", 0xfffffff0) + names[0][4:]
            counted = len(names) + (1000000 if "name-count" in self.faults and first else 0)
            body = head + struct.pack(">I", counted) + b"".join(names)
        return [frame(body)]


def main():
    script = Script(sys.argv[1], sys.argv[2].split(","))
    server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    client_in, client_out = sys.stdin.fileno(), sys.stdout.fileno()
    server_in, server_out = server.stdin.fileno(), server.stdout.fileno()
    from_client, from_server = b"", b""

    def packets(buffer):
        out = []
        while len(buffer) >= 4:
            length = struct.unpack_from(">I", buffer)[0]
            if len(buffer) < 4 + length:
                break
            out.append(buffer[4:4 + length])
            buffer = buffer[4 + length:]
        return out, buffer

    def write_all(fd, data):
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]

    def release():
        if len(script.held) > 1:
            script.log.write("REVERSED %d\n" % len(script.held))
        for held in reversed(script.held):
            write_all(client_out, held)
        script.held = []

    while True:
        timeout = 0.02 if script.held else None
        ready, _, _ = select.select([client_in, server_out], [], [], timeout)
        if not ready and script.held:
            release()
            continue
        if client_in in ready:
            data = os.read(client_in, 65536)
            if not data:
                break
            from_client += data
            bodies, from_client = packets(from_client)
            for body in bodies:
                write_all(server_in, frame(script.request(body)))
        if server_out in ready:
            data = os.read(server_out, 65536)
            if not data:
                break
            from_server += data
            bodies, from_server = packets(from_server)
            for body in bodies:
                for out in script.answer(body):
                    if "reverse" in script.faults and body[0] != 2:
                        script.held.append(out)
                        if len(script.held) >= 16:
                            release()
                    else:
                        write_all(client_out, out)
    server.stdin.close()
    server.wait()


if __name__ == "__main__":
    main()
