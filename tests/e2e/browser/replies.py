"""Prints the status of each HTTP reply a Chromium net log (--log-net-log)
holds, a line each: the URL and the status code. A reply's status comes from
its status line; a WebSocket handshake's refusal is logged only as the
browser's message about it. The log of a browser ended by a signal lacks
its closing brackets; its events are one a line, so it is read by line."""
import json
import re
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
        if isinstance(headers, list) and headers and re.match(r"HTTP/[0-9.]+ [0-9]{3}( |$)", headers[0]):
            replies.append((source, headers[0].split()[1]))
        refused = re.search(r"WebSocket handshake: Unexpected response code: ([0-9]{3})", params.get("message", ""))
        if refused:
            replies.append((source, refused.group(1)))
for source, status in replies:
    print(urls.get(source, "?"), status)
