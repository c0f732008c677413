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
import shutil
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
    """The page's folder under SUB_PATH, and the check's own key scripts under SUB_PATH/runs/.
    A session may take the network away (`offline`: every request fails), or serve the .wasm
    missing or broken."""
    offline = False
    wasm = "ok"
    runs = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if Quiet.offline:
            self.close_connection = True
            self.connection.close()
            return
        if self.path.split("?")[0].endswith(".wasm") and Quiet.wasm != "ok":
            if Quiet.wasm == "missing":
                self.send_error(404)
                return
            body = b"\0asm this is no WebAssembly"
            self.send_response(200)
            self.send_header("Content-Type", "application/wasm")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def translate_path(self, path):
        if not path.startswith(SUB_PATH):
            return "/nonexistent"
        rest = path[len(SUB_PATH):].split("?")[0]
        if rest.startswith("runs/") and Quiet.runs:
            return os.path.join(Quiet.runs, os.path.basename(rest))
        return super().translate_path("/" + rest)


# A page started as after a first visit (settings kept), so that no first-start notice
# waits for a key; check_resume sees the first start itself.
KEPT_SETTINGS = ("try { if (localStorage.getItem('quastrell-settings') === null) "
                 "localStorage.setItem('quastrell-settings', '{}'); } catch (e) {}")


def open_page(browser, first_start=False):
    browser.open_page()
    if not first_start:
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": KEPT_SETTINGS})


class Session:
    def __init__(self, browser, runner, work):
        self.b, self.runner, self.work = browser, runner, work
        self.stops = 0

    def js(self, expression):
        return self.b.evaluate(expression)

    def get(self, *names):
        """What the game's worker keeps, by name (one value, or a list for several)."""
        return self.js("quastrell.get(%r)" % (names[0] if len(names) == 1 else list(names)))

    def native(self, keys, extra, until=0, script=None):
        """The native runner on `keys` (as a key file of this stop), or on the key file
        `script` as it stands, with `extra` options; what it printed."""
        path = script
        if path is None:
            path = os.path.join(self.work, "keys-%d.txt" % self.stops)
            open(path, "w").write(key_script(keys, until))
        command = [self.runner] + ([] if script else ["--clock", "12:00:00"]) + ["--keys", path]
        command += extra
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

    def compare(self, what, script=None):
        """The canvas against the native runner's screen at the page's moment of the game,
        given the page's keys (or the key file `script`)."""
        self.stops += 1
        shown, keys = self.get("screenTime", "keys")
        source, screen = self.get("source"), self.get("screen")
        png = os.path.join(self.work, "native-%d.png" % self.stops)
        self.native(keys, ["--shot", "%.6f:%s" % (shown / 1e6, png)], until=shown, script=script)
        w, h, pixels = read_png(png)
        same = (source["width"], source["height"]) == (w, h) and source["pixels"] == pixels
        differing = sum(1 for a, b in zip(source["pixels"], pixels) if a != b)
        if not same:  # the page's picture beside the native one, for a look
            with open(png[:-4] + "-page.ppm", "wb") as f:
                f.write(b"P6 %d %d 255\n" % (source["width"], source["height"]))
                f.write(bytes(c for p in source["pixels"] for c in (p >> 16, p >> 8 & 255,
                                                                    p & 255)))
        jumps = self.get("jumps")
        check(same, "%s: the canvas equals the native screen at %.3f s (%d pixels differ%s)"
              % (what, shown / 1e6, differing, "; the game's clock jumped %s" % jumps
                 if jumps else ""))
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


def native_runs(native, start, end, gap=480, level=300):
    """The stretches of the native sound from sample `start` to `end` where the speaker
    sounds: samples louder than `level`, stretches less than `gap` apart joined."""
    runs, first, last = [], None, None
    for i in range(max(0, start), min(end, len(native))):
        if abs(native[i]) < level:
            continue
        if first is not None and i - last > gap:
            runs.append((first, last + 1))
            first = None
        if first is None:
            first = i
        last = i
    if first is not None:
        runs.append((first, last + 1))
    return runs


