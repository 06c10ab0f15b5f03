#!/usr/bin/python3
# A small SFTP version 3 server over stdin and stdout, for what OpenSSH's sftp-server cannot be
# made to do: it serves the real files, but a file whose name holds "notime" is described without
# times, and reading past 64 KiB of a file next to which "<name>.break" exists ends the session.
import os
import stat
import struct
import sys

inp = sys.stdin.buffer
out = sys.stdout.buffer

OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, OP_UNSUPPORTED = 0, 1, 2, 3, 4, 8
handles = {}
next_handle = [0]


def read_exact(n):
    data = b''
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(kind, payload):
    out.write(struct.pack('>IB', len(payload) + 1, kind) + payload)
    out.flush()


def string(data):
    if isinstance(data, str):
        data = data.encode('utf-8', 'surrogateescape')
    return struct.pack('>I', len(data)) + data


def attrs(path, info):
    flags = 0x1 | 0x2 | 0x4
    body = struct.pack('>QIII', info.st_size, info.st_uid, info.st_gid, info.st_mode)
    if b'notime' not in os.path.basename(path):
        flags |= 0x8
        body += struct.pack('>II', int(info.st_atime), int(info.st_mtime))
    return struct.pack('>I', flags) + body


def status(rid, code, message=''):
    send(101, struct.pack('>II', rid, code) + string(message) + string(''))


def failure(rid, error):
    code = {2: NO_SUCH_FILE, 13: PERMISSION_DENIED}.get(error.errno, FAILURE)
    status(rid, code, error.strerror or 'failure')


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def u32(self):
        value = struct.unpack_from('>I', self.data, self.at)[0]
        self.at += 4
        return value

    def u64(self):
        value = struct.unpack_from('>Q', self.data, self.at)[0]
        self.at += 8
        return value

    def string(self):
        n = self.u32()
        value = self.data[self.at:self.at + n]
        self.at += n
        return value


def handle_for(entry):
    next_handle[0] += 1
    key = str(next_handle[0]).encode()
    handles[key] = entry
    return key


while True:
    length = struct.unpack('>I', read_exact(4))[0]
    packet = read_exact(length)
    kind, body = packet[0], Reader(packet[1:])
    if kind == 1:  # init
        send(2, struct.pack('>I', 3))
        continue
    rid = body.u32()
    try:
        if kind == 16:  # realpath
            path = os.path.realpath(body.string() or b'.')
            send(104, struct.pack('>II', rid, 1) + string(path) + string(path) + attrs(path, os.stat(path)))
        elif kind in (7, 17):  # lstat, stat
            path = body.string()
            info = os.lstat(path) if kind == 7 else os.stat(path)
            send(105, struct.pack('>I', rid) + attrs(path, info))
        elif kind == 8:  # fstat
            entry = handles[body.string()]
            send(105, struct.pack('>I', rid) + attrs(entry['path'], os.fstat(entry['fd'])))
        elif kind == 3:  # open, for reading only
            path = body.string()
            pflags = body.u32()
            if pflags & ~0x1:
                status(rid, PERMISSION_DENIED, 'read-only server')
                continue
            fd = os.open(path, os.O_RDONLY)
            send(102, struct.pack('>I', rid) + string(handle_for({'path': path, 'fd': fd})))
        elif kind == 5:  # read
            entry = handles[body.string()]
            offset = body.u64()
            size = body.u32()
            if offset >= 65536 and os.path.exists(entry['path'] + b'.break'):
                os._exit(1)
            data = os.pread(entry['fd'], size, offset)
            if data:
                send(103, struct.pack('>I', rid) + string(data))
            else:
                status(rid, EOF, 'end of file')
        elif kind == 11:  # opendir
            path = body.string()
            names = os.listdir(path)
            send(102, struct.pack('>I', rid) + string(handle_for({'path': path, 'names': names, 'fd': None})))
        elif kind == 12:  # readdir
            entry = handles[body.string()]
            names, entry['names'] = entry['names'][:100], entry['names'][100:]
            if not names:
                status(rid, EOF, 'end of folder')
                continue
            payload = struct.pack('>II', rid, len(names))
            for name in names:
                full = os.path.join(entry['path'], name)
                payload += string(name) + string(name) + attrs(full, os.lstat(full))
            send(104, payload)
        elif kind == 4:  # close
            entry = handles.pop(body.string(), None)
            if entry and entry['fd'] is not None:
                os.close(entry['fd'])
            status(rid, OK, 'closed')
        else:
            status(rid, OP_UNSUPPORTED, 'not supported')
    except OSError as error:
        failure(rid, error)
    except KeyError:
        status(rid, FAILURE, 'bad handle')
