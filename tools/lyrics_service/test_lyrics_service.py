"""Tests of the local lyrics service: a real server process on a free loopback
port, spoken to with the exact bytes the program sends."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from tools.lyrics_service import lyrics_service as svc

SCRIPT = os.path.abspath(svc.__file__)
SOAP_HEAD_NS = (
    ' xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope"'
    ' xmlns:SOAP-ENC="http://www.w3.org/2003/05/soap-encoding"'
    ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
    ' xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
    ' xmlns:ns2="LyricsWebServer/Service1Soap"'
    ' xmlns:ns1="LyricsWebServer"'
    ' xmlns:ns3="LyricsWebServer/Service1Soap12"')

ITEM_TAGS = {
    "GetLyric5": ("GetLyric5Result", "strAlbum", "strArtist"),
    "GetResembleLyric2": ("ST_GET_RESEMBLELYRIC2_RETURN", "strAlbumName", "strArtistName"),
}


def title_body(title, artist):
    """The title search as the program builds it ("&" already escaped)."""
    esc = lambda s: s.replace("&", "&amp;")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope' + SOAP_HEAD_NS
            + '><SOAP-ENV:Body><ns1:GetResembleLyric2><ns1:stQuery><ns1:strTitle>'
            + esc(title) + "</ns1:strTitle><ns1:strArtistName>" + esc(artist)
            + "</ns1:strArtistName><ns1:nCurPage>0</ns1:nCurPage></ns1:stQuery>"
            "</ns1:GetResembleLyric2></SOAP-ENV:Body></SOAP-ENV:Envelope>").encode("utf-8")


def checksum_body(checksum):
    return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope' + SOAP_HEAD_NS
            + "><SOAP-ENV:Body><ns1:GetLyric5><ns1:stQuery><ns1:strChecksum>" + checksum
            + "</ns1:strChecksum><ns1:strVersion>2.0 beta2</ns1:strVersion>"
            "<ns1:strMACAddress>00112233AABB</ns1:strMACAddress>"
            "<ns1:strIPAddress>255.255.255.0</ns1:strIPAddress></ns1:stQuery>"
            "</ns1:GetLyric5></SOAP-ENV:Body></SOAP-ENV:Envelope>").encode("utf-8")


def post_bytes(body, content_length=None):
    length = len(body) if content_length is None else content_length
    head = ("POST /lyricswebservice/service1.asmx HTTP/1.0\r\n"
            "Content-Type: application/soap+xml; charset=utf-8\r\n"
            "User-Agent: gSOAP/2.7\r\n")
    if length is not False:
        head += "Content-Length: %d\r\n" % length
    return head.encode("ascii") + b"\r\n" + body


def cut(text, open_tag, close_tag, start=0):
    """First text between two tags, as the program cuts it (no XML parser)."""
    a = text.find(open_tag, start)
    b = text.find(close_tag, start)
    if a < 0 or b < 0 or b <= a:
        return None
    return text[a + len(open_tag):b]


def decode_entities(text):
    for ent, ch in (("&lt;", "<"), ("&gt;", ">"), ("&amp;", "&"), ("&quot;", '"'),
                    ("&apos;", "'")):
        text = text.replace(ent, ch)
    return text


def cut_items(reply, method):
    """Result items of a reply: dicts of album, artist, title, registrant and
    the lyric lines split at the encoded line break and entity-decoded."""
    item, album_tag, artist_tag = ITEM_TAGS[method]
    items = []
    for m in re.finditer("<%s>(.*?)</%s>" % (item, item), reply, re.S):
        body = m.group(1)
        field = lambda t: cut(body, "<%s>" % t, "</%s>" % t)
        lyric = field("strLyric")
        items.append({
            "album": field(album_tag), "artist": field(artist_tag),
            "title": field("strTitle"), "register": field("strRegisterName"),
            "lines": [decode_entities(p) for p in lyric.split("&lt;br&gt;") if p],
        })
    return items


class ServiceProcess:
    """The service in a second process on a free port of 127.0.0.1."""

    def __init__(self, db, *extra):
        self.ready = db + ".port"
        self.proc = subprocess.Popen(
            [sys.executable, SCRIPT, "--db", db, "serve", "--host", "127.0.0.1",
             "--port", "0", "--ready-file", self.ready, "--quiet", *extra],
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("lyrics service did not start")
            time.sleep(0.05)
        with open(self.ready) as f:
            self.port = int(f.read())

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)

    def exchange(self, raw, half_close=False):
        """Sends raw bytes, reads until the server closes; returns (status,
        headers dict, body text)."""
        with self.connect() as s:
            s.sendall(raw)
            if half_close:
                s.shutdown(socket.SHUT_WR)
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {k.strip().lower(): v.strip()
                   for k, v in (l.split(":", 1) for l in lines[1:])}
        self.last_version = lines[0].split()[0]
        return status, headers, body.decode("utf-8")

    def ask(self, method, *args):
        body = title_body(*args) if method == "GetResembleLyric2" else checksum_body(*args)
        status, headers, reply = self.exchange(post_bytes(body))
        if status != 200:
            raise AssertionError("status %d: %s" % (status, reply))
        ET.fromstring(reply.encode("utf-8"))          # a well-formed reply
        return headers, reply, cut_items(reply, method)


def run_cli(db, *args):
    return subprocess.run([sys.executable, SCRIPT, "--db", db] + list(args),
                          capture_output=True, text=True, timeout=60)


def demo_entries():
    with open(svc.DEMO_FILE, encoding="utf-8") as f:
        return json.load(f)["entries"]


CHECKSUM = "0123456789ABCDEF0123456789ABCDEF"


class LyricsServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.db = os.path.join(cls.tmp.name, "lyrics.sqlite3")
        assert run_cli(cls.db, "load-demo").returncode == 0
        lrc = os.path.join(cls.tmp.name, "salt.lrc")
        with open(lrc, "w", encoding="utf-8") as f:
            f.write("[ar:Tester]\n[ti:Salt & Pepper]\n[al:Kitchen <Live>]\n"
                    "[00:02.00]second & <last>\n[00:01.00]first\n")
        result = run_cli(cls.db, "import-lrc", lrc, "--checksum", CHECKSUM.lower())
        assert result.returncode == 0, result.stderr
        cls.service = ServiceProcess(cls.db)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.tmp.cleanup()

    def assert_still_serving(self):
        _, _, items = self.service.ask("GetResembleLyric2", "Night Train", "Quenvarel Demo")
        self.assertEqual(len(items), 1)

    def test_title_search_returns_every_candidate_with_its_fields(self):
        headers, reply, items = self.service.ask(
            "GetResembleLyric2", "Morning Light", "Quenvarel Demo")
        self.assertEqual(self.service.last_version, "HTTP/1.0")
        self.assertEqual(headers["content-type"], "application/soap+xml; charset=utf-8")
        self.assertEqual(int(headers["content-length"]), len(reply.encode("utf-8")))
        expected = [e for e in demo_entries() if e["title"] == "Morning Light"]
        self.assertEqual(len(items), 2)
        for item, entry in zip(items, expected):
            self.assertEqual(item, {
                "album": entry["album"], "artist": entry["artist"],
                "title": entry["title"], "register": entry["register_name"],
                "lines": entry["lines"]})

    def test_title_search_matching(self):
        cases = [
            # (title, artist, titles found)
            ("Evening Rain", "", ["Evening Rain"]),
            ("  evening   RAIN ", "quenvarel demo", ["Evening Rain"]),
            ("Evening Rain", "Somebody Else", []),
            ("No Such Song", "Quenvarel Demo", []),
            ("Salt & Pepper", "Tester", ["Salt & Pepper"]),
            ("밤기차", "", []),
        ]
        for title, artist, found in cases:
            with self.subTest(title=title, artist=artist):
                _, reply, items = self.service.ask("GetResembleLyric2", title, artist)
                self.assertEqual([i["title"] for i in items],
                                 [svc.text_xml(t) for t in found])
                self.assertIn("GetResembleLyric2Response", reply)

    def test_text_is_escaped_and_lines_come_back_exactly(self):
        _, reply, items = self.service.ask("GetResembleLyric2", "River Song", "Quenvarel Demo")
        self.assertIn("Stones &amp; reeds", reply)
        self.assertIn("&lt;quiet&gt;", reply)
        river = [e for e in demo_entries() if e["title"] == "River Song"][0]
        self.assertEqual(items[0]["lines"], river["lines"])
        _, reply, items = self.service.ask("GetResembleLyric2", "Salt & Pepper", "Tester")
        self.assertIn("<strAlbumName>Kitchen &lt;Live&gt;</strAlbumName>", reply)
        self.assertEqual(items[0]["lines"], ["[00:01.00]first", "[00:02.00]second & <last>"])

    def test_checksum_search(self):
        for checksum in (CHECKSUM, CHECKSUM.lower()):
            with self.subTest(checksum=checksum):
                _, reply, items = self.service.ask("GetLyric5", checksum)
                self.assertEqual(len(items), 1)
                self.assertEqual(items[0]["artist"], "Tester")
                self.assertEqual(items[0]["title"], "Salt &amp; Pepper")
                self.assertEqual(items[0]["album"], "Kitchen &lt;Live&gt;")
                self.assertNotIn("ST_GET_RESEMBLELYRIC2_RETURN", reply)
        _, reply, items = self.service.ask("GetLyric5", "F" * 32)
        self.assertEqual(items, [])
        self.assertIn("GetLyric5Response", reply)

    def test_malformed_requests_get_a_fault_and_the_service_keeps_serving(self):
        good = title_body("Night Train", "Quenvarel Demo")
        no_title = title_body("x", "y").replace(
            b"<ns1:strTitle>x</ns1:strTitle>", b"")
        cases = [
            ("not xml", post_bytes(b"\x00\xffhello <<<"), 400),
            ("truncated xml", post_bytes(good[:200]), 400),
            ("not an envelope", post_bytes(b"<a><b/></a>"), 400),
            ("unknown method", post_bytes(good.replace(b"GetResembleLyric2", b"DropTables")), 400),
            ("missing title", post_bytes(no_title), 400),
            ("empty title", post_bytes(title_body("", "Quenvarel Demo")), 400),
            ("missing checksum", post_bytes(checksum_body("").replace(
                b"<ns1:strChecksum></ns1:strChecksum>", b"")), 400),
            ("short checksum", post_bytes(checksum_body(CHECKSUM[:31])), 400),
            ("checksum not hex", post_bytes(checksum_body("G" * 32)), 400),
            ("doctype", post_bytes(b'<!DOCTYPE a [<!ENTITY e "x">]>' + good), 400),
            ("no content-length", post_bytes(good, content_length=False), 411),
            ("content-length not in ASCII digits", post_bytes(good, content_length=False).replace(
                b"\r\n\r\n", b"\r\nContent-Length: \xb2\r\n\r\n", 1), 400),
            ("oversized body", post_bytes(b"", content_length=svc.MAX_BODY_BYTES + 1), 413),
            ("wrong path", post_bytes(good).replace(b"service1.asmx", b"other.asmx", 1), 404),
            ("GET", b"GET /lyricswebservice/service1.asmx HTTP/1.0\r\n\r\n", 405),
        ]
        for name, raw, status in cases:
            with self.subTest(name):
                got, headers, body = self.service.exchange(raw)
                self.assertEqual(got, status)
                root = ET.fromstring(body.encode("utf-8"))
                fault = root.find(".//{%s}Fault" % svc.SOAP12_ENV)
                self.assertIsNotNone(fault, body)
                self.assertEqual(fault.find(".//{%s}Value" % svc.SOAP12_ENV).text,
                                 "soap:Sender")
                self.assert_still_serving()

    def test_body_shorter_than_its_length(self):
        raw = post_bytes(title_body("Night Train", ""))
        status, _, body = self.service.exchange(raw[:-10], half_close=True)
        self.assertEqual(status, 400)
        self.assertIn("shorter", body)
        self.assert_still_serving()

    def test_a_stalled_client_does_not_block_others(self):
        with self.service.connect() as stalled:
            stalled.sendall(post_bytes(title_body("Night Train", ""))[:60])
            self.assert_still_serving()
        with self.service.connect() as dropped:
            dropped.sendall(b"POST /lyricswebservice/service1.asmx HTTP/1.0\r\nContent-")
        self.assert_still_serving()


class ImportAndStoreTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.db = os.path.join(self.tmp.name, "store.sqlite3")

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_parse_lrc_time_tags(self):
        text = ("[ar: Someone ]\r\n[ti:Song]\r\n[offset:0]\r\n"
                "[00:10.50][01:02.03]twice\r\n"
                "[00:03]no fraction\r\n"
                "[00:04.567]milliseconds\r\n"
                "[00:04:50]colon fraction\r\n"
                "plain text without a tag\r\n"
                "[00:99.00]bad seconds\r\n"
                "[00:01.00]\r\n")
        header, lines = svc.parse_lrc(text)
        self.assertEqual(header, {"ar": "Someone", "ti": "Song", "offset": "0"})
        self.assertEqual(lines, [
            "[00:01.00]", "[00:03.00]no fraction", "[00:04.50]colon fraction",
            "[00:04.56]milliseconds", "[00:10.50]twice", "[01:02.03]twice"])

    def test_lrc_encodings(self):
        text = "[ar:가수]\r\n[ti:노래 제목]\r\n[00:01.00]첫 줄\r\n"
        cases = [
            ("utf8-bom", b"\xef\xbb\xbf" + text.encode("utf-8")),
            ("utf8", text.encode("utf-8")),
            ("utf16le", b"\xff\xfe" + text.encode("utf-16-le")),
            ("utf16be", b"\xfe\xff" + text.encode("utf-16-be")),
            ("cp949", text.encode("cp949")),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assertEqual(svc.decode_lrc_bytes(data), text)

    def test_import_lrc_then_query(self):
        path = self.write("song.lrc", "\ufeff[ar:가수]\n[ti:노래 제목]\n[by:me]\n"
                          "[00:01.00]첫 줄\n".encode("utf-8"))
        result = run_cli(self.db, "import-lrc", path, "--checksum", CHECKSUM)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run_cli(self.db, "import-lrc", path, "--artist", "Other", "--title", "Renamed")
        self.assertEqual(result.returncode, 0, result.stderr)
        service = ServiceProcess(self.db)
        try:
            _, _, items = service.ask("GetResembleLyric2", "노래 제목", "가수")
            self.assertEqual(items, [{"album": "", "artist": "가수", "title": "노래 제목",
                                      "register": "me", "lines": ["[00:01.00]첫 줄"]}])
            _, _, items = service.ask("GetResembleLyric2", "Renamed", "Other")
            self.assertEqual(len(items), 1)
            _, _, items = service.ask("GetLyric5", CHECKSUM)
            self.assertEqual([i["title"] for i in items], ["노래 제목"])
        finally:
            service.stop()
        listing = run_cli(self.db, "list").stdout
        self.assertIn("가수\t노래 제목", listing)
        self.assertIn(CHECKSUM, listing)

    def test_import_lrc_refuses_unusable_input(self):
        cases = [
            ("no title", b"[ar:x]\n[00:01.00]line\n", []),
            ("no timed lines", b"[ti:x]\njust text\n", []),
            ("bad checksum", b"[ti:x]\n[00:01.00]line\n", ["--checksum", "1234"]),
            ("not text", b"\x81\x00\xff\xfe\x00" * 3, ["--title", "x"]),
        ]
        for name, data, extra in cases:
            with self.subTest(name):
                path = self.write("bad.lrc", data)
                result = run_cli(self.db, "import-lrc", path, *extra)
                self.assertEqual(result.returncode, 1)
                self.assertIn("lyrics_service:", result.stderr)
        self.assertEqual(run_cli(self.db, "list").stdout, "")

    def test_delay_holds_each_answer_back(self):
        self.assertEqual(run_cli(self.db, "load-demo").returncode, 0)
        service = ServiceProcess(self.db, "--delay", "0.5")
        try:
            start = time.monotonic()
            _, _, items = service.ask("GetResembleLyric2", "Morning Light", "Quenvarel Demo")
            self.assertGreaterEqual(time.monotonic() - start, 0.5)
            self.assertEqual(len(items), 2)
        finally:
            service.stop()

    def test_a_free_port_is_its_own_between_bind_and_listen(self):
        # Another program binding the number with SO_REUSEADDR, as servers
        # do, between the service's bind and listen: it must be refused, or
        # the service fails to listen (or it listens and the other answers).
        tries = []

        class Probed(svc.LyricsServer):
            def server_activate(self):
                other = socket.socket()
                other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    other.bind(self.server_address)
                    tries.append("taken")
                except OSError:
                    tries.append("refused")
                finally:
                    other.close()
                super().server_activate()

        server = Probed(("127.0.0.1", 0), self.db, quiet=True)
        server.server_close()
        self.assertEqual(tries, ["refused"])

    def test_load_demo_is_idempotent_and_covers_the_fixtures(self):
        for _ in range(2):
            self.assertEqual(run_cli(self.db, "load-demo").returncode, 0)
        listing = run_cli(self.db, "list").stdout.splitlines()
        entries = demo_entries()
        self.assertEqual(len(listing), len(entries))
        titles = {e["title"] for e in entries if e["artist"] == "Quenvarel Demo"}
        self.assertLessEqual({"Morning Light", "Evening Rain", "River Song", "Night Train"},
                             titles)
        for entry in entries:
            for line in entry["lines"]:
                self.assertRegex(line, r"^\[\d\d:\d\d\.\d\d\]\S")
            for checksum in entry["checksums"]:
                self.assertRegex(checksum, r"^[0-9A-F]{32}$")


if __name__ == "__main__":
    unittest.main()
