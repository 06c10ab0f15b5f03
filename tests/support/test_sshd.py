#!/usr/bin/python3
"""OpenSSH's sshd on a free port of 127.0.0.1 for the interface's end-to-end tests, set up as
tests/support/sshd.cpp sets it up for the C++ tests; it stops when its standard input closes.

    test_sshd.py FOLDER [--password TEXT] [--no-sftp]

FOLDER (made when missing; the caller removes it) gets the host key, a client key "id_ed25519"
authorized for root, the configuration and the log "sshd.log" (LogLevel DEBUG1). The first line
on standard output is JSON:

    {"port": N, "knownHostsLine": "[127.0.0.1]:N ssh-ed25519 AAAA...", "identity": ".../id_ed25519",
     "log": ".../sshd.log", "pid": P}

--password checks passwords (and keyboard-interactive answers) through PAM against TEXT, with a
service file of a test-only name in /etc/pam.d that goes when the server does. Needs root.
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write(path, text, mode=0o644):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def keygen(path, comment):
    for name in (path, path + ".pub"):
        if os.path.exists(name):
            os.remove(name)
    subprocess.run(["/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--password")
    parser.add_argument("--no-sftp", action="store_true")
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("test_sshd.py needs root (PermitRootLogin, /run/sshd and a PAM service file)")

    folder = os.path.abspath(options.folder)
    os.makedirs(folder, exist_ok=True)
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    keygen(os.path.join(folder, "host_ed25519"), "test-host")
    identity = os.path.join(folder, "id_ed25519")
    keygen(identity, "test-client")
    with open(identity + ".pub") as pub:
        write(os.path.join(folder, "authorized_keys"), pub.read(), 0o600)
    port = free_port()

    # PAM names the service after the program: a link with a name of our own picks our file.
    service = "korvel-e2e-sshd-%d-%d" % (os.getpid(), port)
    program = os.path.join(folder, service)
    if os.path.lexists(program):
        os.remove(program)
    os.symlink("/usr/sbin/sshd", program)
    pam_file = None
    use_pam = options.password is not None
    if use_pam:
        write(os.path.join(folder, "password"), options.password, 0o600)
        write(os.path.join(folder, "check_password"),
              "#!/usr/bin/python3\nimport sys\n"
              "sys.exit(0 if sys.stdin.buffer.read().rstrip(b'\\0') == open(sys.argv[1], 'rb').read() else 1)\n",
              0o755)
        pam_file = "/etc/pam.d/" + service
        write(pam_file,
              "auth required pam_exec.so expose_authtok quiet %s %s\n" % (os.path.join(folder, "check_password"),
                                                                         os.path.join(folder, "password"))
              + "auth required pam_permit.so\naccount required pam_permit.so\nsession required pam_permit.so\n")

    yes_no = "yes" if use_pam else "no"
    config = [
        "ListenAddress 127.0.0.1:%d" % port,
        "HostKey " + os.path.join(folder, "host_ed25519"),
        "PidFile " + os.path.join(folder, "sshd.pid"),
        "AuthorizedKeysFile " + os.path.join(folder, "authorized_keys"),
        "StrictModes no",
        "PermitRootLogin yes",
        "LogLevel DEBUG1",
        "MaxAuthTries 20",
        "UsePAM " + yes_no,
        "PasswordAuthentication " + yes_no,
        "KbdInteractiveAuthentication " + yes_no,
    ]
    if not options.no_sftp:
        config.append("Subsystem sftp internal-sftp")
    write(os.path.join(folder, "sshd_config"), "\n".join(config) + "\n")

    log = os.path.join(folder, "sshd.log")
    server = subprocess.Popen([program, "-D", "-f", os.path.join(folder, "sshd_config"), "-E", log],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(*_):
        if server.poll() is None:
            server.terminate()
            server.wait()
        if pam_file and os.path.exists(pam_file):
            os.remove(pam_file)

    signal.signal(signal.SIGTERM, lambda *_: (stop(), sys.exit(0)))
    try:
        deadline = time.monotonic() + 10
        while True:
            if server.poll() is not None or time.monotonic() > deadline:
                sys.exit("sshd did not start: " + open(log).read() if os.path.exists(log) else "sshd did not start")
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.01)
        with open(os.path.join(folder, "host_ed25519.pub")) as pub:
            key_type, key_data = pub.read().split()[:2]
        print(json.dumps({"port": port, "knownHostsLine": "[127.0.0.1]:%d %s %s" % (port, key_type, key_data),
                          "identity": identity, "log": log, "pid": server.pid}), flush=True)
        sys.stdin.buffer.read()
    finally:
        stop()


if __name__ == "__main__":
    main()
