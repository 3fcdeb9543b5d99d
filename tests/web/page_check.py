#!/usr/bin/env python3
"""Plays the show's page (build/web) in headless Chromium and checks it, or
measures it.

The page is served from 127.0.0.1 by a server of this script's own; Chromium
is driven through the DevTools protocol over --remote-debugging-pipe. The
check: the page loads, shows its start screen, starts on a synthetic click,
presents frames that change, its AudioContext runs and takes samples, no
error reaches the console, and the canvas at several presented refreshes
holds exactly the pixels of the native capture's frame of a refresh next to
it (the page's real-time clock may present a refresh a little before or
after the capture's; the picture itself must be one of the show's frames,
colour for colour).

  page_check.py --page DIR --capture DIR [--start S] [--length L]
  page_check.py --page DIR --figures [--seconds N]

--capture is a native capture of the clip from a second before it to a second
after it (zdemo --capture DIR --start S-1 --length L+2): the page presents
refresh k before the frame that the show flips at that very moment, the
capture after it. Choose a clip whose pictures do not follow the music's
level (scene 7's page colour does: in real time the mixer runs ahead of the
sound heard, as a device's buffer has it). --figures prints the page's main-thread time per second of
show, the frames presented per second and the time from the click to the
first frame, as JSON on the last line.
"""

import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# How far (in refreshes) the page's presented refresh may lie from the
# capture's frame that has its picture.
MATCH_WINDOW = 30
# Every wait of the check gives up after this long.
WAIT_LIMIT_S = 60


def fail(message):
    sys.exit(f"page check: {message}")


# ---------------------------------------------------------------- PNG