def check_sound_runs(s, what, keys, since, until, late_allowed):
    """Every stretch of sound of the native run from game time `since` to `until` (us) was
    scheduled whole: sent by the page's worker (its record of the blocks), and where it plays
    (the worklet or the page) in time for every sample of it. With `late_allowed` false, no
    block at all may have come after its moment (a quiet run on the page's own thread)."""
    wav = os.path.join(s.work, "runs-%d.wav" % s.stops)
    s.native(keys, ["--until", "%.6f" % (until / 1e6), "--audio", wav], until=until)
    native = read_wav(wav)
    have = set()
    for block in s.get("samples"):
        have.update(range(block["first"], block["first"] + len(block["data"])))
    late = s.js("quastrell.late()")
    for first, count in late["lost"]:
        have.difference_update(range(int(first), int(first) + count))
    runs = native_runs(native, int(since * 48 / 1000), int(until * 48 / 1000))
    missing = [(a, b, sum(1 for i in range(a, b) if i not in have)) for a, b in runs]
    missing = [m for m in missing if m[2]]
    check(runs and not missing,
          "%s: every native sound run from %.2f s to %.2f s was scheduled whole (%d runs; "
          "missing: %s)" % (what, since / 1e6, until / 1e6, len(runs),
                            ", ".join("%d ms of the run at %.3f s" % (n / 48, a / 48000)
                                      for a, b, n in missing[:4]) or "none"))
    if not late_allowed:
        check(late["blocks"] == 0, "%s: no block of sound came after its moment (%d late, "
              "%d frames lost)" % (what, late["blocks"], late["frames"]))
        print("figure  %s: the least headroom of a block, from a second after the audio began "
              "to run: %.1f ms (the block at %.3f s)" % (what, late["headroom"] or 0,
                                                         late.get("headroomAt", -1) / 48000))
    print("figure  %s: late blocks %d, frames lost %d (%s)" % (
        what, late["blocks"], late["frames"],
        ", ".join("%d at %.3f s" % (n, f / 48000) for f, n in late["lost"][:6])))


def save_run(browser, s):
    """Clicks "Save this run" and returns the path of the key script the browser downloaded."""
    folder = os.path.join(s.work, "downloads-%d" % s.stops)
    os.makedirs(folder, exist_ok=True)
    browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder},
                 session=False)
    before = set(os.listdir(folder))
    s.js("document.getElementById('save-run').click()")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        done = [f for f in os.listdir(folder) if f.endswith(".keys") and f not in before]
        if done:
            time.sleep(0.2)
            return os.path.join(folder, done[0])
        time.sleep(0.1)
    raise cdp.BrowserError("the run's key script was never downloaded")


def check_saved_run(browser, s, what):
    """At a pause: the run saved from the page, replayed by the native runner from its file
    alone, shows the page's screen."""
    path = save_run(browser, s)
    text = open(path).read()
    check(text.startswith("clock ") and "\nuntil " in text,
          "%s: the saved run is a key script with its clock and end (%s)"
          % (what, os.path.basename(path)))
    s.compare("%s: the saved run replayed by quastrell-run --keys" % what, script=path)
    return path


def check_overlay(s):
    """The pause overlay's two lines, one under the other."""
    lines = s.js("""(function() {
      var a = document.getElementById('overlay-line').getBoundingClientRect();
      var b = document.getElementById('overlay-hint').getBoundingClientRect();
      return [document.getElementById('overlay-line').textContent,
              document.getElementById('overlay-hint').textContent, b.top >= a.bottom - 1];
    })()""")
    check(lines[0] == "Paused" and lines[1].startswith("Press a key") and lines[2],
          "the overlay says %r, and under it %r" % (lines[0], lines[1]))


def check_accessible(browser, s):
    """The canvas is an image with a name, the page may be zoomed, and Tab reaches the
    page's buttons (the first is Full screen) without reaching the game."""
    canvas = s.js("[document.getElementById('screen').getAttribute('role'), "
                  "document.getElementById('screen').getAttribute('aria-label')]")
    check(canvas[0] == "img" and len(canvas[1] or "") > 10,
          "the canvas is an image named %r" % canvas[1])
    viewport = s.js("document.querySelector('meta[name=viewport]').content")
    check("user-scalable=no" not in viewport and "maximum-scale" not in viewport,
          "the page may be zoomed (viewport %r)" % viewport)
    browser.key("keyDown", "Tab", "Tab", 9)
    browser.key("keyUp", "Tab", "Tab", 9)
    focused = s.js("document.activeElement.id")
    time.sleep(0.2)
    check(focused == "fullscreen" and all(k[1] != 0x09 for k in s.get("keys")),
          "Tab reaches the Full screen button (focus on %r), not the game" % focused)
    s.js("document.activeElement.blur()")


def check_volume_keys(browser, s):
    """M mutes and unmutes, - and = step the volume, as in the window: the output's gain
    follows (by the square), a line says so over the picture, the settings are kept in the
    browser's storage, and none of the keys reaches the game."""
    def press(code, key, vk):
        browser.press(code, key, vk, key)
        time.sleep(0.1)
        return s.js("[quastrell.gain(), document.getElementById('notice').textContent, "
                    "localStorage.getItem('quastrell-settings')]")
    muted = press("KeyM", "m", 77)
    unmuted = press("KeyM", "m", 77)
    down = press("Minus", "-", 189)
    up = press("Equal", "=", 187)
    kept = json.loads(down[2] or "{}")
    check(muted[0] == 0 and muted[1] == "Sound off (M: on)" and unmuted[0] == 1,
          "M mutes and unmutes (gain %s then %s, %r)" % (muted[0], unmuted[0], muted[1]))
    check(abs(down[0] - 0.81) < 1e-6 and down[1] == "Volume 9 of 10" and up[0] == 1 and
          kept.get("volume") == 9, "- and = step the volume (gain %.2f %r, then %.2f; kept %r)"
          % (down[0], down[1], up[0], kept))
    check(all(k[1] not in (ord("m"), ord("-"), ord("=")) for k in s.get("keys")),
          "M, - and = do not reach the game")


