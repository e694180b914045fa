#!/usr/bin/python3
"""A program that keeps taking every port of 127.0.0.1 that comes free, to
show that the socket tests count on no port staying free between two steps.

    port_hog.py [--spare N] [--lend SECONDS] [--no-reuse] [--seconds S]

It takes every port of the kernel's ephemeral range (bind and listen), then
over and over tries every port it does not hold and takes each one it can.
So that other programs can still connect, it always lends N of its ports
(default 100): it lets them go and leaves each alone for a random time up
to --lend seconds (default 0.2). A port a test frees is taken at once once
its lend is over; a port another program binds in between is its own.

Like most servers (apache2, squid, Python's socketserver), it binds with
SO_REUSEADDR, unless --no-reuse: Linux then lets it take a port that another
socket of SO_REUSEADDR holds bound but not listening (which every Winsock
socket under Wine is).

Use: start it, run the tests beside it, stop it with Ctrl-C or SIGTERM:
    python3 tests/support/port_hog.py & hog=$!
    bash scripts/test.sh -R 'test_net|test_lyrics_client|test_app'
    kill $hog
It needs a descriptor per port: it raises its limit to the hard limit and
shares the range among as many processes as that takes.
"""
import argparse
import os
import random
import resource
import signal
import socket
import sys
import time


def ephemeral_range():
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low, high = (int(n) for n in f.read().split())
    return low, high


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    for limit in (max(wanted, hard), hard):
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, max(limit, hard)))
            return limit
        except (ValueError, OSError):
            continue
    return soft


def take(port, reuse):
    """A socket listening on 127.0.0.1:port, or None."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        if reuse:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(8)
        s.setblocking(False)
        return s
    except OSError:
        s.close()
        return None


def hog(low, high, spare, lend, reuse, seconds):
    """Holds the ports low..high but the lent ones, taking back each that comes free."""
    held = {}  # port -> listening socket
    for port in range(low, high + 1):
        s = take(port, reuse)
        if s is not None:
            held[port] = s
    lent = {}  # port -> time it may be taken back
    print(f"port_hog: holding {len(held)} of the ports {low}-{high}, lending {spare}", flush=True)
    end = time.monotonic() + seconds if seconds else None
    taken_back = passes = 0
    report = time.monotonic() + 10
    while end is None or time.monotonic() < end:
        now = time.monotonic()
        for port in [p for p, until in lent.items() if until <= now]:
            del lent[port]
        for port in range(low, high + 1):
            if port not in held and port not in lent:
                s = take(port, reuse)
                if s is not None:
                    held[port] = s
                    taken_back += 1
        while len(lent) < spare and held:
            port = random.choice(list(held))
            held.pop(port).close()
            lent[port] = now + random.uniform(0, lend)
        passes += 1
        if now >= report:
            print(f"port_hog: {low}-{high}: {len(held)} held, {passes} passes, {taken_back} taken back",
                  flush=True)
            report = now + 10
        time.sleep(0.001)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--spare", type=int, default=100, help="ports always lent out (default 100)")
    p.add_argument("--lend", type=float, default=0.2, help="longest lend of a port, in seconds (default 0.2)")
    p.add_argument("--no-reuse", action="store_true", help="bind without SO_REUSEADDR")
    p.add_argument("--seconds", type=float, default=0, help="stop after this long (default: never)")
    a = p.parse_args()
    low, high = ephemeral_range()
    limit = raise_descriptor_limit(high - low + 1 + 64)
    # One process for each share of the range its descriptors can hold.
    share = max(1, limit - 64)
    slices = [(first, min(high, first + share - 1)) for first in range(low, high + 1, share)]
    print(f"port_hog: the ports {low}-{high} in {len(slices)} process(es); lending {a.spare}; "
          f"SO_REUSEADDR {'off' if a.no_reuse else 'on'}", flush=True)
    children = []
    for first, last in slices:
        pid = os.fork()
        if pid == 0:
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            spare = max(1, a.spare * (last - first + 1) // (high - low + 1))
            hog(first, last, spare, a.lend, not a.no_reuse, a.seconds)
            os._exit(0)
        children.append(pid)

    def stop(*_):
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    for pid in children:
        os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
