#!/usr/bin/python3
"""Real SOCKS proxies on 127.0.0.1, for the proxy tests.

    socks_peers.py dante DIR READY   danted: SOCKS 4 and 5 without
        authentication, to destinations on 127.0.0.0/8
    socks_peers.py microsocks DIR READY [USER PASSWORD]   microsocks: SOCKS 5,
        asking for that user and password when given

The configuration lives in DIR. The proxy gets a port of its own
(ports.serve), written to READY once it listens there; the script then waits
for the proxy and stops it when terminated.
"""
import os
import sys

from ports import program, serve

DANTE = """logoutput: stderr
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
clientmethod: none
socksmethod: none
client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
}}
"""


def dante(d, port):
    conf = os.path.join(d, "danted.conf")
    with open(conf, "w") as f:
        f.write(DANTE.format(port=port))
    return [program("danted"), "-N", "1", "-f", conf]


def microsocks(port, credentials):
    user = ["-u", credentials[0], "-P", credentials[1]] if credentials else []
    return [program("microsocks"), "-i", "127.0.0.1", "-p", str(port)] + user


def main():
    kind, d, ready, credentials = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4:]
    os.makedirs(d, exist_ok=True)
    sys.exit(serve(lambda port: dante(d, port) if kind == "dante" else microsocks(port, credentials), ready))


if __name__ == "__main__":
    main()
