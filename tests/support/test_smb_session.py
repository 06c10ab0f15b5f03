#!/usr/bin/python3
"""Samba's smbd on a free port of 127.0.0.1 and a private session bus with GVfs (gvfsd, and
through it gvfsd-fuse), for the tests that mount shares: tests/support/smb_session.cpp for the
C++ tests and the interface's end-to-end tests start it. It stops, and removes its FUSE mount,
when its standard input closes.

    test_smb_session.py FOLDER

FOLDER (made when missing; the caller removes it) gets smb.conf and the server's state, the
shares "guestshare" (guests may write) in FOLDER/guest and "secretshare" (user "smbu" with the
password below only) in FOLDER/secret, the runtime folder FOLDER/run (GVfs's FUSE folder is
FOLDER/run/gvfs) and the home folder FOLDER/home. A second server, on a port of its own and in a
process group of its own, offers the same shares, so that one server can be frozen while the
other mounts. The first line on standard output is JSON:

    {"port": N, "otherPort": N, "bus": "unix:path=...", "runtime": ..., "fuse": ..., "home": ...,
     "guest": ..., "secret": ..., "user": "smbu", "password": "...", "pids": [...]}

pids[0] is the first server's process group, pids[3] the second's.

A process that uses the shares needs DBUS_SESSION_BUS_ADDRESS=bus, XDG_RUNTIME_DIR=runtime and
GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1 (there is no system bus for udisks). Needs root: smbd maps
the share's user to root, and only root may mount FUSE here.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_sshd import free_port, write  # noqa: E402 - the sibling script's helpers

USER = "smbu"
PASSWORD = "korvel-share-pw"


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def fuse_mounted(point):
    with open("/proc/self/mountinfo") as table:
        return any(line.split()[4] == point for line in table)


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("gave up waiting for " + what)
        time.sleep(0.05)


def config(folder, port, server="samba"):
    state = {name: os.path.join(folder, server, name) for name in ("private", "lock", "state", "cache", "pid", "ncalrpc", "log")}
    for path in state.values():
        os.makedirs(path, exist_ok=True)
    write(os.path.join(folder, server, "users.map"), "root = " + USER + "\n")
    return f"""[global]
  smb ports = {port}
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server role = standalone server
  passdb backend = tdbsam:{state['private']}/passdb.tdb
  private dir = {state['private']}
  lock directory = {state['lock']}
  state directory = {state['state']}
  cache directory = {state['cache']}
  pid directory = {state['pid']}
  ncalrpc dir = {state['ncalrpc']}
  log file = {state['log']}/%m.log
  map to guest = Bad User
  guest account = nobody
  username map = {folder}/{server}/users.map
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[guestshare]
  path = {folder}/guest
  guest ok = yes
  read only = no
  force user = root
[secretshare]
  path = {folder}/secret
  valid users = root
  read only = no
"""


def start_smbd(folder, port, server):
    """An smbd on `port` with its state in FOLDER/`server`, serving the shares of FOLDER."""
    conf = os.path.join(folder, server, "smb.conf")
    write(conf, config(folder, port, server))
    subprocess.run(["/usr/bin/smbpasswd", "-c", conf, "-s", "-a", "root"], input=PASSWORD + "\n" + PASSWORD + "\n",
                   text=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Each server in a process group of its own, so that it goes with every child it forked.
    smbd = subprocess.Popen(["/usr/sbin/smbd", "--foreground", "--no-process-group", "-s", conf],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            process_group=0)
    wait_for(lambda: listening(port) or smbd.poll() is not None, "smbd")
    if smbd.poll() is not None:
        raise RuntimeError("smbd ended at start")
    return smbd


def group_alive(group):
    """Whether a process of the group still runs; a zombie waits only for its reaper."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            return True
    return False


def stop(process, others=(), grace=5):
    """Ends the process's whole group, the children it forked included, and waits until it is
    gone; `others` are this script's own children in that group, reaped on the way."""
    if process is None:
        return
    group = process.pid
    for sent in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(group, sent)
        except ProcessLookupError:
            break
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            for child in (process, *others):
                child.poll()
            if not group_alive(group):
                return
            time.sleep(0.05)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test_smb_session.py FOLDER")
    if os.geteuid() != 0:
        sys.exit("test_smb_session.py needs root (the share's user maps to root; FUSE mounts)")
    folder = os.path.abspath(sys.argv[1])
    runtime = os.path.join(folder, "run")
    home = os.path.join(folder, "home")
    for path in (folder, runtime, home, os.path.join(folder, "guest"), os.path.join(folder, "secret")):
        os.makedirs(path, exist_ok=True)
    os.chmod(runtime, 0o700)
    fuse = os.path.join(runtime, "gvfs")
    smbd = other = bus = gvfsd = None
    try:
        port = free_port()
        smbd = start_smbd(folder, port, "samba")
        other_port = free_port()
        other = start_smbd(folder, other_port, "samba-other")
        environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, GVFS_REMOTE_VOLUME_MONITOR_IGNORE="1")
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        bus = subprocess.Popen(["/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=environment, text=True, process_group=0)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        environment["DBUS_SESSION_BUS_ADDRESS"] = address
        # gvfsd in the bus's process group: the services the bus starts for it are there too.
        gvfsd = subprocess.Popen(["/usr/libexec/gvfsd"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=environment, process_group=bus.pid)
        wait_for(lambda: fuse_mounted(fuse) or gvfsd.poll() is not None, "GVfs's FUSE folder")
        if gvfsd.poll() is not None:
            raise RuntimeError("gvfsd ended at start")
        print(json.dumps({"port": port, "otherPort": other_port, "bus": address, "runtime": runtime, "fuse": fuse, "home": home,
                          "guest": os.path.join(folder, "guest"), "secret": os.path.join(folder, "secret"),
                          "user": USER, "password": PASSWORD, "pids": [smbd.pid, bus.pid, gvfsd.pid, other.pid]}), flush=True)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        sys.stdin.read()
    except Exception as failure:  # noqa: BLE001 - every start failure ends the same way
        print(json.dumps({"error": str(failure)}), flush=True)
    finally:
        # The FUSE folder first: a gvfsd-fuse that ends hard would leave it mounted, dead.
        if fuse_mounted(fuse):
            subprocess.run(["/usr/bin/fusermount3", "-u", "-z", fuse], stderr=subprocess.DEVNULL)
        stop(bus, [gvfsd] if gvfsd else [])
        stop(smbd)
        stop(other)


if __name__ == "__main__":
    main()
