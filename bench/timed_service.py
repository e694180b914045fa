#!/usr/bin/env python3
"""The local lyrics service with a clock on every request, for the request
benchmark: for each connection it appends to TIMING_FILE the milliseconds
from the moment the service accepted it until the service closed it (reading
the request, the lookup, the reply). The client's time for a search minus
this is the client's own overhead.

    timed_service.py TIMING_FILE serve --db F --port 0 --ready-file R --quiet
"""

import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "lyrics_service"))

import lyrics_service  # noqa: E402


def main():
    timing_path = sys.argv[1]
    timing = open(timing_path, "a", buffering=1)
    lock = threading.Lock()
    accepted_at = {}  # socket -> perf_counter() when accepted

    class TimedServer(lyrics_service.LyricsServer):
        def process_request(self, request, client_address):
            with lock:
                accepted_at[request] = time.perf_counter()
            super().process_request(request, client_address)

        def shutdown_request(self, request):
            super().shutdown_request(request)
            now = time.perf_counter()
            with lock:
                accepted = accepted_at.pop(request, None)
                if accepted is not None:
                    timing.write("%.3f\n" % ((now - accepted) * 1000.0))

    lyrics_service.LyricsServer = TimedServer
    return lyrics_service.main(sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
