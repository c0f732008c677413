#!/usr/bin/env python3
"""The page in headless Chromium, checked against the native headless runner.

    check_page.py BUILD_WEB_DIR NATIVE_QUASTRELL_RUN [WORK_DIR]

Serves the page's folder from a sub-path of a local server on 127.0.0.1, loads it, and plays
as a person would: a key at the instructions, P at the title, the arrows in play, a pause by
losing the focus. At each stop the page's canvas must equal, pixel for pixel, the screen
that the native runner shows at the same moment of the game given the same keys at the same
times (the page records both). It also checks that the ship moved, that the sound scheduled
at the title has the pitches of the native run's, that the pass period held, that a pause
stops the clock and the sound and releases held keys, and that the console shows no error.
A third session emulates a touch screen and plays with touches on the picture and the
on-screen buttons, and goes fullscreen by the button. Prints the page's measured figures.
Exits 1 on any failure.
"""

import functools
import gzip
import http.server
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SUB_PATH = "/games/quastrell/"
CLOCK = 12 * 3600  # the runner's default --clock
failures = []
passed = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    (passed if ok else failures).append(what)


def read_png(path):
    """RGB pixels of an 8-bit RGB PNG (what the runner writes), as 0xRRGGBB ints."""
    data = open(path, "rb").read()
    pos, chunks = 8, []
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "expected 8-bit RGB"
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        pixels += [line[i] << 16 | line[i + 1] << 8 | line[i + 2] for i in range(0, stride, 3)]
    return width, height, pixels