def check_sound_note(s, held_back):
    note = s.js("quastrell.note()")
    check(("Sound starts" in note) == held_back, "the help line %s that the sound waits for a "
          "key (%r)" % ("says" if held_back else "no longer says", note))


def check_main(runner, work, url, folder):
    """The main session: played with keys, the worker drawing and the worklet playing."""
    browser = cdp.Browser(width=960, height=800)
    try:
        open_page(browser)
        browser.send("Performance.enable")
        browser.navigate(url)
        s = Session(browser, runner, work)
        browser.wait_for("quastrell.firstDraw > 0")
        print("figure  first picture %.0f ms after the script started (cold)"
              % s.js("quastrell.firstDraw - quastrell.scriptStart"))
        check_sound_note(s, True)
        check(s.js("document.getElementById('touch').hidden"),
              "with a mouse the touch buttons are hidden")
        check_laid_out(browser, "with a mouse",
                       ["#box", "#help", "#fullscreen", "#settings", "#credits"])
        check_accessible(browser, s)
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
        check_overlay(s)
        s.compare("instructions")
        s.resume()

        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        check_sound_note(s, False)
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
        check_volume_keys(browser, s)
        time.sleep(8)  # the tune ends and the audio rests
        idle = load(browser, 5)

        browser.press("KeyP", "p", 80, "p")
        time.sleep(9)  # the banners and the fly-in
        s.pause()
        before = s.compare("play")
        first_key = next(k[0] for k in before[1])
        check_sound_runs(s, "worklet", before[1], first_key, before[0] - 100000, True)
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
        check_saved_run(browser, s, "play")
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
        # A measure of cost, not a pass or a failure: the same page measured 0.3-0.7% run by
        # itself and 1.1-1.4% right after the rest of CI's builds on the same machine.
        print("figure  the page's main thread is busy %.2f%% of a core in play (%.2f%% idle at "
              "the title; the aim is at most 1%%)" % (busy["main"], idle["main"]))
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

    # Everything in the page's folder is published (the build puts nothing else there).
    published = sorted(os.listdir(folder))
    size = sum(len(gzip.compress(open(os.path.join(folder, f), "rb").read(), 9))
               for f in published)
    check(size <= 120 * 1024, "the page's files are %.1f KB gzipped, at most 120 KB (%s)"
          % (size / 1024, " ".join(published)))

    only = [n for n in os.environ.get("QUASTRELL_PAGE_ONLY", "").split(",") if n]
    sessions = [("main", check_main), ("paths", check_page_paths), ("touch", check_touch),
                ("portrait", check_portrait), ("failures", check_failures),
                ("comforts", check_comforts), ("offline", check_offline),
                ("resume", check_resume), ("rewind", check_rewind)]
    try:
        Quiet.runs = os.path.join(work, "runs")
        os.makedirs(Quiet.runs, exist_ok=True)
        # QUASTRELL_PAGE_ONLY=comforts,offline runs only those sessions (while at work on one).
        for name, session in sessions:
            if not only or name in only:
                session(runner, work, url, folder)
    finally:
        server.shutdown()
    print("page: %d passed, %d failed" % (len(passed), len(failures)))
    return 1 if failures else 0


def check_page_paths(runner, work, url, folder):
    """Where a browser cannot hand the canvas to a worker or has no audio worklet, the page
    draws and plays what the worker sends it: the instructions, the title and play as the
    native runner shows them, the title's sound at the output, every native sound run into
    play scheduled whole, and (a quiet run) no block of sound late."""
    url += "&draw-here&no-worklet"
    browser = cdp.Browser(width=800, height=700)
    try:
        open_page(browser)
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
        s.resume()
        time.sleep(6)  # the tune ends and the audio rests
        browser.press("KeyP", "p", 80, "p")
        time.sleep(9)  # the banners and the fly-in
        s.pause()
        shown, keys = s.compare("drawn by the page: play")
        check_sound_runs(s, "played by the page", keys, keys[0][0], shown - 100000, False)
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


