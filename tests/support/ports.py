#!/usr/bin/python3
"""Ports of 127.0.0.1 that no other program can take from a test.

    ports.py refused READY   binds a port without listening on it, so that
        every connection to it is refused, writes its number to READY and
        holds it until terminated

A number a test got free and let go may be taken by any program before the
test uses it, and a Winsock socket under Wine does not hold a port either:
Wine binds every TCP socket with SO_REUSEADDR, so a program binding with
SO_REUSEADDR takes a port such a socket holds without listening. A socket of
this process, bound without it, keeps the port from everyone.

As a module, serve() runs a server that must be given its port on one that
proves to be its own, and program() finds a server's program.
"""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import time


def program(name):
    """The server's full path: Debian installs servers in /usr/sbin, which is
    not on an ordinary user's PATH. A missing one ends the peer at once."""
    found = shutil.which(name, path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"]))
    if not found:
        sys.exit(f"{name} is not installed (looked on PATH, in /usr/sbin and /sbin)")
    return found


def write_ready(ready, port):
    with open(ready + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(ready + ".tmp", ready)


def hold_refused(ready):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    write_ready(ready, s.getsockname()[1])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    # Bounded, so that a port outlives no test program that died without
    # letting it go (ctest ends a program after 15 minutes).
    time.sleep(1000)


def listeners():
    """The port and inode of each socket listening on 127.0.0.1."""
    found = {}
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, port = fields[1].split(":")
            if address == "0100007F" and fields[3] == "0A":
                found[int(port, 16)] = fields[9]
    return found


def socket_mount():
    """The mount id of the sockets' file system, as fdinfo shows it."""
    with socket.socket() as s:
        return fdinfo("self", s.fileno()).get("mnt_id")


def holds(pid, inode, sockets):
    """Whether the process has the socket of that inode open. A server that
    left root for a user of its own keeps its fd folder from root without the
    capabilities that pass file modes; its fdinfo stays open to root."""
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except PermissionError:
        return any(fdinfo(pid, fd).get("ino") == inode and fdinfo(pid, fd).get("mnt_id") == sockets
                   for fd in os.listdir(f"/proc/{pid}/fdinfo"))
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == f"socket:[{inode}]":
                return True
        except OSError:
            pass  # closed meanwhile
    return False


def fdinfo(pid, fd):
    try:
        with open(f"/proc/{pid}/fdinfo/{fd}") as f:
            return {key: value.strip() for key, value in (line.split(":", 1) for line in f if ":" in line)}
    except OSError:
        return {}


def spare_port():
    """A port outside the range the system hands out for port 0 and for
    outgoing connections, where fewer programs bind."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low, high = (int(n) for n in f.read().split())
    taken = listeners()
    return random.choice([p for p in list(range(1024, low)) + list(range(high + 1, 65536)) if p not in taken])


def serve(start, ready, tries=8, seconds=25):
    """Runs the server whose command line start(port) gives, on a port where
    it listens itself: the server's own process holds the socket listening
    there. Another program may bind the number first; the server then fails,
    and the next try takes another number (tries and time bounded). Writes
    the port to READY once the server listens, waits for the server, and
    ends with its status (terminated, it stops the server)."""
    end = time.monotonic() + seconds
    sockets = socket_mount()
    child = None
    signal.signal(signal.SIGTERM, lambda *_: (child and child.terminate(), sys.exit(0)))
    for attempt in range(1, tries + 1):
        port = spare_port()
        argv = start(port)
        child = subprocess.Popen(argv)
        while child.poll() is None and time.monotonic() < end:
            inode = listeners().get(port)
            if inode and holds(child.pid, inode, sockets):
                write_ready(ready, port)
                return child.wait()
            time.sleep(0.05)
        if child.poll() is None:
            child.terminate()
            child.wait()
            sys.exit(f"ports: {argv[0]} did not listen on 127.0.0.1:{port} within {seconds} s")
        print(f"ports: try {attempt}: {argv[0]} on 127.0.0.1:{port} ended with {child.returncode}",
              file=sys.stderr, flush=True)
        if time.monotonic() >= end:
            break
    sys.exit(f"ports: no server listened on a port of its own in {attempt} tries")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "refused":
        sys.exit(__doc__.split("\n\n")[0])
    hold_refused(sys.argv[2])
