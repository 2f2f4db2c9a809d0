"""Prints each HTTP reply a Chromium net log (--log-net-log) holds, a line
each: the URL and the status line. The log of a browser ended by a signal
lacks its closing brackets; its events are one a line, so it is read by line."""
import json
import sys

urls = {}
replies = []
with open(sys.argv[1], encoding="utf-8") as log:
    for line in log:
        try:
            event = json.loads(line.strip().rstrip(","))
        except json.JSONDecodeError:
            continue  # the head and tail of the file, and a last line cut off
        if not isinstance(event, dict) or "source" not in event:
            continue
        source = event["source"]["id"]
        params = event.get("params", {})
        if "url" in params:
            urls.setdefault(source, params["url"])
        headers = params.get("headers")
        if isinstance(headers, list) and headers and headers[0].startswith("HTTP/"):
            replies.append((source, headers[0]))
for source, status in replies:
    print(urls.get(source, "?"), status)