def read_png(path):
    """The 8-bit indexed PNG of a capture frame as (width, height, RGB bytes)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG")
    at = 8
    idat = b""
    palette = None
    width = height = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                fail(f"{path}: not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows = []
    previous = bytearray(width)
    stride = width + 1
    for y in range(height):
        kind = raw[y * stride]
        row = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = row[x - 1] if x > 0 else 0
            b = previous[x]
            c = previous[x - 1] if x > 0 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (row[x] + pred) & 0xFF
        rows.append(bytes(row))
        previous = row
    rgb = bytearray()
    for row in rows:
        for index in row:
            rgb += palette[index * 3:index * 3 + 3]
    return width, height, bytes(rgb)


# ---------------------------------------------------------------- server

def serve(directory):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---------------------------------------------------------------- Chromium

def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    fail("no Chromium (Debian's chromium package)")


class Browser:
    """Headless Chromium on the DevTools protocol: messages are JSON, each
    ended by a NUL byte, on the pipe's descriptors 3 (to it) and 4 (from it)."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="zdemo-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        args = [find_chromium(), "--headless", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows", "--window-size=1024,768", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root

        def pass_pipe():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(args, preexec_fn=pass_pipe, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                fail("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Runtime.enable", "Log.enable", "Page.enable", "Performance.enable"):
            self.send(domain)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, limit=WAIT_LIMIT_S):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None  # the page is not there yet
            if value:
                return value
            time.sleep(0.05)
        fail(f"{what}: not within {limit} s")

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def errors(self):
        """What reached the console as an error, and uncaught exceptions."""
        found = []
        for event in self.events:
            method = event.get("method")
            params = event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append(" ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                found.append(json.dumps(params.get("exceptionDetails", {}))[:500])
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                entry = params["entry"]
                # The page asks for no icon; the server's 404 for one is not the page's error.
                if "favicon.ico" not in entry.get("url", "") and "favicon.ico" not in entry.get("text", ""):
                    found.append(entry.get("text", ""))
        return found

    def console_lines(self):
        return [" ".join(str(a.get("value", "")) for a in e["params"].get("args", []))
                for e in self.events if e.get("method") == "Runtime.consoleAPICalled"]

    def main_thread_seconds(self):
        metrics = {m["name"]: m["value"] for m in self.send("Performance.getMetrics")["metrics"]}
        return metrics.get("TaskDuration", 0.0)


STATE = """JSON.stringify({presents: zdemoPage.presents, refresh: zdemoPage.lastRefresh, text: zdemoPage.lastText,
  samples: zdemoPage.samples, audio: zdemoPage.audio ? zdemoPage.audio.state : "none",
  sampleRate: zdemoPage.audio ? zdemoPage.audio.sampleRate : 0, note: document.getElementById("note").textContent,
  started: zdemoPage.startedAt, first: zdemoPage.firstPresentAt, now: performance.now(),
  ended: !document.getElementById("again").hidden})"""

SNAPSHOT = """(() => {
  const c = document.getElementById("monitor");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, j = 0; i < d.length; i += 4) { rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2]; }
  let s = "";
  for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  return JSON.stringify({refresh: zdemoPage.lastRefresh, text: zdemoPage.lastText, width: c.width, height: c.height,
                         rgb: btoa(s)});
})()"""


def state(browser):
    return json.loads(browser.evaluate(STATE))


def load_and_start(browser, url):
    browser.open_page()
    browser.send("Page.navigate", {"url": url})
    browser.wait_for("!document.getElementById('start').hidden", "the start screen")
    browser.click(512, 384)
    browser.wait_for("zdemoPage.presents > 0", "the first picture after the click")


# ---------------------------------------------------------------- the check

def check(args):
    frames_csv = os.path.join(args.capture, "frames.csv")
    rows = [line.split(",") for line in open(frames_csv).read().splitlines()[1:]]
    if not rows:
        fail(f"{frames_csv}: no frames")
    first_k = int(rows[0][0])
    frames = {}

    def frame(k):
        if k not in frames:
            path = os.path.join(args.capture, "frames", f"{k - first_k:06d}.png")
            frames[k] = read_png(path) if 0 <= k - first_k < len(rows) else None
        return frames[k]

    server = serve(args.page)
    browser = Browser()
    try:
        query = f"?start={args.start}&length={args.length}"
        url = f"http://127.0.0.1:{server.server_address[1]}/index.html{query}"
        load_and_start(browser, url)
        matched = []
        pictures = set()
        deadline = time.monotonic() + WAIT_LIMIT_S
        while len(matched) < args.pictures and time.monotonic() < deadline:
            snap = json.loads(browser.evaluate(SNAPSHOT))
            if snap["text"]:
                time.sleep(0.05)
                continue
            rgb = base64.b64decode(snap["rgb"])
            pictures.add(zlib.crc32(rgb))
            k = int(snap["refresh"])
            found = None
            for offset in sorted(range(-MATCH_WINDOW, MATCH_WINDOW + 1), key=abs):
                f = frame(k + offset)
                if f and f[0] == snap["width"] and f[1] == snap["height"] and f[2] == rgb:
                    found = k + offset
                    break
            if found is None:
                fail(f"the canvas at refresh {k} is none of the capture's frames {k - MATCH_WINDOW} to "
                     f"{k + MATCH_WINDOW}")
            if not matched or found != matched[-1][1]:
                matched.append((k, found))
            time.sleep(args.length / (args.pictures + 2))
        if len(matched) < args.pictures:
            fail(f"only {len(matched)} different pictures matched the capture")
        browser.wait_for("!document.getElementById('again').hidden", "the end of the clip", args.length + 30)
        s = state(browser)
        errors = browser.errors()
        lines = browser.console_lines()
    finally:
        browser.close()
        server.shutdown()

    print(f"page check: {s['presents']} pictures presented, {len(pictures)} different ones sampled; "
          f"the canvas equals the capture's frames at refreshes " +
          ", ".join(f"{k} (frame {f})" for k, f in matched))
    print(f"page check: sound context {s['audio']} at {s['sampleRate']} Hz, {s['samples']} frames taken; "
          f"note: {s['note'] or 'none'}")
    if s["audio"] != "running" or s["samples"] < 48000 * args.length / 2:
        fail("the sound context did not run or took too few samples")
    if s["sampleRate"] != 48000:
        fail(f"the sound context runs at {s['sampleRate']} Hz, not the card's 48000")
    if "sound" in s["note"] or "audio" in s["note"]:
        fail(f"the page noted: {s['note']}")
    if s["presents"] < 30 * args.length:
        fail("too few pictures presented")
    if not any("zdemo" in line or "Greets" in line for line in lines):
        fail("the console's lines did not reach the browser's console")
    if errors:
        fail("errors reached the console:\n  " + "\n  ".join(errors))
    print("page check: no error reached the console; the console's lines did")


# ---------------------------------------------------------------- figures

def figures(args):
    server = serve(args.page)
    browser = Browser()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/index.html?start={args.start:g}"
        load_and_start(browser, url)
        browser.wait_for("zdemoPage.firstPresentAt !== null", "the first frame")
        s0 = state(browser)
        busy0 = browser.main_thread_seconds()
        t0 = time.monotonic()
        time.sleep(args.seconds)
        s1 = state(browser)
        busy1 = browser.main_thread_seconds()
        t1 = time.monotonic()
        errors = browser.errors()
    finally:
        browser.close()
        server.shutdown()
    elapsed = t1 - t0
    result = {
        "main_thread_ms_per_s": 1000 * (busy1 - busy0) / elapsed,
        "presents_per_s": (s1["presents"] - s0["presents"]) / elapsed,
        "click_to_first_frame_ms": s0["first"] - s0["started"],
        "audio_frames_per_s": (s1["samples"] - s0["samples"]) / elapsed,
        "audio": s1["audio"],
        "errors": len(errors),
    }
    print(json.dumps(result))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--capture")
    parser.add_argument("--start", type=float, default=20)
    parser.add_argument("--length", type=float, default=5)
    parser.add_argument("--pictures", type=int, default=3)
    parser.add_argument("--figures", action="store_true")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    if args.figures:
        figures(args)
    elif args.capture:
        check(args)
    else:
        parser.error("--capture or --figures")


if __name__ == "__main__":
    main()
