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
                (the clip's last second should lie past a change of scene that
                waits for the music: 8 and 5 do)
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
# capture's frame that has its picture: the page presents refresh k before
# the frame flipped at that moment, and a page held up for a moment (a
# loaded machine) shows its frames later; two seconds.
MATCH_WINDOW = 120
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
    stride = width + 1
    rows = []
    previous = bytearray(width)
    for y in range(height):
        kind = raw[y * stride]
        row = bytearray(raw[y * stride + 1:(y + 1) * stride])
        if kind != 0:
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
    colours = [palette[i * 3:i * 3 + 3] if i * 3 + 3 <= len(palette) else b"\0\0\0" for i in range(256)]
    return width, height, b"".join(colours[i] for row in rows for i in row)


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
                "--disable-backgrounding-occluded-windows", "--disable-dev-shm-usage", "--window-size=1024,768",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root

        def pass_pipe():
            # (A pipe already on descriptor 3 or 4 keeps its close-on-exec
            # flag through a dup2 onto itself: cleared here.)
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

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

    def press(self, code, key):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "code": code, "key": key})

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
  started: zdemoPage.runStartedAt, first: zdemoPage.firstPresentAt, now: performance.now(),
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

def capture_pictures(capture):
    """Every frame of a capture by its picture: a page that fell behind for
    a moment (a loaded machine) still shows the show's own frames."""
    frames_csv = os.path.join(capture, "frames.csv")
    rows = [line.split(",") for line in open(frames_csv).read().splitlines()[1:]]
    if not rows:
        fail(f"{frames_csv}: no frames")
    by_picture = {}
    for index, row in enumerate(rows):
        width, height, rgb = read_png(os.path.join(capture, "frames", f"{index:06d}.png"))
        by_picture.setdefault((width, height, rgb), []).append(int(row[0]))
    return by_picture


def match_pictures(browser, by_picture, count, spacing, after_refresh=0):
    """Samples the canvas until `count` different pictures were each found
    among the capture's frames near the refresh the page presented them at;
    returns (refresh, frame) pairs and how many different pictures it saw."""
    matched = []
    pictures = set()
    deadline = time.monotonic() + WAIT_LIMIT_S
    while len(matched) < count and time.monotonic() < deadline:
        snap = json.loads(browser.evaluate(SNAPSHOT))
        if snap["text"] or snap["refresh"] < after_refresh:
            time.sleep(0.05)
            continue
        rgb = base64.b64decode(snap["rgb"])
        pictures.add(zlib.crc32(rgb))
        k = int(snap["refresh"])
        ks = by_picture.get((snap["width"], snap["height"], rgb))
        if not ks:
            fail(f"the canvas at refresh {k} is none of the capture's frames")
        found = min(ks, key=lambda f: abs(f - k))
        if abs(found - k) > MATCH_WINDOW:
            fail(f"the canvas at refresh {k} shows the capture's frame {found}: the page's clock is off")
        if not matched or found != matched[-1][1]:
            matched.append((k, found))
        time.sleep(spacing)
    if len(matched) < count:
        fail(f"only {len(matched)} different pictures matched the capture")
    return matched, len(pictures)


def check_bad_address(server):
    """A bad value in the page's address: the usage on the page, no start."""
    browser = Browser()
    try:
        browser.open_page()
        browser.send("Page.navigate", {"url": f"http://127.0.0.1:{server.server_address[1]}/index.html?fps=fast"})
        usage = browser.wait_for("!document.getElementById('usage').hidden && "
                                 "document.getElementById('usage').textContent", "the usage on the page")
        time.sleep(0.3)
        s = state(browser)
        start_shown = browser.evaluate("!document.getElementById('start').hidden")
    finally:
        browser.close()
    if "bad value for fps: 'fast'" not in usage or "start=SECONDS" not in usage:
        fail(f"the usage on the page is not the one for a bad fps: {usage[:200]}")
    if start_shown or s["presents"] != 0:
        fail("with a bad address the show could still be started")
    print("page check: a bad value in the address shows the usage on the page, and no start screen")