def read_wav(path):
    data = open(path, "rb").read()
    pos = 12
    while pos < len(data):
        kind, length = struct.unpack("<4sI", data[pos:pos + 8])
        if kind == b"data":
            body = data[pos + 8:pos + 8 + length]
            return struct.unpack("<%dh" % (len(body) // 2), body)
        pos += 8 + length
    return ()


KEY_NAMES = {0x100: "left", 0x101: "right", 0x102: "up", 0x103: "down", 0x0d: "enter",
             0x1b: "esc", 0x20: "space", 0x09: "tab", 0x08: "backspace"}


def key_name(code):
    if 0x21 <= code <= 0x7e and chr(code) != "#":
        return chr(code)
    if 0x10a <= code <= 0x113:
        return "kp%d" % (code - 0x10a)
    return KEY_NAMES[code]


def key_script(log, until):
    """The page's keys, as the game got them, as a key file for the runner. A key still
    held is let go just after `until` (the host has let go of it, but the game has not yet
    read it: the pass at `until` still saw it held)."""
    lines, down = [], {}
    for time_us, key, is_down in log:
        if is_down:
            down[key] = time_us
        elif key in down:
            lines.append("%.6f-%.6f %s" % (down.pop(key) / 1e6, time_us / 1e6, key_name(key)))
    for key, since in down.items():
        lines.append("%.6f-%.6f %s" % (since / 1e6, max(since, until + 1) / 1e6, key_name(key)))
    return "\n".join(lines) + "\n"


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def translate_path(self, path):
        if not path.startswith(SUB_PATH):
            return "/nonexistent"
        return super().translate_path("/" + path[len(SUB_PATH):])


class Session:
    def __init__(self, browser, runner, work):
        self.b, self.runner, self.work = browser, runner, work
        self.stops = 0

    def js(self, expression):
        return self.b.evaluate(expression)

    def get(self, *names):
        """What the game's worker keeps, by name (one value, or a list for several)."""
        return self.js("quastrell.get(%r)" % (names[0] if len(names) == 1 else list(names)))

    def native(self, keys, extra, until=0):
        """The native runner on `keys` (as a key file of this stop) with `extra` options; what
        it printed."""
        path = os.path.join(self.work, "keys-%d.txt" % self.stops)
        open(path, "w").write(key_script(keys, until))
        command = [self.runner, "--clock", "12:00:00", "--keys", path] + extra
        return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout

    def settle(self, quiet=0.6, timeout=30):
        """Waits until the game has waited for a key for `quiet` seconds (its clock follows
        the page's then, where a timed wait runs it ahead)."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            clock, real, shown = self.get("clock", "realMs", "screenTime")
            t = -1 if clock > real * 1000 + 1000 else shown
            if t != last or t < 0:
                last, since = t, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.05)
        raise cdp.BrowserError("the game never settled")

    def pause(self, timeout=10):
        """Pauses as when the page loses the focus; waits until the game's worker stands in the
        pause with its screen drawn (the worker says so as it sleeps), however late the
        machine's load makes it."""
        self.js("window.dispatchEvent(new Event('blur'))")
        self.b.wait_for("quastrell.paused()")
        deadline = time.monotonic() + timeout
        while not self.get("still"):
            if time.monotonic() > deadline:
                raise cdp.BrowserError("the page's worker never stood still in the pause")
            time.sleep(0.05)

    def keys_when(self, done, timeout=10):
        """The game's key record once `done(keys)` holds (the worker reads keys at its own
        pace), or as it is after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        keys = self.get("keys")
        while not done(keys) and time.monotonic() < deadline:
            time.sleep(0.05)
            keys = self.get("keys")
        return keys

    def resume(self):
        """Resumes with a key, as a player would; that key must not reach the game."""
        self.b.press("KeyX", "x", 88, "x")
        self.b.wait_for("!quastrell.paused()")
        time.sleep(0.1)
        check(all(k[1] != ord("x") for k in self.get("keys")),
              "the key that resumes is not the game's")

    def compare(self, what):
        """The canvas against the native runner's screen at the page's moment of the game."""
        self.stops += 1
        shown, keys = self.get("screenTime", "keys")
        source, screen = self.get("source"), self.get("screen")
        png = os.path.join(self.work, "native-%d.png" % self.stops)
        self.native(keys, ["--shot", "%.6f:%s" % (shown / 1e6, png)], until=shown)
        w, h, pixels = read_png(png)
        same = (source["width"], source["height"]) == (w, h) and source["pixels"] == pixels
        differing = sum(1 for a, b in zip(source["pixels"], pixels) if a != b)
        check(same, "%s: the canvas equals the native screen at %.3f s (%d pixels differ)"
              % (what, shown / 1e6, differing))
        kx, ky = screen["width"] // w, screen["height"] // h
        scaled = all(screen["pixels"][y * screen["width"] + x] == pixels[(y // ky) * w + x // kx]
                     for y in range(0, screen["height"], 7) for x in range(screen["width"]))
        check(kx >= 1 and ky >= 1 and screen["width"] == w * kx and scaled,
              "%s: the shown canvas is the screen at %dx%d whole pixels" % (what, kx, ky))
        return shown, keys


def zero_crossings(samples):
    """Crossings of the window's mean, with hysteresis of a quarter of its swing: the count
    of a tone's half cycles, whatever offset or ringing the speaker's filters leave."""
    mean = sum(samples) / len(samples)
    swing = max(abs(v - mean) for v in samples) or 1
    count, state = 0, 0
    for v in samples:
        level = 1 if v - mean > swing / 4 else -1 if v - mean < -swing / 4 else state
        if state and level != state:
            count += 1
        state = level
    return count


def check_title_sound(session, title_time, keys):
    """The sound scheduled at the title against the native run's WAV, window by window."""
    blocks = session.get("samples")
    wav = os.path.join(session.work, "native.wav")
    session.native(keys, ["--until", "%.6f" % (title_time / 1e6 + 2), "--audio", wav])
    native = read_wav(wav)
    page = {}
    for block in blocks:
        for i, v in enumerate(block["data"]):
            page[block["first"] + i] = v
    check(len(blocks) > 0, "sound was scheduled (%d blocks)" % len(blocks))
    # The title tune is queued as the title is finished; its notes follow the title's clicks.
    window = 48000 * 40 // 1000
    start = int(title_time * 48 / 1000) - 48000
    compared = matched = 0
    for first in range(start, start + 3 * 48000, window):
        if any(first + i not in page for i in range(window)) or first + window > len(native):
            continue
        ours = [page[first + i] for i in range(window)]
        theirs = native[first:first + window]
        if max(abs(v) for v in theirs) < 1000:
            continue  # silence (a rest between notes, or the queue's end)
        compared += 1
        if abs(zero_crossings(ours) - zero_crossings(theirs)) <= 1:
            matched += 1
    check(compared >= 10 and matched == compared,
          "the title's clicks and tune have the native run's pitches (%d of %d windows)"
          % (matched, compared))


def listen(session, seconds):
    """The loudest sample that reached the audio output over `seconds`."""
    loudest, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        loudest = max(loudest, session.js("quastrell.heard()"))
        time.sleep(0.02)
    return loudest


def pass_periods(passes, native_report):
    """Real-time lengths of the page's passes that the game paced one after another."""
    steps = [(b[0] - a[0], b[1] - a[1]) for a, b in zip(passes, passes[1:])]
    paced = statistics.mode(s[0] for s in steps)  # the pass period on the game's clock
    real = sorted(s[1] for s in steps if s[0] == paced)
    p50 = real[len(real) // 2]
    p95 = real[min(len(real) - 1, (95 * len(real) + 99) // 100 - 1)]
    window = float(next(line.split()[1] for line in native_report.splitlines()
                        if line.startswith("pass_ms_p50 ")))
    return p50, p95, window, len(real)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    folder, runner = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="quastrell-page-")
    os.makedirs(work, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d%s?clock=%d&test" % (server.server_address[1], SUB_PATH, CLOCK)

    size = sum(len(gzip.compress(open(os.path.join(folder, f), "rb").read(), 9))
               for f in ("quastrell.js", "quastrell.wasm", "page.js", "audio_worklet.js"))
    print("figure  .js + .wasm gzipped: %.1f KB (the page's scripts included)" % (size / 1024))

    browser = cdp.Browser(width=960, height=800)
    try:
        browser.open_page()
        browser.send("Performance.enable")
        browser.navigate(url)
        s = Session(browser, runner, work)
        browser.wait_for("quastrell.firstDraw > 0")
        print("figure  first picture %.0f ms after the script started"
              % s.js("quastrell.firstDraw - quastrell.scriptStart"))
        check(s.js("document.getElementById('touch').hidden"),
              "with a mouse the touch buttons are hidden")
        check_laid_out(browser, "with a mouse", ["#box", "#help", "#credits"])
        credits = s.js("document.querySelector('#credits a').href")
        try:
            with urllib.request.urlopen(credits) as reply:
                notice = reply.read().decode()
        except urllib.error.URLError as error:  # not published with the page
            notice = str(error)
        check(all(w in notice for w in ("VileR", "CC BY-SA 4.0", "MIT", "What was changed",
                                        "https://creativecommons.org/licenses/by-sa/4.0/")),
              "the page's credits link (%s) leads to the notices of the font and the game"
              % credits)
        s.settle()
        s.pause()
        s.compare("instructions")
        s.resume()

        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        heard = listen(s, 2)  # more of the title tune
        check(heard > 0.01, "the sound reached the audio output (loudest sample %.3f)" % heard)
        s.pause()
        check(s.js("quastrell.audioState()") != "running", "a pause stops the sound")
        clock = s.get("realMs")
        time.sleep(1)
        check(abs(s.get("realMs") - clock) < 1, "a pause stops the clock")
        title_time, keys = s.compare("title")
        check_title_sound(s, title_time, keys)
        s.resume()
        time.sleep(8)  # the tune ends and the audio rests
        idle = load(browser, 5)

        browser.press("KeyP", "p", 80, "p")
        time.sleep(9)  # the banners and the fly-in
        s.pause()
        before = s.compare("play")
        s.resume()
        for code, vk in (("Escape", 27), ("Pause", 19)):  # the window's pause keys
            browser.press(code, code, vk)
            check(browser.wait_for("quastrell.paused()", timeout=5), code + " pauses the page")
            s.resume()
        check(all(k[1] != 0x1b for k in s.get("keys")), "Esc did not reach the game")
        browser.key("keyDown", "ArrowLeft", "ArrowLeft", 37)
        time.sleep(1.2)
        s.pause()  # with the arrow still held: the pause lets it go
        browser.key("keyUp", "ArrowLeft", "ArrowLeft", 37)
        after, keys = s.compare("play, after holding the left arrow")
        s.resume()
        keys = s.keys_when(lambda keys: any(k[1] == 0x100 and not k[2] for k in keys))
        up = [k for k in keys if k[1] == 0x100 and not k[2]]
        check(len(up) == 1 and up[0][0] <= after + 100000,
              "the held arrow was let go when the page lost the focus")
        trace = os.path.join(work, "native.trace")
        s.native(keys, ["--until", "%.6f" % (after / 1e6), "--trace", trace])
        ship = ship_positions(trace)
        x0 = ship_at(ship, before[0] / 1e6)
        x1 = ship_at(ship, after / 1e6)
        check(x0 is not None and x1 is not None and x1 < x0,
              "the ship moved left (x %s to %s)" % (x0, x1))

        busy = load(browser, 5)
        time.sleep(3)
        passes = s.get("passes")
        with open(os.path.join(work, "passes.json"), "w") as f:
            json.dump(passes, f)  # game time (us), page time (ms): for a look at the pace
        report = os.path.join(work, "report.txt")
        out = s.native(keys, ["--report", "--until", "%.6f" % (passes[-1][0] / 1e6)])
        open(report, "w").write(out)
        p50, p95, window, n = pass_periods(passes, out)
        check(abs(p50 - window) <= 0.02 * window,
              "pass period p50 %.2f ms within 2%% of the window's %.1f ms (%d passes)"
              % (p50, window, n))
        print("figure  pass period p50 %.2f ms, p95 %.2f ms (%.1f%% over p50)"
              % (p50, p95, 100 * (p95 - p50) / p50))
        behind = [a["behind"] for a in s.get("audio")]
        lead = s.js("quastrell.outputLatency()")
        if behind:
            print("figure  audio behind the game: median %.1f ms with the output's own %.1f ms, "
                  "%.1f ms without" % (statistics.median(behind), lead,
                                       statistics.median(behind) - lead))
        print("figure  main thread busy: %.2f%% of a core idle at the title, %.2f%% in play"
              % (idle["main"], busy["main"]))
        if "worker" in busy:
            print("figure  the game's worker: %.2f%% of a core idle at the title, %.2f%% in play; "
                  "the whole renderer %.2f%% and %.2f%%" % (idle["worker"], busy["worker"],
                                                           idle["renderer"], busy["renderer"]))
        check(s.js("quastrell.drawPath() + ' ' + quastrell.audioPath()") == "worker worklet",
              "the worker drew the picture and the audio worklet played the sound")
        errors = browser.console_errors()
        check(not errors, "the console shows no error" + ("" if not errors else ": %r" % errors))
    finally:
        browser.close()
    try:
        check_page_paths(runner, work, url + "&draw-here&no-worklet")
        check_touch(runner, work, url)
    finally:
        server.shutdown()
    print("page: %d passed, %d failed" % (len(passed), len(failures)))
    return 1 if failures else 0


def check_page_paths(runner, work, url):
    """Where a browser cannot hand the canvas to a worker or has no audio worklet, the page
    draws and plays what the worker sends it: the instructions and the title as the native
    runner shows them, and the title's sound at the output."""
    browser = cdp.Browser(width=800, height=700)
    try:
        browser.open_page()
        browser.navigate(url)
        s = Session(browser, runner, os.path.join(work, "page-paths"))
        os.makedirs(s.work, exist_ok=True)
        browser.wait_for("quastrell.firstDraw > 0")
        s.settle()
        s.pause()
        s.compare("drawn by the page: instructions")
        s.resume()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        heard = listen(s, 2)
        s.pause()
        s.compare("drawn by the page: title")
        check(s.js("quastrell.drawPath() + ' ' + quastrell.audioPath()") == "page page" and
              heard > 0.01, "played by the page: the sound reached the output (loudest %.3f)"
              % heard)
        errors = browser.console_errors()
        check(not errors, "drawn and played by the page: the console shows no error" +
              ("" if not errors else ": %r" % errors))
    finally:
        browser.close()


# The touch buttons by what they show, the key each is, and how long the check holds it.
TOUCH_BUTTONS = {"Left": (0x10e, 1.2), "Fire": (0x112, 0.1), "Right": (0x110, 1.0)}


def place(browser, selector):
    """Where an element is: its centre, its box in whole pixels, and whether it is seen
    whole (displayed, and inside the window)."""
    return browser.evaluate("""(function() {
      var r = document.querySelector(%r).getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2,
              box: [r.left, r.top, r.right, r.bottom].map(Math.round),
              whole: r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
                     r.right <= innerWidth && r.bottom <= innerHeight};
    })()""" % selector)


def check_laid_out(browser, what, selectors):
    places = [place(browser, sel) for sel in selectors]
    check(all(p["whole"] for p in places), "%s: %s lie whole inside the %s window (%s)"
          % (what, ", ".join(selectors), browser.evaluate("innerWidth + 'x' + innerHeight"),
             " ".join("%d,%d-%d,%d" % tuple(p["box"]) for p in places)))


def button(name):
    return "#touch button[aria-label=%s]" % name


def hold(browser, name, seconds):
    """A finger on a touch button for `seconds`."""
    at = place(browser, button(name))
    browser.touch("touchStart", at["x"], at["y"])
    time.sleep(seconds)
    browser.touch("touchEnd")


def fullscreen_switch(browser, how, press):
    """Switches fullscreen by `press` (a click, a tap, F11); whether the page followed."""
    wanted = not browser.evaluate("document.fullscreenElement !== null")
    press()
    try:
        browser.wait_for("(document.fullscreenElement !== null) === %s" % str(wanted).lower(),
                         timeout=5)
        ok = True
    except cdp.BrowserError:
        ok = False
    check(ok, "%s %s fullscreen" % (how, "enters" if wanted else "leaves"))
    time.sleep(0.2)  # the page lays itself out again


def check_touch(runner, work, url):
    """On a touch screen (Chromium's touch emulation makes the pointer coarse), played by
    real touches and clicks through the browser's input: the buttons are shown whole under
    the picture; a tap on the picture at the title plays; the left, fire and right buttons
    are the keypad's 4, 8 and 6 while a finger holds them and let go when it lifts (the
    native replay of the page's keys moves the ship and fires); the fullscreen button,
    clicked or tapped, goes fullscreen and F11 comes back, the buttons staying on the
    screen in fullscreen."""
    started = time.monotonic()
    browser = cdp.Browser(width=800, height=700)
    try:
        browser.open_page()
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        browser.navigate(url)
        s = Session(browser, runner, os.path.join(work, "touch"))
        os.makedirs(s.work, exist_ok=True)
        buttons = [button(name) for name in TOUCH_BUTTONS]
        check(s.js("matchMedia('(pointer: coarse)').matches && "
                   "!document.getElementById('touch').hidden"),
              "touch: the pointer is coarse and the touch buttons are shown")
        check_laid_out(browser, "touch", ["#box", "#help"] + buttons)
        browser.wait_for("quastrell.firstDraw > 0")
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        screen = place(browser, "#screen")
        browser.tap(screen["x"], screen["y"])  # at the title
        time.sleep(9)  # the banners and the fly-in
        hold(browser, "Left", TOUCH_BUTTONS["Left"][1])
        time.sleep(0.5)
        hold(browser, "Fire", TOUCH_BUTTONS["Fire"][1])
        time.sleep(0.5)

        full = place(browser, "#fullscreen")
        fullscreen_switch(browser, "touch: a click on the button",
                          lambda: browser.click(full["x"], full["y"]))
        fullscreen_switch(browser, "touch: F11",
                          lambda: browser.press("F11", "F11", 122))
        fullscreen_switch(browser, "touch: a tap on the button",
                          lambda: browser.tap(full["x"], full["y"]))
        check_laid_out(browser, "touch, in fullscreen", ["#box"] + buttons)
        hold(browser, "Right", TOUCH_BUTTONS["Right"][1])
        time.sleep(0.5)
        fullscreen_switch(browser, "touch: F11",
                          lambda: browser.press("F11", "F11", 122))

        s.pause()
        shown, keys = s.compare("touch: play")
        check_touch_keys(s, keys, shown)
        errors = browser.console_errors()
        check(not errors, "touch: the console shows no error" +
              ("" if not errors else ": %r" % errors))
    finally:
        browser.close()
    print("figure  the touch session took %.1f s" % (time.monotonic() - started))


def check_touch_keys(s, keys, shown):
    """The page's key record after the touches, and what the native replay of it played."""
    taps = [k[0] for k in keys if k[1] == ord("p") and k[2]]
    check(len(taps) == 1 and len([k for k in keys if k[1] == ord("p") and not k[2]]) == 1,
          "touch: the tap on the picture is a P, down and up (%d taps)" % len(taps))
    held = {}
    for name, (key, seconds) in TOUCH_BUTTONS.items():
        downs = [k[0] for k in keys if k[1] == key and k[2]]
        ups = [k[0] for k in keys if k[1] == key and not k[2]]
        length = (ups[0] - downs[0]) / 1e6 if len(downs) == 1 and len(ups) == 1 else -1
        # Let go when the finger lifts, not later (a pause would let it go too).
        check(seconds * 0.8 <= length <= seconds + 0.3,
              "touch: %s held %.1f s is %s down, then up when the finger lifts (held %.2f s; "
              "%d down, %d up)" % (name, seconds, key_name(key), length, len(downs), len(ups)))
        held[name] = (downs[0] / 1e6, ups[0] / 1e6) if length > 0 else None
    trace = os.path.join(s.work, "native.trace")
    s.native(keys, ["--until", "%.6f" % (shown / 1e6), "--trace", trace])
    rows = [line.rstrip("\n").split("\t") for line in open(trace)]
    rows = [dict(zip(rows[0], r)) for r in rows[1:]]
    check(len(taps) == 1 and rows and float(rows[0]["time_s"]) >= taps[0] / 1e6,
          "touch: the tap at the title plays (play from %s s, the tap at %.3f s)"
          % (rows[0]["time_s"] if rows else "never", taps[-1] / 1e6 if taps else -1))
    if not all(held.values()) or not rows:
        return
    ship = ship_positions(trace)

    def x(t):
        return ship_at(ship, t)
    left, fire, right = held["Left"], held["Fire"], held["Right"]
    check(x(left[1]) < x(left[0]) and x(right[1]) > x(right[0]),
          "touch: the ship moved left and right (x %s to %s, %s to %s)"
          % (x(left[0]), x(left[1]), x(right[0]), x(right[1])))
    check(x(left[1] + 0.2) == x(fire[0]),
          "touch: the ship stopped when the finger lifted (x %s, then %s)"
          % (x(left[1] + 0.2), x(fire[0])))
    flying = [float(r["time_s"]) for r in rows if r["missileActive"] not in ("", "0")]
    check(flying and flying[0] >= fire[0] and flying[0] <= fire[0] + 0.5,
          "touch: Fire fires (a missile from %s s, the button at %.3f s)"
          % (flying[0] if flying else "never", fire[0]))


def load(browser, seconds):
    """Over `seconds`, in percent of one core: the page's main thread's busy time (what the
    browser reports), and where the system shows them (Linux), the CPU time of the game's
    worker thread and of the page's whole renderer process (every thread: main, worker,
    audio, compositing)."""
    def busy():
        metrics = browser.send("Performance.getMetrics")["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "TaskDuration")

    def cpu():
        worker = process = 0.0
        for pid in browser.renderers():
            process += cpu_seconds("/proc/%d/stat" % pid)
            for tid in os.listdir("/proc/%d/task" % pid):
                if read("/proc/%d/task/%s/comm" % (pid, tid)).startswith("DedicatedWorker"):
                    worker += cpu_seconds("/proc/%d/task/%s/stat" % (pid, tid))
        return worker, process

    linux = os.path.isdir("/proc/self/task")
    start, cpu0, t0 = busy(), cpu() if linux else None, time.monotonic()
    time.sleep(seconds)
    main_busy, cpu1, elapsed = busy(), cpu() if linux else None, time.monotonic() - t0
    share = {"main": 100 * (main_busy - start) / elapsed}
    if linux:
        share["worker"] = 100 * (cpu1[0] - cpu0[0]) / elapsed
        share["renderer"] = 100 * (cpu1[1] - cpu0[1]) / elapsed
    return share


def read(path):
    try:
        return open(path).read()
    except OSError:
        return ""


def cpu_seconds(stat):
    """User and system time from a /proc stat line, in seconds (0 when it has gone)."""
    fields = read(stat).rsplit(")", 1)[-1].split()
    if len(fields) < 13:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ship_positions(trace):
    rows = [line.rstrip("\n").split("\t") for line in open(trace)]
    header = rows[0]
    t, x = header.index("time_s"), header.index("shipX")
    return [(float(r[t]), r[x]) for r in rows[1:]]


def ship_at(ship, seconds):
    known = [x for t, x in ship if t <= seconds]
    return float(known[-1]) if known else None


if __name__ == "__main__":
    sys.exit(main())