def check_touch(runner, work, url, folder):
    """On a touch screen (Chromium's touch emulation makes the pointer coarse), played by
    real touches and clicks through the browser's input: the buttons are shown whole under
    the picture; the first tap on the picture (at the instructions) starts the audio as a user
    activation, and a tap at the title plays; the left, fire and right buttons
    are the keypad's 4, 8 and 6 while a finger holds them and let go when it lifts (the
    native replay of the page's keys moves the ship and fires); the fullscreen button,
    clicked or tapped, goes fullscreen and F11 comes back, the buttons staying on the
    screen in fullscreen."""
    started = time.monotonic()
    browser = cdp.Browser(width=800, height=700)
    try:
        open_page(browser)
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
        screen = place(browser, "#screen")
        check("Tap the picture for P" in s.js("document.getElementById('help-keys').textContent"),
              "touch: the help line says what a tap on the picture does")
        browser.tap(screen["x"], screen["y"])  # at the instructions: the first gesture
        try:
            browser.wait_for("quastrell.audioState() === 'running'", timeout=3)
            running = True
        except cdp.BrowserError:
            running = False
        refused = [t for level, t in browser.messages() if "AudioContext" in t]
        made = s.js("quastrell.madeOnActivation")
        check(running and not refused and made is not False, "touch: the tap starts the audio, "
              "made on a user activation (%s, activation %s; %r)"
              % (s.js("quastrell.audioState()"), made, refused[:1]))
        s.settle(quiet=1.0)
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
        settings = place(browser, "#settings")
        browser.tap(settings["x"], settings["y"])
        opened = browser.evaluate("!document.getElementById('panel').hidden")
        close = place(browser, "#panel-close")
        browser.tap(close["x"], close["y"])
        check(opened and browser.evaluate("document.getElementById('panel').hidden"),
              "touch: a tap opens the settings panel, a tap on Close closes it")

        s.pause()
        shown, keys = s.compare("touch: play")
        check_touch_keys(s, keys, shown)
        # The first tap started the audio: its own sound and all after it, whole.
        check_sound_runs(s, "touch", keys, keys[0][0], shown - 100000, True)
        errors = browser.console_errors()
        check(not errors, "touch: the console shows no error" +
              ("" if not errors else ": %r" % errors))
    finally:
        browser.close()
    print("figure  the touch session took %.1f s" % (time.monotonic() - started))


def check_touch_keys(s, keys, shown):
    """The page's key record after the touches, and what the native replay of it played."""
    taps = [k[0] for k in keys if k[1] == ord("p") and k[2]]
    check(len(taps) == 2 and len([k for k in keys if k[1] == ord("p") and not k[2]]) == 2,
          "touch: each tap on the picture is a P, down and up (%d taps)" % len(taps))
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
    check(len(taps) == 2 and rows and float(rows[0]["time_s"]) >= taps[-1] / 1e6,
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


def check_portrait(runner, work, url, folder):
    """A phone held upright (390 x 844 CSS pixels, a touch screen): the picture, the help line
    (wrapped, never wider than the screen), its buttons and the touch buttons all lie whole on
    the screen, and the help line tells a touch player what a tap on the picture does."""
    browser = cdp.Browser(width=390, height=844)
    try:
        open_page(browser)
        browser.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844,
                                                            "deviceScaleFactor": 3,
                                                            "mobile": True})
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        browser.navigate(url)
        browser.wait_for("quastrell.firstDraw > 0")
        time.sleep(0.3)
        check_laid_out(browser, "portrait phone", ["#box", "#help", "#fullscreen", "#settings",
                                                   "#save-run", "#open-run"] +
                       [button(name) for name in TOUCH_BUTTONS])
        wide = browser.evaluate("document.getElementById('help').scrollWidth")
        check(wide <= 390, "portrait phone: the help line is %d px wide in a 390 px screen" % wide)
        hint = browser.evaluate("document.getElementById('help-keys').textContent")
        check("Tap the picture for P" in hint, "portrait phone: the help line says what a tap "
              "on the picture does (%r)" % hint)
    finally:
        browser.close()


KEPT_RUN = "quastrell-run"
ASKED = ("!document.getElementById('overlay').hidden && document.getElementById('overlay')"
         ".innerText.indexOf('Go on with your last game?') >= 0")


def kept_run(s):
    return s.js("localStorage.getItem(%r)" % KEPT_RUN)


def script_presses(text):
    """A key script's presses: when and which (a key held at its end goes up at its end)."""
    return [(line.split("-")[0], line.split()[1]) for line in text.splitlines()
            if line and line[0].isdigit()]


NOTICE = ("!document.getElementById('overlay').hidden && document.getElementById('overlay')"
          ".innerText.indexOf('flashes quickly') >= 0")