def check(args):
    by_picture = capture_pictures(args.capture)
    server = serve(args.page)
    check_bad_address(server)
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html?start={args.start:g}&length={args.length:g}"
    browser = Browser()
    try:
        load_and_start(browser, url)
        matched, different = match_pictures(browser, by_picture, args.pictures, args.length / (args.pictures + 2))
        heard = state(browser)
        # The sound context stops: the silent card takes the music on, the
        # page says why, and the show goes on.
        browser.evaluate("zdemoPage.audio.suspend(), 0")
        browser.wait_for("document.getElementById('note').textContent.includes('audio device lost')",
                         "the note of the lost sound", 10)
        lost = state(browser)
        time.sleep(0.3)
        after_loss = state(browser)
        if after_loss["presents"] <= lost["presents"]:
            fail("the show stood still once the sound context stopped")
        # A key ends the show, as in the window: the closing text screen stays
        # on the canvas, with the control to play again.
        browser.press("KeyQ", "q")
        browser.wait_for("!document.getElementById('again').hidden", "the end after a key", 10)
        s = state(browser)
        if "length reached" in s["note"] or after_loss["ended"]:
            fail("the show ended by its length, not by the key")
        if not s["text"]:
            fail("after the end the canvas does not show the text screen")
        errors = browser.errors()
        lines = browser.console_lines()
    finally:
        browser.close()

    print(f"page check: {s['presents']} pictures presented, {different} different ones sampled; "
          f"the canvas equals the capture's frames at refreshes " +
          ", ".join(f"{k} (frame {f})" for k, f in matched))
    print(f"page check: sound context {heard['audio']} at {heard['sampleRate']} Hz, {heard['samples']} frames taken; "
          f"note: {heard['note'] or 'none'}")
    seconds = (heard["now"] - heard["started"]) / 1000
    if heard["audio"] != "running" or heard["samples"] < 48000 * seconds / 2:
        fail("the sound context did not run or took too few samples")
    if heard["sampleRate"] != 48000:
        fail(f"the sound context runs at {heard['sampleRate']} Hz, not the card's 48000")
    if "sound" in heard["note"] or "audio" in heard["note"]:
        fail(f"the page noted: {heard['note']}")
    if heard["presents"] < 30 * seconds:
        fail("too few pictures presented")
    if not any("zdemo" in line or "Greets" in line for line in lines):
        fail("the console's lines did not reach the browser's console")
    if errors:
        fail("errors reached the console:\n  " + "\n  ".join(errors))
    print(f"page check: once the sound context stopped: \"{lost['note']}\", the show went on")
    print("page check: no error reached the console; the console's lines did")

    # A browser without WebAudio: the silent card from the start, one line
    # on the page, and the show's own frames in time all the same (its
    # waits on the music end as the card plays it).
    browser = Browser()
    try:
        browser.open_page()
        browser.send("Page.addScriptToEvaluateOnNewDocument",
                     {"source": "delete window.AudioContext; delete window.webkitAudioContext;"})
        browser.send("Page.navigate", {"url": url})
        browser.wait_for("!document.getElementById('start').hidden", "the start screen")
        browser.click(512, 384)
        browser.wait_for("zdemoPage.presents > 0", "the first picture after the click")
        matched, _ = match_pictures(browser, by_picture, 2, args.length / 4)
        # The clip's last half second: past a scene that ends when the music
        # reaches its place, which only a card that plays the music reaches.
        late, _ = match_pictures(browser, by_picture, 1, 0.05, (args.start + args.length - 0.6) * 60)
        matched += late
        browser.wait_for("!document.getElementById('again').hidden", "the end of the clip", args.length + 30)
        s = state(browser)
        errors = browser.errors()
    finally:
        browser.close()
        server.shutdown()
    if "no audio device" not in s["note"] and "no audio device" not in " ".join(browser.console_lines()):
        fail(f"without WebAudio the page did not say why there is no sound (note: {s['note']})")
    if errors:
        fail("errors reached the console without WebAudio:\n  " + "\n  ".join(errors))
    seconds = (s["now"] - s["started"]) / 1000
    print(f"page check: without WebAudio the silent card played the clip in {seconds:.1f} s, the canvas equal to "
          f"the capture's frames at refreshes " + ", ".join(f"{k} (frame {f})" for k, f in matched))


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
    parser.add_argument("--length", type=float, default=5, help="the clip; the check ends it early with a key")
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
