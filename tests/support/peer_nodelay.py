#!/usr/bin/env python3
"""Prints whether process PID's end of the TCP connection from its port OWN to 127.0.0.1:PORT has
TCP_NODELAY set: "1" or "0". Reads the descriptor through pidfd_getfd, which needs the right to
trace the process (root, or the same user with ptrace allowed)."""
import ctypes
import os
import socket
import struct
import sys

pid, peer_port, own_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def socket_inode():
    with open(f'/proc/{pid}/net/tcp') as table:
        next(table)
        for line in table:
            fields = line.split()
            local, remote = fields[1], fields[2]
            address, port = remote.split(':')
            # One client port may be in use towards several servers at once.
            if (int(port, 16) == peer_port and int(local.split(':')[1], 16) == own_port
                    and socket.inet_ntoa(struct.pack('<I', int(address, 16))) == '127.0.0.1'):
                return fields[9]
    sys.exit(f'no connection with peer port {peer_port}')

inode = socket_inode()
target = None
for name in os.listdir(f'/proc/{pid}/fd'):
    try:
        if os.readlink(f'/proc/{pid}/fd/{name}') == f'socket:[{inode}]':
            target = int(name)
            break
    except OSError:
        pass
if target is None:
    sys.exit('the socket is not among the process descriptors')

libc = ctypes.CDLL(None, use_errno=True)
SYS_pidfd_open, SYS_pidfd_getfd = 434, 438
pidfd = libc.syscall(SYS_pidfd_open, pid, 0)
if pidfd < 0:
    sys.exit(f'pidfd_open: {os.strerror(ctypes.get_errno())}')
fd = libc.syscall(SYS_pidfd_getfd, pidfd, target, 0)
if fd < 0:
    sys.exit(f'pidfd_getfd: {os.strerror(ctypes.get_errno())}')
copy = socket.socket(fileno=fd)
print(copy.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) and 1 or 0)
copy.detach()
os.close(fd)
