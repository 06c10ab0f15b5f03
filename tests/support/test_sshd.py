#!/usr/bin/python3
"""OpenSSH's sshd on a free port of 127.0.0.1 for the interface's end-to-end tests, set up as
tests/support/sshd.cpp sets it up for the C++ tests; it stops when its standard input closes.
A port that another process takes before sshd binds it is given up for another one.

    test_sshd.py FOLDER [--password TEXT] [--no-sftp]

FOLDER (made when missing; the caller removes it) gets the host key, a client key "id_ed25519"
authorized for root, the configuration and the log "sshd.log" (LogLevel DEBUG1). The first line
on standard output is JSON:

    {"port": N, "knownHostsLine": "[127.0.0.1]:N ssh-ed25519 AAAA...", "identity": ".../id_ed25519",
     "log": ".../sshd.log", "pid": P, "pamFile": "/etc/pam.d/..." or null}

A start that fails stops sshd and removes what it wrote, the PAM file included, and exits with
the log's text.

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


def start_server(program, config_path, log):
    """Starts sshd; answers it once it listens, or None when its port was taken meanwhile."""
    if os.path.exists(log):
        os.remove(log)
    server = subprocess.Popen([program, "-D", "-f", config_path, "-E", log],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while True:
        text = open(log).read() if os.path.exists(log) else ""
        # sshd logs this once its socket listens (LogLevel DEBUG1).
        if "Server listening on" in text:
            return server
        if server.poll() is not None or time.monotonic() > deadline:
            if server.poll() is None:
                server.kill()
            server.wait()
            if "Address already in use" in text:
                return None
            raise RuntimeError("sshd did not start: " + text)
        time.sleep(0.01)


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
    written = []
    server = None
    pam_file = None

    def stop(*_):
        if server is not None and server.poll() is None:
            server.terminate()
            server.wait()
        if pam_file and os.path.exists(pam_file):
            os.remove(pam_file)

    def write_file(path, text, mode=0o644):
        written.append(path)
        write(path, text, mode)

    signal.signal(signal.SIGTERM, lambda *_: (stop(), sys.exit(0)))
    started = False
    try:
        host_key = os.path.join(folder, "host_ed25519")
        identity = os.path.join(folder, "id_ed25519")
        written += [host_key, host_key + ".pub", identity, identity + ".pub"]
        keygen(host_key, "test-host")
        keygen(identity, "test-client")
        with open(identity + ".pub") as pub:
            write_file(os.path.join(folder, "authorized_keys"), pub.read(), 0o600)

        # PAM names the service after the program: a link with a name of our own picks our file.
        service = "korvel-e2e-sshd-%d" % os.getpid()
        program = os.path.join(folder, service)
        if os.path.lexists(program):
            os.remove(program)
        written.append(program)
        os.symlink("/usr/sbin/sshd", program)
        use_pam = options.password is not None
        if use_pam:
            write_file(os.path.join(folder, "password"), options.password, 0o600)
            write_file(os.path.join(folder, "check_password"),
                       "#!/usr/bin/python3\nimport sys\n"
                       "sys.exit(0 if sys.stdin.buffer.read().rstrip(b'\\0') == open(sys.argv[1], 'rb').read() else 1)\n",
                       0o755)
            pam_file = "/etc/pam.d/" + service
            write(pam_file,
                  "auth required pam_exec.so expose_authtok quiet %s %s\n" % (os.path.join(folder, "check_password"),
                                                                              os.path.join(folder, "password"))
                  + "auth required pam_permit.so\naccount required pam_permit.so\nsession required pam_permit.so\n")

        yes_no = "yes" if use_pam else "no"
        config_path = os.path.join(folder, "sshd_config")
        log = os.path.join(folder, "sshd.log")
        written += [config_path, log, os.path.join(folder, "sshd.pid")]
        # A port chosen here may be taken by another process before sshd binds it: then sshd
        # says so and exits, and another port is tried.
        for _ in range(20):
            port = free_port()
            config = [
                "ListenAddress 127.0.0.1:%d" % port,
                "HostKey " + host_key,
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
            write(config_path, "\n".join(config) + "\n")
            server = start_server(program, config_path, log)
            if server is not None:
                break
        if server is None:
            raise RuntimeError("sshd found no free port in 20 tries")
        with open(host_key + ".pub") as pub:
            key_type, key_data = pub.read().split()[:2]
        print(json.dumps({"port": port, "knownHostsLine": "[127.0.0.1]:%d %s %s" % (port, key_type, key_data),
                          "identity": identity, "log": log, "pid": server.pid, "pamFile": pam_file}), flush=True)
        started = True
        sys.stdin.buffer.read()
    except RuntimeError as failure:
        sys.stderr.write(str(failure) + "\n")
    finally:
        stop()
        if not started:
            for path in written:
                if os.path.lexists(path):
                    os.remove(path)
    if not started:
        sys.exit(1)


if __name__ == "__main__":
    main()