def check_first_start(browser, s):
    """The first start tells of the fly-in's flashes over the picture, before the game
    starts; R switches reduced flashing there and then, the choice is kept, and a key goes
    on. The next start does not tell again."""
    shown = browser.wait_for(NOTICE + " && document.getElementById('overlay').innerText",
                             timeout=10)
    check("R: reduced flashing (off)" in shown and s.get("clock") == 0,
          "the first start tells of the flashes before the game starts (%r)"
          % shown.replace("\n", " / "))
    browser.press("KeyR", "r", 82, "r")
    on = browser.wait_for("document.getElementById('overlay').innerText.indexOf('(on)') >= 0",
                          timeout=5)
    browser.press("Enter", "Enter", 13)
    browser.wait_for("quastrell.firstDraw > 0")
    s.settle()
    kept = json.loads(s.js("localStorage.getItem('quastrell-settings')") or "{}")
    check(on and kept.get("reduceFlashing") is True and s.get("reduceFlashing") is True
          and not s.js(NOTICE), "R there switches reduced flashing on, kept, and Enter goes on")
    browser.navigate(s.js("location.href"))
    try:
        browser.wait_for("quastrell.firstDraw > 0", timeout=10)
    except cdp.BrowserError:
        pass
    told = s.js(NOTICE)
    check(not told, "the next start does not tell again")
    if told:
        browser.press("Enter", "Enter", 13)


def check_resume(runner, work, url, folder):
    """A game left in the middle (the page closed) is kept in the browser's storage and asked
    about at the next start: Y goes on with it, handed over paused where it was left, and the
    run saved from there (and after playing on) replays natively to the page's screen; the
    button starts afresh and forgets it; the title keeps nothing; a broken value is one
    console line and ignored."""
    browser = cdp.Browser(width=960, height=800)
    s = Session(browser, runner, os.path.join(work, "resume"))
    os.makedirs(s.work, exist_ok=True)
    try:
        open_page(browser, first_start=True)
        browser.navigate(url)
        check_first_start(browser, s)
        browser.navigate(url)
        browser.wait_for("quastrell.firstDraw > 0")
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        browser.navigate(url)  # closed at the title: nothing to go on with
        browser.wait_for("quastrell.firstDraw > 0")
        time.sleep(0.5)
        check(kept_run(s) is None and not s.js(ASKED), "a page left at the title keeps nothing")

        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        browser.press("KeyP", "p", 80, "p")
        time.sleep(9)  # the banners and the fly-in
        browser.key("keyDown", "ArrowLeft", "ArrowLeft", 37)
        time.sleep(1.5)
        browser.navigate(url)  # closed in the middle of the game, the arrow held
        kept = kept_run(s) or ""
        check(kept.startswith("# quastrell: a game to go on with\n") and "\nuntil " in kept,
              "a page closed in the middle of a game keeps its run")
        check(browser.wait_for(ASKED, timeout=10), "the next start asks whether to go on")
        time.sleep(0.5)
        check(s.get("clock") == 0, "the game waits for the answer")
        browser.press("KeyY", "y", 89, "y")
        check(browser.wait_for("quastrell.paused()", timeout=10),
              "Y goes on with the game, handed over paused")
        deadline = time.monotonic() + 10
        while not s.get("still") and time.monotonic() < deadline:
            time.sleep(0.05)
        until = float(kept.split("\nuntil ")[1].split()[0])
        shown, clock = s.get("screenTime", "clock")
        check(shown <= round(until * 1e6) <= clock,
              "handed over at the moment left (%.3f s, the game's wait %.3f to %.3f s)"
              % (until, shown / 1e6, clock / 1e6))
        check(all(k[1] != ord("y") for k in s.get("keys")), "the answer is not the game's")
        path = check_saved_run(browser, s, "resumed")
        saved = open(path).read()
        left = script_presses(kept)
        check(script_presses(saved) == left and left and left[-1][1] == "left",
              "the resumed run is the whole run: the kept keys (%d presses, the arrow held last)"
              % len(left))
        s.resume()
        browser.key("keyDown", "ArrowRight", "ArrowRight", 39)
        time.sleep(1.0)
        s.pause()
        browser.key("keyUp", "ArrowRight", "ArrowRight", 39)
        check_saved_run(browser, s, "resumed and played on")
        s.resume()
        time.sleep(0.5)

        browser.navigate(url)
        browser.wait_for(ASKED, timeout=10)
        at = place(browser, "#ask")
        browser.click(at["x"], at["y"])
        browser.wait_for("document.getElementById('overlay').hidden", timeout=5)
        check(kept_run(s) is None, "the button starts afresh and forgets the game kept")
        browser.wait_for("quastrell.firstDraw > 0")
        s.settle()
        check(s.get("clock") < 10e6, "started afresh, at the instructions")

        for value in ("nonsense", "# quastrell: a game to go on with\nclock 12:00:00\n1 x\n"):
            # Put there as the next page starts (the page going keeps its own, or none).
            added = browser.send("Page.addScriptToEvaluateOnNewDocument", {
                "source": "localStorage.setItem(%r, %r)" % (KEPT_RUN, value)})
            browser.navigate(url)
            browser.send("Page.removeScriptToEvaluateOnNewDocument", added)
            browser.wait_for("document.readyState === 'complete'")
            if value.startswith("#"):
                browser.wait_for(ASKED, timeout=10)
                browser.press("Enter", "Enter", 13)
            browser.wait_for("quastrell.firstDraw > 0")
            s.settle()
            said = [m for level, m in browser.messages()
                    if "kept from the last visit" in m and level == "warning"]
            check(len(said) == 1 and not s.js(ASKED) and not s.js("quastrell.paused()"),
                  "a broken kept game (%r) is one console line (%r) and ignored"
                  % (value[:12], said))
            browser.forget_events("Runtime.consoleAPICalled")
        errors = browser.console_errors()
        check(not errors, "the console shows no error" + ("" if not errors else ": %r" % errors))
    finally:
        browser.close()


