#!/usr/bin/env python3
"""Local lyrics web service for Quenvarel2.

A small SOAP 1.2 service that answers the program's two lyric searches:
GetLyric5 (by audio checksum) and GetResembleLyric2 (by artist and title).
Lyrics live in an SQLite file; .lrc files can be imported into it, and a set
of demo lyrics written for this project can be loaded.

Python 3 standard library only.
"""

import argparse
import json
import os
import re
import signal
import sqlite3
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape as xml_escape

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DB = os.path.join(HERE, "lyrics.sqlite3")
DEMO_FILE = os.path.join(HERE, "demo", "demo_lyrics.json")

SERVICE_PATH = "/lyricswebservice/service1.asmx"
MAX_BODY_BYTES = 1024 * 1024          # largest request body accepted
MAX_RESULTS = 255                     # the client keeps at most 255 items
REQUEST_TIMEOUT_S = 15                # a stalled client frees its thread
MAX_LRC_BYTES = 4 * 1024 * 1024       # largest .lrc file imported

SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope"
REPLY_CONTENT_TYPE = "application/soap+xml; charset=utf-8"
SERVICE_NS = "LyricsWebServer"

# The client splits the lyric text at this encoded line break.
LINE_BREAK = "<br>"

CHECKSUM_RE = re.compile(r"^[0-9A-Fa-f]{32}$")
TIME_TAG_RE = re.compile(r"^\[(\d{1,3}):(\d{1,2})(?:[.:](\d{1,3}))?\]")
HEADER_TAG_RE = re.compile(r"^\[([A-Za-z]+):(.*)\]\s*$")
# Characters XML 1.0 does not allow; they are dropped from replies.
NON_XML_RE = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


class LyricsError(Exception):
    """A request or an input file the service cannot use."""


class SoapFault(Exception):
    def __init__(self, status, code, reason):
        super().__init__(reason)
        self.status = status
        self.code = code          # "Sender" or "Receiver"
        self.reason = reason


# ---------------------------------------------------------------- storage

SCHEMA = """
CREATE TABLE IF NOT EXISTS lyrics (
    id            INTEGER PRIMARY KEY,
    artist        TEXT NOT NULL DEFAULT '',
    title         TEXT NOT NULL,
    album         TEXT NOT NULL DEFAULT '',
    register_name TEXT NOT NULL DEFAULT '',
    lyric         TEXT NOT NULL,
    artist_key    TEXT NOT NULL DEFAULT '',
    title_key     TEXT NOT NULL,
    source        TEXT UNIQUE
);
CREATE INDEX IF NOT EXISTS lyrics_by_name ON lyrics (title_key, artist_key);
CREATE TABLE IF NOT EXISTS checksums (
    checksum TEXT NOT NULL,
    lyric_id INTEGER NOT NULL REFERENCES lyrics (id) ON DELETE CASCADE,
    PRIMARY KEY (checksum, lyric_id)
);
"""


def name_key(text):
    """Artist and title are matched without regard to case or spacing."""
    return " ".join(text.split()).casefold()


def normalize_checksum(text):
    text = text.strip()
    if not CHECKSUM_RE.match(text):
        raise LyricsError("checksum must be 32 hexadecimal digits: %r" % text)
    return text.upper()


def open_db(path):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    conn = sqlite3.connect(path, timeout=10)
    conn.execute("PRAGMA foreign_keys = ON")
    conn.executescript(SCHEMA)
    return conn


