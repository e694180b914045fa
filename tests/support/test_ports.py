"""The ports of the test servers (ports.serve): a server is ready only on a
port it listens on itself."""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# A server given its port: binds it as servers do (SO_REUSEADDR) and listens.
SERVER = ("import socket, sys, time\n"
          "s = socket.socket()\n"
          "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
          "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
          "s.listen()\n"
          "time.sleep(60)\n")


class Serving:
    """ports.serve in a process of its own, its first try on `first`."""

    def __init__(self, folder, server_argv, first, seconds):
        self.ready = os.path.join(folder, "ready")
        driver = ("import sys; sys.path.insert(0, sys.argv[1]); import ports\n"
                  "first, spare = [int(sys.argv[2])], ports.spare_port\n"
                  "ports.spare_port = lambda: first.pop() if first else spare()\n"
                  "argv = sys.argv[5:]\n"
                  "ports.serve(lambda port: [a.replace('PORT', str(port)) for a in argv], sys.argv[3],"
                  " seconds=float(sys.argv[4]))\n")
        self.proc = subprocess.Popen([sys.executable, "-c", driver, HERE, str(first), self.ready, str(seconds)]
                                     + server_argv, stderr=subprocess.PIPE, text=True)

    def wait_ready(self, seconds):
        end = time.monotonic() + seconds
        while not os.path.exists(self.ready) and self.proc.poll() is None and time.monotonic() < end:
            time.sleep(0.02)
        if not os.path.exists(self.ready):
            return None
        with open(self.ready) as f:
            return int(f.read())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        return self.proc.communicate(timeout=20)[1]


class ServeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        # Another program, listening on the port the first try is given.
        self.other = socket.socket()
        self.other.bind(("127.0.0.1", 0))
        self.other.listen()
        self.addCleanup(self.other.close)
        self.taken = self.other.getsockname()[1]

    def test_a_server_that_fails_on_a_taken_port_gets_another(self):
        serving = Serving(self.tmp.name, [sys.executable, "-c", SERVER, "PORT"], self.taken, 20)
        try:
            port = serving.wait_ready(25)
            self.assertIsNotNone(port, serving.stop())
            self.assertNotEqual(port, self.taken)
        finally:
            log = serving.stop()
        self.assertIn(f"on 127.0.0.1:{self.taken} ended with 1", log)

    def test_a_server_that_does_not_listen_is_not_ready_where_another_listens(self):
        serving = Serving(self.tmp.name, ["sleep", "30"], self.taken, 1)
        self.assertIsNone(serving.wait_ready(10))
        log = serving.stop()
        self.assertEqual(serving.proc.returncode, 1)
        self.assertIn(f"did not listen on 127.0.0.1:{self.taken} within 1.0 s", log)


if __name__ == "__main__":
    unittest.main()
