"""A small driver for headless Chromium over the DevTools protocol, standard library only.

Chromium is started with --remote-debugging-pipe: it reads commands from file descriptor 3
and writes answers and events to descriptor 4, each a JSON object ended by a NUL byte.
"""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, width=960, height=800, extra_flags=()):
        exe = shutil.which("chromium")
        if exe is None:
            raise BrowserError("chromium is not on PATH (apt-get install chromium)")
        self.profile = tempfile.mkdtemp(prefix="quastrell-chromium-")
        flags = [
            exe, "--headless", "--remote-debugging-pipe", "--no-first-run",
            "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--mute-audio", "--user-data-dir=" + self.profile,
            "--window-size=%d,%d" % (width, height), *extra_flags, "about:blank",
        ]
        if os.geteuid() == 0:
            flags.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # The child's descriptors 3 and 4 are the two pipes' far ends (moved out of the way
        # first, in case either already is 3 or 4). The pipes' other descriptors close on exec.
        def arrange():
            far = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_r, from_browser_w)]
            os.dup2(far[0], 3)
            os.dup2(far[1], 4)
        self.process = subprocess.Popen(
            flags, preexec_fn=arrange, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._answers = {}
        self._events = []
        self._cond = threading.Condition()
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.session = None

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self._cond:
                    self._closed = True
                    self._cond.notify_all()
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                with self._cond:
                    if "id" in data:
                        self._answers[data["id"]] = data
                    else:
                        self._events.append(data)
                    self._cond.notify_all()

    def send(self, method, params=None, session=True, timeout=30):
        with self._cond:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._cond:
            while ident not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    raise BrowserError("no answer to " + method)
                self._cond.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise BrowserError("%s: %s" % (method, answer["error"].get("message")))
        return answer.get("result", {})

    def events(self, method=None):
        """Events seen so far (all, or of one method); they stay for later calls."""
        with self._cond:
            return [e for e in self._events if method is None or e.get("method") == method]

    def forget_events(self, method):
        """Events of `method` seen so far are forgotten."""
        with self._cond:
            self._events = [e for e in self._events if e.get("method") != method]

    def open_page(self):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.send(domain + ".enable")
        # A headless window never has the focus: let the page believe it has, so that it
        # does not pause itself at once.
        self.send("Emulation.setFocusEmulationEnabled", {"enabled": True})

    def navigate(self, url, timeout=30):
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete'", timeout)

    def evaluate(self, expression, timeout=30):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30, interval=0.05):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise BrowserError("timed out waiting for " + expression)
            time.sleep(interval)

    # Keys as the keyboard gives them: code for where the key is, key for what it means.
    def key(self, kind, code, key, key_code, text=None):
        params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": key_code}
        if text is not None and kind == "keyDown":
            params["text"] = text
        self.send("Input.dispatchKeyEvent", params)

    def press(self, code, key, key_code, text=None):
        self.key("keyDown", code, key, key_code, text)
        self.key("keyUp", code, key, key_code)

    # A finger, as a touch screen gives it: down at a point of the page, then up.
    def touch(self, kind, x=0, y=0):
        points = [] if kind == "touchEnd" else [{"x": x, "y": y}]
        self.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def tap(self, x, y):
        self.touch("touchStart", x, y)
        self.touch("touchEnd")

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                   "button": "left", "clickCount": 1})

    def console_errors(self):
        errors = []
        for e in self.events("Runtime.consoleAPICalled"):
            if e["params"]["type"] in ("error", "assert"):
                errors.append(" ".join(str(a.get("value", a.get("description")))
                                       for a in e["params"]["args"]))
        for e in self.events("Runtime.exceptionThrown"):
            errors.append(str(e["params"]["exceptionDetails"].get("exception", {})
                              .get("description", e["params"]["exceptionDetails"]["text"])))
        for e in self.events("Log.entryAdded"):
            if e["params"]["entry"]["level"] == "error":
                errors.append(e["params"]["entry"]["text"])
        return errors

    def messages(self):
        """Every console and log message so far, as (level, text)."""
        out = []
        for e in self.events("Runtime.consoleAPICalled"):
            out.append((e["params"]["type"], " ".join(
                str(a.get("value", a.get("description"))) for a in e["params"]["args"])))
        for e in self.events("Log.entryAdded"):
            out.append((e["params"]["entry"]["level"], e["params"]["entry"]["text"]))
        return out

    def set_files(self, selector, paths):
        """Chooses files for a file input, as the player would in the browser's dialog."""
        found = self.send("Runtime.evaluate", {"expression": "document.querySelector(%r)"
                                                             % selector})
        self.send("DOM.setFileInputFiles", {"files": paths,
                                            "objectId": found["result"]["objectId"]})

    def drop_files(self, at, paths):
        """Drags files from outside the browser and drops them at a point of the page."""
        data = {"items": [], "files": paths, "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", {"type": kind, "x": at["x"], "y": at["y"],
                                                  "data": data})

    def renderers(self):
        """Process ids of the browser's renderers (Linux; empty elsewhere)."""
        children, found = {}, []
        for entry in os.listdir("/proc") if os.path.isdir("/proc/self/task") else []:
            if not entry.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % entry).read()
                command = open("/proc/%s/cmdline" % entry).read()
            except OSError:
                continue  # not a process, or gone
            children.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(
                (int(entry), command))
        todo = [self.process.pid]
        while todo:
            for pid, command in children.get(todo.pop(), []):
                todo.append(pid)
                if "--type=renderer" in command:
                    found.append(pid)
        return found

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except BrowserError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