def add_lyric(conn, artist, title, album, register_name, lines, checksums=(),
              source=None):
    """Stores one lyric; with a source name an earlier entry of that source is
    replaced (so loading the demo twice changes nothing). Returns its id."""
    if not title.strip():
        raise LyricsError("a lyric needs a title")
    if not lines:
        raise LyricsError("a lyric needs at least one line")
    sums = sorted({normalize_checksum(c) for c in checksums})
    lyric = "\n".join(lines)
    values = (artist, title, album, register_name, lyric, name_key(artist),
              name_key(title))
    with conn:
        row = None
        if source is not None:
            row = conn.execute("SELECT id FROM lyrics WHERE source = ?",
                               (source,)).fetchone()
        if row:
            lyric_id = row[0]
            conn.execute(
                "UPDATE lyrics SET artist = ?, title = ?, album = ?, register_name = ?,"
                " lyric = ?, artist_key = ?, title_key = ? WHERE id = ?",
                values + (lyric_id,))
            conn.execute("DELETE FROM checksums WHERE lyric_id = ?", (lyric_id,))
        else:
            lyric_id = conn.execute(
                "INSERT INTO lyrics (artist, title, album, register_name, lyric,"
                " artist_key, title_key, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                values + (source,)).lastrowid
        conn.executemany("INSERT INTO checksums (checksum, lyric_id) VALUES (?, ?)",
                         [(c, lyric_id) for c in sums])
    return lyric_id


def find_by_checksum(conn, checksum):
    return conn.execute(
        "SELECT l.artist, l.title, l.album, l.register_name, l.lyric"
        " FROM lyrics l JOIN checksums c ON c.lyric_id = l.id"
        " WHERE c.checksum = ? ORDER BY l.id LIMIT ?",
        (checksum.upper(), MAX_RESULTS)).fetchall()


def find_by_name(conn, artist, title):
    if name_key(artist):
        return conn.execute(
            "SELECT artist, title, album, register_name, lyric FROM lyrics"
            " WHERE title_key = ? AND artist_key = ? ORDER BY id LIMIT ?",
            (name_key(title), name_key(artist), MAX_RESULTS)).fetchall()
    return conn.execute(
        "SELECT artist, title, album, register_name, lyric FROM lyrics"
        " WHERE title_key = ? ORDER BY id LIMIT ?",
        (name_key(title), MAX_RESULTS)).fetchall()


# ---------------------------------------------------------------- .lrc files

def decode_lrc_bytes(data):
    """.lrc files come as UTF-8 or UTF-16 with a byte-order mark, as UTF-8
    without one, or in the Korean 8-bit code page."""
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        return data.decode("utf-16")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp949")


def format_time_tag(hundredths):
    minutes, rest = divmod(hundredths, 6000)
    seconds, hs = divmod(rest, 100)
    return "[%02d:%02d.%02d]" % (minutes, seconds, hs)


def parse_lrc(text):
    """Returns (header dict, time-tagged lines as "[mm:ss.xx]text" in time
    order). A line with several time tags gives one line per tag; tags with
    milliseconds or without a fraction are rewritten with hundredths."""
    header = {}
    timed = []
    for order, raw in enumerate(text.splitlines()):
        line = raw.strip()
        tags = []
        while True:
            m = TIME_TAG_RE.match(line)
            if not m:
                break
            minutes, seconds = int(m.group(1)), int(m.group(2))
            frac = m.group(3) or "0"
            hundredths = int((frac + "00")[:2]) if len(frac) < 3 else int(frac) // 10
            if seconds < 60:
                tags.append(minutes * 6000 + seconds * 100 + hundredths)
            line = line[m.end():]
        if tags:
            for t in tags:
                if t < 100 * 6000:      # the display tag has two minute digits
                    timed.append((t, order, line))
            continue
        m = HEADER_TAG_RE.match(line)
        if m:
            header.setdefault(m.group(1).lower(), m.group(2).strip())
    timed.sort()
    return header, [format_time_tag(t) + text for t, _, text in timed]


def import_lrc(conn, path, artist=None, title=None, checksums=()):
    with open(path, "rb") as f:
        data = f.read(MAX_LRC_BYTES + 1)
    if len(data) > MAX_LRC_BYTES:
        raise LyricsError("%s: file too large" % path)
    try:
        text = decode_lrc_bytes(data)
    except UnicodeDecodeError:
        raise LyricsError("%s: text encoding not recognised" % path)
    header, lines = parse_lrc(text)
    artist = artist if artist is not None else header.get("ar", "")
    title = title if title is not None else header.get("ti", "")
    if not title.strip():
        raise LyricsError("%s: no title ([ti:] header or --title)" % path)
    if not lines:
        raise LyricsError("%s: no time-tagged lines" % path)
    return add_lyric(conn, artist, title, header.get("al", ""),
                     header.get("by", ""), lines, checksums)


def load_demo(conn, demo_file=DEMO_FILE):
    with open(demo_file, encoding="utf-8") as f:
        demo = json.load(f)
    count = 0
    for entry in demo["entries"]:
        add_lyric(conn, entry["artist"], entry["title"], entry.get("album", ""),
                  entry.get("register_name", ""), entry["lines"],
                  [c for c in entry.get("checksums", []) if c],
                  source="demo:" + entry["id"])
        count += 1
    return count


# ---------------------------------------------------------------- SOAP

def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def child(elem, name):
    for c in elem:
        if local_name(c.tag) == name:
            return c
    return None


def parse_request(body):
    """Returns (method, fields dict of the query's element texts)."""
    if b"<!DOCTYPE" in body or b"<!ENTITY" in body:
        raise SoapFault(400, "Sender", "document type declarations are not allowed")
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise SoapFault(400, "Sender", "request is not well-formed XML: %s" % e)
    if local_name(root.tag) != "Envelope":
        raise SoapFault(400, "Sender", "request is not a SOAP envelope")
    soap_body = child(root, "Body")
    if soap_body is None or len(soap_body) == 0:
        raise SoapFault(400, "Sender", "SOAP body holds no call")
    call = soap_body[0]
    method = local_name(call.tag)
    if method not in ("GetLyric5", "GetResembleLyric2"):
        raise SoapFault(400, "Sender", "unknown method: %s" % method)
    query = child(call, "stQuery")
    if query is None:
        raise SoapFault(400, "Sender", "%s without stQuery" % method)
    fields = {local_name(c.tag): (c.text or "") for c in query}
    return method, fields


def text_xml(text):
    return xml_escape(NON_XML_RE.sub("", text))


def lyric_markup(lyric):
    return text_xml(LINE_BREAK.join(lyric.split("\n")))


def item_xml(row, tags):
    artist, title, album, register_name, lyric = row
    item, album_tag, artist_tag = tags
    return ("<%s><strRegisterName>%s</strRegisterName><%s>%s</%s><strTitle>%s</strTitle>"
            "<%s>%s</%s><strLyric>%s</strLyric></%s>" % (
                item, text_xml(register_name), artist_tag, text_xml(artist),
                artist_tag, text_xml(title), album_tag, text_xml(album),
                album_tag, lyric_markup(lyric), item))


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<soap:Envelope xmlns:soap="%s"><soap:Body>%s</soap:Body></soap:Envelope>'
            % (SOAP12_ENV, inner)).encode("utf-8")