def rewind(browser, s, seconds):
    """Holds Backspace for `seconds` and lets go; the game's clock before and where it was
    handed over, paused."""
    browser.wait_for("!quastrell.paused()")
    before = s.get("clock")
    browser.key("keyDown", "Backspace", "Backspace", 8)
    time.sleep(0.15)
    held, first = s.get("clock"), s.get("source")["pixels"]
    time.sleep(0.2)
    check(s.get("source")["pixels"] != first, "held Backspace: each step is shown")
    time.sleep(seconds - 0.35)
    check(s.get("clock") == held and not s.js("quastrell.paused()"),
          "held Backspace: the game stands while the steps are shown")
    browser.key("keyUp", "Backspace", "Backspace", 8)
    check(browser.wait_for("quastrell.paused()", timeout=10), "let go: paused there")
    deadline = time.monotonic() + 10
    while not s.get("still") and time.monotonic() < deadline:
        time.sleep(0.05)
    return before, s.get("screenTime")


def check_rewind(runner, work, url, folder):
    """Held Backspace steps back about a second of game time each 0.1 s, letting go pauses
    there, play goes on from that moment and the run saved replays natively to the page's
    screen; never back past the start of the level."""
    browser = cdp.Browser(width=960, height=800)
    s = Session(browser, runner, os.path.join(work, "rewind"))
    os.makedirs(s.work, exist_ok=True)
    try:
        open_page(browser)
        browser.navigate(url)
        browser.wait_for("quastrell.firstDraw > 0")
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        browser.press("KeyP", "p", 80, "p")
        started = s.get("clock")
        time.sleep(9)  # the banners and the fly-in
        browser.key("keyDown", "ArrowLeft", "ArrowLeft", 37)
        time.sleep(1.5)
        browser.key("keyUp", "ArrowLeft", "ArrowLeft", 37)
        time.sleep(2.0)
        before, at = rewind(browser, s, 0.35)
        check(2e6 <= before - at <= 6e6, "0.35 s held: %.2f s of game time back"
              % ((before - at) / 1e6))
        check_saved_run(browser, s, "rewound")
        s.resume()
        browser.key("keyDown", "ArrowRight", "ArrowRight", 39)
        time.sleep(1.0)
        browser.key("keyUp", "ArrowRight", "ArrowRight", 39)
        time.sleep(0.5)
        s.pause()
        path = check_saved_run(browser, s, "rewound and played on")
        presses = script_presses(open(path).read())
        check(presses and presses[-1][1] == "right" and
              all(p[1] != "left" or float(p[0]) < at / 1e6 for p in presses),
              "what came after the moment rewound to is dropped from the run")
        s.resume()
        before, at = rewind(browser, s, 2.5)
        check(started - 1e6 <= at <= started + 3e6, "held long: back to the start of the level "
              "at most (%.2f s after P)" % ((at - started) / 1e6))
        check_saved_run(browser, s, "rewound to the level's start")
        errors = browser.console_errors()
        check(not errors, "the console shows no error" + ("" if not errors else ": %r" % errors))
    finally:
        browser.close()


def check_failures(runner, work, url, folder):
    """A .wasm missing or broken on the server: the page says in one line that the game could
    not start, instead of a black box for ever."""
    for mode in ("missing", "broken"):
        Quiet.wasm = mode
        browser = cdp.Browser(width=800, height=600)
        try:
            open_page(browser)
            browser.navigate(url + "&no-offline")
            try:
                said = browser.wait_for("quastrell.failed && !document.getElementById('overlay')"
                                        ".hidden && document.getElementById('overlay')"
                                        ".innerText", timeout=15)
            except cdp.BrowserError:
                said = ""
            check("could not start" in said, "a %s .wasm: the page says so (%r)"
                  % (mode, said.replace("\n", " / ")))
        finally:
            browser.close()
            Quiet.wasm = "ok"