def fault_xml(fault):
    return envelope(
        "<soap:Fault><soap:Code><soap:Value>soap:%s</soap:Value></soap:Code>"
        '<soap:Reason><soap:Text xml:lang="en">%s</soap:Text></soap:Reason>'
        "</soap:Fault>" % (fault.code, text_xml(fault.reason)))


def answer(conn, method, fields):
    """Returns the reply body for a parsed request."""
    if method == "GetLyric5":
        checksum = fields.get("strChecksum")
        if checksum is None:
            raise SoapFault(400, "Sender", "GetLyric5 without strChecksum")
        try:
            checksum = normalize_checksum(checksum)
        except LyricsError as e:
            raise SoapFault(400, "Sender", str(e))
        rows = find_by_checksum(conn, checksum)
        items = "".join(item_xml(r, ("GetLyric5Result", "strAlbum", "strArtist"))
                        for r in rows)
        return envelope('<GetLyric5Response xmlns="%s">%s</GetLyric5Response>'
                        % (SERVICE_NS, items))
    title = fields.get("strTitle")
    if title is None or not title.strip():
        raise SoapFault(400, "Sender", "GetResembleLyric2 without strTitle")
    rows = find_by_name(conn, fields.get("strArtistName", ""), title)
    items = "".join(item_xml(r, ("ST_GET_RESEMBLELYRIC2_RETURN", "strAlbumName",
                                 "strArtistName")) for r in rows)
    return envelope('<GetResembleLyric2Response xmlns="%s"><GetResembleLyric2Result>'
                    "%s</GetResembleLyric2Result></GetResembleLyric2Response>"
                    % (SERVICE_NS, items))


class LyricsHandler(BaseHTTPRequestHandler):
    server_version = "QuenvarelLyrics/1.0"
    protocol_version = "HTTP/1.0"
    timeout = REQUEST_TIMEOUT_S

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            super().log_message(fmt, *args)

    def send_reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", REPLY_CONTENT_TYPE)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def send_fault(self, fault):
        self.send_reply(fault.status, fault_xml(fault))

    def read_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise SoapFault(411, "Sender", "a Content-Length is required")
        length = self.headers.get("Content-Length")
        if length is None:
            raise SoapFault(411, "Sender", "a Content-Length is required")
        length = length.strip()
        # ASCII digits only: str.isdigit() also takes digits such as "\xb2"
        # that int() refuses.
        if not (length.isascii() and length.isdigit()):
            raise SoapFault(400, "Sender", "bad Content-Length")
        length = int(length)
        if length > MAX_BODY_BYTES:
            raise SoapFault(413, "Sender", "request body too large")
        body = self.rfile.read(length)
        if len(body) != length:
            raise SoapFault(400, "Sender", "request body shorter than its Content-Length")
        return body

    def do_POST(self):
        try:
            if self.path.split("?", 1)[0] != SERVICE_PATH:
                raise SoapFault(404, "Sender", "no service at %s" % self.path)
            method, fields = parse_request(self.read_body())
            conn = sqlite3.connect(self.server.db_path, timeout=10)
            try:
                reply = answer(conn, method, fields)
            finally:
                conn.close()
        except SoapFault as fault:
            self.send_fault(fault)
            return
        except sqlite3.Error as e:
            self.send_fault(SoapFault(500, "Receiver", "lyrics store: %s" % e))
            return
        if self.server.delay > 0:
            time.sleep(self.server.delay)
        self.send_reply(200, reply)

    def do_GET(self):
        self.send_fault(SoapFault(405, "Sender", "use POST"))

    do_HEAD = do_PUT = do_DELETE = do_GET


class LyricsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, db_path, quiet=False, delay=0.0):
        # Port 0 (any free port) is bound without SO_REUSEADDR: with it, a
        # program binding the same number with SO_REUSEADDR could take the
        # port between bind and listen. A port given by number keeps it, so
        # that a restart need not wait for the last run's connections.
        self.allow_reuse_address = address[1] != 0
        super().__init__(address, LyricsHandler)
        self.db_path = db_path
        self.quiet = quiet
        self.delay = delay

    def handle_error(self, request, client_address):
        # A client that hangs up or stalls is no reason to print a traceback.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def make_server(host, port, db_path, quiet=False, delay=0.0):
    open_db(db_path).close()        # creates the tables of a new store
    return LyricsServer((host, port), db_path, quiet, delay)


def write_ready_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


# ---------------------------------------------------------------- commands

def cmd_serve(args):
    server = make_server(args.host, args.port, args.db, args.quiet, args.delay)
    port = server.server_address[1]
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(
        target=server.shutdown, daemon=True).start())
    print("lyrics service on http://%s:%d%s (store %s)"
          % (args.host, port, SERVICE_PATH, args.db), flush=True)
    if args.ready_file:
        write_ready_file(args.ready_file, port)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


def cmd_import_lrc(args):
    with open_db(args.db) as conn:
        lyric_id = import_lrc(conn, args.file, args.artist, args.title,
                              [args.checksum] if args.checksum else [])
    print("imported %s as lyric %d" % (args.file, lyric_id))
    return 0


def cmd_list(args):
    conn = open_db(args.db)
    rows = conn.execute(
        "SELECT l.id, l.artist, l.title, l.album, l.lyric,"
        " (SELECT group_concat(checksum, ',') FROM checksums WHERE lyric_id = l.id)"
        " FROM lyrics l ORDER BY l.id").fetchall()
    conn.close()
    for lyric_id, artist, title, album, lyric, sums in rows:
        print("%d\t%s\t%s\t%s\t%d lines\t%s" % (
            lyric_id, artist, title, album, lyric.count("\n") + 1, sums or "-"))
    return 0


def cmd_load_demo(args):
    with open_db(args.db) as conn:
        count = load_demo(conn)
    print("loaded %d demo lyrics into %s" % (count, args.db))
    return 0


def build_parser():
    db_help = "SQLite file of the lyrics (default: %s)" % DEFAULT_DB
    parser = argparse.ArgumentParser(description="Local lyrics web service for Quenvarel2.")
    parser.add_argument("--db", default=DEFAULT_DB, help=db_help)
    sub = parser.add_subparsers(dest="command", required=True)

    def command(name, func, help_text):
        p = sub.add_parser(name, help=help_text)
        # --db is accepted after the command name as well.
        p.add_argument("--db", default=argparse.SUPPRESS, help=db_help)
        p.set_defaults(func=func)
        return p

    p = command("serve", cmd_serve, "answer lyric requests over HTTP")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8931, help="0 picks a free port")
    p.add_argument("--ready-file", help="file that receives the port once listening")
    p.add_argument("--quiet", action="store_true", help="do not log each request")
    p.add_argument("--delay", type=float, default=0.0,
                   help="seconds to wait before each answer (a slow service)")

    p = command("import-lrc", cmd_import_lrc, "store the lyric of an .lrc file")
    p.add_argument("file")
    p.add_argument("--artist", help="default: the file's [ar:] header")
    p.add_argument("--title", help="default: the file's [ti:] header")
    p.add_argument("--checksum", help="audio checksum, 32 hexadecimal digits")

    command("list", cmd_list, "list the stored lyrics")
    command("load-demo", cmd_load_demo, "store the demo lyrics (again)")
    return parser


def main(argv=None):
    args = build_parser().parse_args(argv)
    try:
        return args.func(args)
    except (LyricsError, OSError, sqlite3.Error, ValueError) as e:
        print("lyrics_service: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