# A game controller as the Gamepad API gives it (standard mapping), made by the check:
# window.testPad's buttons and axes are what the player holds.
FAKE_PAD = """
window.testPad = {index: 0, id: 'check pad', connected: true, mapping: 'standard',
                  axes: [0, 0, 0, 0], buttons: []};
for (var i = 0; i < 17; ++i) window.testPad.buttons.push({pressed: false, value: 0});
navigator.getGamepads = function() { return [window.testPad]; };
"""
PAD_BUTTONS = {"south": 0, "back": 8, "start": 9, "left": 14, "right": 15}


def pad(s, button, down):
    s.js("window.testPad.buttons[%d].pressed = %s" % (PAD_BUTTONS[button], str(down).lower()))
    time.sleep(0.1)


def check_comforts(runner, work, url, folder):
    """The window's comforts in the page: reduced flashing by ?reduce-flashing, the settings
    panel by keyboard (an extra key for the ship, kept in the browser's storage over a
    reload), a game controller, and runs: one saved at the title, replayed by ?replay=URL and
    by opening its file, each replay ending on the native runner's screen for that file."""
    browser = cdp.Browser(width=960, height=800)
    s = Session(browser, runner, os.path.join(work, "comforts"))
    os.makedirs(s.work, exist_ok=True)
    try:
        open_page(browser)
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_PAD})
        browser.navigate(url + "&reduce-flashing")
        browser.wait_for("quastrell.firstDraw > 0")
        check(s.get("reduceFlashing") is True, "?reduce-flashing reaches the game's host")
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        s.pause()
        saved = save_run(browser, s)
        shutil.copy(saved, os.path.join(Quiet.runs, "title.keys"))
        s.resume()

        # The settings panel by keyboard: Tab to its button, Enter; Tab to "Left", Enter, a key.
        def tab_to(selector, most=12):
            for _ in range(most):
                if s.js("document.activeElement === document.querySelector(%r)" % selector):
                    return True
                browser.key("keyDown", "Tab", "Tab", 9)
                browser.key("keyUp", "Tab", "Tab", 9)
            return s.js("document.activeElement === document.querySelector(%r)" % selector)
        reached = tab_to("#settings")
        browser.press("Enter", "Enter", 13, "\r")
        shown = s.js("!document.getElementById('panel').hidden && quastrell.paused()")
        check(reached and shown, "the settings panel opens by keyboard and pauses the game")
        bound = tab_to("#panel button[data-bind=left]")
        browser.press("Enter", "Enter", 13, "\r")
        browser.press("KeyA", "a", 65, "a")
        keys = s.js("quastrell.settings().keys")
        check(bound and keys["left"] == "KeyA", "the panel binds A as an extra Left (%r)" % keys)
        browser.press("Escape", "Escape", 27)
        check(s.js("document.getElementById('panel').hidden && !quastrell.paused()"),
              "Esc closes the panel and the game goes on")
        browser.key("keyDown", "KeyA", "a", 65, "a")
        time.sleep(0.3)
        browser.key("keyUp", "KeyA", "a", 65)
        got = s.keys_when(lambda k: any(e[1] == 0x100 and not e[2] for e in k), timeout=5)
        check(any(e[1] == 0x100 and e[2] for e in got) and all(e[1] != ord("a") for e in got),
              "the extra key A is Left in the game")
        browser.press("Minus", "-", 189, "-")
        browser.navigate(url)
        browser.wait_for("quastrell.firstDraw > 0")
        kept = s.js("quastrell.settings()")
        check(kept["keys"]["left"] == "KeyA" and kept["volume"] == 9,
              "the settings are kept over a reload (%r)" % kept)

        # A game controller: Start plays at the title, Back pauses and Start goes on, the
        # d-pad moves and the south button fires.
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        s.js("window.dispatchEvent(new Event('gamepadconnected'))")
        pad(s, "start", True)
        pad(s, "start", False)
        pad(s, "back", True)
        paused = s.js("quastrell.paused()")
        pad(s, "back", False)
        pad(s, "start", True)
        resumed = not s.js("quastrell.paused()")
        pad(s, "start", False)
        check(paused and resumed, "the controller's Back pauses and Start goes on")
        time.sleep(9)  # the banners and the fly-in
        pad(s, "left", True)
        time.sleep(0.5)
        pad(s, "left", False)
        pad(s, "south", True)
        time.sleep(0.2)
        pad(s, "south", False)
        got = s.keys_when(lambda k: any(e[1] == 0x102 and not e[2] for e in k), timeout=5)
        plays = any(e[1] == ord("p") and e[2] for e in got)
        moved = any(e[1] == 0x100 and e[2] for e in got) and any(e[1] == 0x100 and not e[2]
                                                                  for e in got)
        fired = any(e[1] == 0x102 and e[2] for e in got)
        check(plays and moved and fired, "the controller's Start is P, the d-pad Left and the "
              "south button fire (P %s, Left %s, fire %s)" % (plays, moved, fired))
        s.pause()
        shown, keys = s.compare("controller: play")
        check_saved_run(browser, s, "controller")

        # Runs replayed: by ?replay=URL, by opening the file, and by dropping it on the page.
        names = {"?replay=": "named by ?replay=", "opened": "opened on the page",
                 "dropped": "dropped on the page"}
        for how in ("?replay=", "opened", "dropped"):
            if how != "?replay=":
                browser.navigate(url)
                browser.wait_for("quastrell.firstDraw > 0")
                if how == "opened":
                    browser.set_files("#run-file", [saved])
                else:
                    browser.drop_files(place(browser, "#screen"), [saved])
                time.sleep(1)
                browser.wait_for("document.readyState === 'complete' && quastrell.firstDraw > 0")
            else:
                browser.navigate(url + "&replay=runs/title.keys")
            try:
                browser.wait_for("document.getElementById('overlay-line').textContent === "
                                 "'The replay has ended'", timeout=30)
                ended = True
            except cdp.BrowserError:
                ended = False
            note = s.js("quastrell.note()")
            check(ended and "Replaying" in note, "a run %s plays back to its end (%r)"
                  % (names[how], note))
            s.compare("replayed (%s)" % how, script=saved)
        errors = browser.console_errors()
        check(not errors, "comforts: the console shows no error" +
              ("" if not errors else ": %r" % errors))
    finally:
        browser.close()


def check_offline(runner, work, url, folder):
    """Installs and plays offline: after one visit the service worker holds every file, the
    browser finds the page installable, and with the network gone (the server answers
    nothing, and the browser is told it is offline) the page loads, draws and plays. A new
    version of the files is taken on the next visit. Served from a copy of the folder, which
    the check changes as a new build would."""
    copy = os.path.join(work, "offline-site")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(folder, copy)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=copy))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    site = "http://127.0.0.1:%d%s" % (server.server_address[1], SUB_PATH)
    page = site + url.split(SUB_PATH, 1)[1]
    browser = cdp.Browser(width=960, height=800)
    s = Session(browser, runner, os.path.join(work, "offline"))
    os.makedirs(s.work, exist_ok=True)
    cached = """caches.keys().then(function(names) {
      return Promise.all(names.map(function(n) {
        return caches.open(n).then(function(c) { return c.keys(); }).then(function(r) {
          return [n, r.map(function(q) { return q.url.split('/').pop(); })];
        });
      }));
    })"""
    def network(on):
        Quiet.offline = not on
        browser.send("Network.emulateNetworkConditions", {
            "offline": not on, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    try:
        open_page(browser)
        browser.send("Network.enable")
        browser.navigate(page)
        browser.wait_for("quastrell.firstDraw > 0")
        browser.wait_for("navigator.serviceWorker.controller !== null", timeout=20)
        caches = browser.evaluate(cached)
        names = set(caches[0][1]) if len(caches) == 1 else set()
        wanted = (set(os.listdir(folder)) - {"sw.js"}) | {""}  # "": the folder, for index.html
        check(len(caches) == 1 and wanted <= names,
              "after one visit the service worker holds the page's files (%s)"
              % ", ".join("%s: %d files" % (n, len(f)) for n, f in caches))
        errors = browser.send("Page.getInstallabilityErrors").get("installabilityErrors", [])
        check(not errors, "the browser finds the page installable (%s)"
              % (", ".join(e.get("errorId", "?") for e in errors) or "no errors"))

        network(False)
        browser.navigate(page)
        browser.wait_for("quastrell.firstDraw > 0")
        warm = s.js("quastrell.firstDraw - quastrell.scriptStart")
        check(warm <= 150, "offline, the first picture came %.0f ms after the script started "
              "(warm), at most 150 ms" % warm)
        s.settle()
        browser.press("Space", " ", 32, " ")
        s.settle(quiet=1.0)
        s.pause()
        s.compare("offline: title")
        s.resume()

        # A new build: a changed page.js and a service worker stamped anew.
        network(True)
        with open(os.path.join(copy, "page.js"), "a") as f:
            f.write("\n// the next version\n")
        sw = open(os.path.join(copy, "sw.js")).read()
        old = sw.split("const kVersion = '", 1)[1].split("'", 1)[0]
        open(os.path.join(copy, "sw.js"), "w").write(sw.replace(old, "next" + old[4:]))
        browser.navigate(page)
        try:
            browser.wait_for("(%s).then(function(c) { return c.length === 1 && "
                             "c[0][0].indexOf('quastrell-next') === 0; })" % cached, timeout=20)
            replaced = True
        except cdp.BrowserError:
            replaced = False
        network(False)
        browser.navigate(page)
        browser.wait_for("quastrell.firstDraw > 0")
        text = browser.evaluate("fetch('page.js').then(function(r) { return r.text(); })")
        check(replaced and text.endswith("// the next version\n"),
              "the next visit replaced the cache with the new version, played offline after")
    finally:
        network(True)
        browser.close()
        server.shutdown()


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
