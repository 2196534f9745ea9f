"""The browser tests' toolkit: the built site served on 127.0.0.1, sessions
played in headless chromium (or Firefox, or WebKit) through drive.mjs, and the
same sessions played on the native build's program on a pseudo-terminal, so
that the two can be compared byte for byte.

A session is a list of steps, the same for both:
- keys(text): each character one key; press(name): one key by its name;
  line(text): the text and Enter;
- insert(text): the text in one input, as keys typed ahead arrive;
- wait(text): until the screen, after what the earlier waits found, shows the
  text (UTF-8, as the terminal gets it); a session waits where a user would
  look before typing on, so that both runs see the keys in the same groups;
- END: until the program has ended.

Usage of a test script: SCRIPT SITE_FOLDER NATIVE_BUILD_FOLDER. It exits with
77 (skipped), saying why, when the browser (chromium, or the one WEB_BROWSER
names: firefox or webkit), node, the npm packages under web/ or
the native build are missing.
"""

import base64
import contextlib
import functools
import glob
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
from dataclasses import dataclass, field
from typing import List, Optional

from console_run import PtySession

WEB_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRIVER = os.path.join(WEB_FOLDER, "tests", "drive.mjs")
HOOKS = os.path.join(WEB_FOLDER, "tests", "hooks.js")
PROGRAMS = ("subsets", "permutations", "relation_props", "graph_components")
SKIPPED = 77  # CTest's SKIP_RETURN_CODE of these tests

# What xterm sends for each named key (its default modes: the programs set no other).
KEY_BYTES = {
    "Enter": b"\r", "Backspace": b"\x7f", "Escape": b"\x1b", "Tab": b"\t",
    "ArrowUp": b"\x1b[A", "ArrowDown": b"\x1b[B", "ArrowRight": b"\x1b[C", "ArrowLeft": b"\x1b[D",
    "F1": b"\x1bOP", "Control+a": b"\x01", "Control+c": b"\x03", "Control+d": b"\x04", "Control+u": b"\x15",
    "Control+w": b"\x17", "Control+h": b"\x08", "Control+v": b"\x16", "Control+r": b"\x12",
    "Control+s": b"\x13", "Control+q": b"\x11", "Control+\\": b"\x1c",
}


def keys(text: str) -> dict:
    return {"type": text}


def press(name: str) -> dict:
    assert name in KEY_BYTES, name
    return {"press": name}


def line(text: str) -> list:
    return [keys(text), press("Enter")]


def insert(text: str) -> dict:
    return {"insert": text}


def wait(text) -> dict:
    shown = text.encode("utf-8") if isinstance(text, str) else text
    return {"wait": base64.b64encode(shown).decode()}


END = {"end": True}
# A whole listing's end: as long as it takes, the screen and the files as digest() gives them.
END_AS_DIGESTS = {"end": True, "digest": True, "listing": True}
STARTED = {"started": True}
LINKS = {"links": True}
RESET = {"reset": True}
TEXT_AREA = {"textArea": True}  # what the widget's hidden text area holds now
ROWS = {"rows": True}  # the rows the widget shows now


def compose(inserted: str, composed: str) -> dict:
    """inserted in one input event, then a composition opened at once with composed in it;
    the text area's value while it is open is the run's text_area."""
    return {"compose": {"inserted": inserted, "composed": composed}}


LAYOUT = {"layout": True}          # how the page lies in its viewport, added to the run's layouts
PAGE_TEXTS = {"pageTexts": True}   # the page's language, title and shown texts
BODY_TEXT = {"bodyText": True}     # the text the page shows
SERVICE_WORKER = {"serviceWorker": True}  # until the site's service worker is active
RELOAD = {"reload": True}
READER_SWITCH = {"readerSwitch": True}    # a click on the screen-reader switch, the focus back in the terminal
READER = {"reader": True}          # the switch and the widget's screen-reader mode


def tap(selector: str) -> dict:
    """A tap on a touch screen; the focus must stay in the terminal."""
    return {"tap": selector}


# The keys of the touch key row, as a keyboard sends them.
TOUCH_KEY_BYTES = {
    "escape": KEY_BYTES["Escape"], "ctrl-c": KEY_BYTES["Control+c"], "enter": KEY_BYTES["Enter"],
    "tab": KEY_BYTES["Tab"], "up": KEY_BYTES["ArrowUp"], "down": KEY_BYTES["ArrowDown"],
    "right": KEY_BYTES["ArrowRight"], "left": KEY_BYTES["ArrowLeft"], "ctrl-d": KEY_BYTES["Control+d"],
    "ctrl-f": b"\x06",
}


def touch_key(name: str) -> dict:
    """A tap on a key of the touch key row."""
    assert name in TOUCH_KEY_BYTES, name
    return {"tap": f"#touch-keys button[data-key='{name}']", "key": name}


def offline(on: bool) -> dict:
    return {"offline": on}


def write(name: str, text: str) -> dict:
    """Writes a file of the served folder (the run's folder), as a new version of the site would."""
    return {"write": {"name": name, "text": text}}


def site_version(name: str, marker: Optional[str]) -> dict:
    """Until the page's <meta name=NAME> holds marker (None: there is none), then that, the
    page's caches and whether a worker controls it."""
    return {"siteVersion": {"name": name, "marker": marker}}


def line_break(command: str) -> dict:
    """A phone keyboard's Enter: a line break inserted into the terminal's text area
    ("insertLineBreak" or "insertParagraph")."""
    return {"lineBreak": command}


TERMINAL_READY = {"terminalReady": True}  # until the terminal has the keyboard, the program maybe not yet there


def aria(selector: str) -> dict:
    """The accessibility tree under the element, a node a line (its role and name, indented)."""
    return {"aria": selector}


def tab_order(count: int) -> dict:
    """What Tab reaches from the top of the page, in order."""
    return {"tabOrder": count}


def click(selector: str) -> dict:
    return {"click": selector}


def steps(*parts) -> list:
    """The steps of a session, lists (from line) flattened."""
    flat = []
    for part in parts:
        flat += part if isinstance(part, list) else [part]
    return flat


@dataclass
class Run:
    screen: bytes
    status: Optional[int]
    output: Optional[bytes]                # "output.txt", None when there is none
    output_utf8: Optional[bytes] = None    # the page's UTF-8 copy of it
    status_text: Optional[str] = None      # the page's #status
    download_names: list = field(default_factory=list)
    focused: Optional[bool] = None         # the terminal had the focus when the program started
    links: Optional[list] = None           # the page's links, as [text, href]
    text_area: Optional[str] = None        # the widget's text area at the TEXT_AREA or compose step
    rows: Optional[list] = None            # the rows the widget showed at the ROWS step
    url: Optional[str] = None              # the page's address at the end
    lang: Optional[str] = None             # the page's language at the end of the run
    layouts: list = field(default_factory=list)
    page_texts: Optional[dict] = None
    body_text: Optional[str] = None
    site_version: Optional[dict] = None
    reader: Optional[dict] = None
    aria: Optional[str] = None
    tab_order: Optional[list] = None
    requests: List[str] = field(default_factory=list)
    problems: List[str] = field(default_factory=list)  # page errors, failed requests, waits that failed


# ---- what the tests need ---------------------------------------------------------------

def webkit_browser() -> Optional[str]:
    """WebKitGTK's MiniBrowser, where Debian's libwebkit2gtk-4.1-0 puts it."""
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))
    return found[0] if found else None


def tools_or_exit():
    """(site folder, native build folder, browser) from the arguments, the browser being
    {"chromium": path}, {"firefox": path} where WEB_BROWSER is "firefox", or {"webkit":
    {"driver": path, "browser": path}} where it is "webkit"; exits as skipped, saying
    why, when something the tests need is missing."""
    site, native = (sys.argv[1:3] + ["", ""])[:2]
    del sys.argv[1:3]
    wanted = os.environ.get("WEB_BROWSER", "chromium")
    reasons = []
    if wanted == "webkit":
        driver, browser = shutil.which("WebKitWebDriver"), webkit_browser()
        chosen = {"webkit": {"driver": driver, "browser": browser}}
        for tool, missing in (("WebKitWebDriver (webkit2gtk-driver)", not driver),
                              ("MiniBrowser (libwebkit2gtk-4.1-0)", not browser),
                              ("xvfb-run (xvfb, xauth)", not shutil.which("xvfb-run"))):
            if missing:
                reasons.append(f"{tool} is not installed")
    else:
        if wanted == "firefox":
            name, path = "firefox-esr", shutil.which("firefox-esr") or shutil.which("firefox")
        else:
            name, path = "chromium", shutil.which("chromium") or shutil.which("chromium-browser")
        chosen = {"firefox" if wanted == "firefox" else "chromium": path}
        if not path:
            reasons.append(f"{name} is not on PATH")
        if not os.path.isdir(os.path.join(WEB_FOLDER, "node_modules", "puppeteer-core")):
            reasons.append("web/node_modules lacks puppeteer-core (npm ci --prefix web)")
    if not shutil.which("node"):
        reasons.append("node is not on PATH")
    if not native or not all(os.path.isfile(os.path.join(native, p)) for p in PROGRAMS):
        reasons.append("no native build to compare with (NATIVE_BUILD_DIR of the web build)")
    if not os.path.isfile(os.path.join(site, "index.html")):
        reasons.append(f"the site is not built ({site or 'no folder given'})")
    if reasons:
        print("skipped: " + "; ".join(reasons))
        sys.exit(SKIPPED)
    return os.path.abspath(site), os.path.abspath(native), chosen


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    """What `python3 -m http.server` does, the way the site's readers are told to try it,
    without its log; routes serve other folders' files under a name of their own."""
    routes = {}  # a path's first part -> the folder it is served from
    head_script = None  # put at the head of every page, for a browser that cannot run it first itself
    wasm_gate = None  # when set: the programs are held back until RELEASE_WASM is asked for

    def do_GET(self):
        if self.wasm_gate is not None and self.path == RELEASE_WASM:
            self.wasm_gate.set()
            self.send_response(204)
            self.end_headers()
            return
        if self.wasm_gate is not None and self.path.split("?")[0].endswith(".wasm"):
            self.wasm_gate.wait(WASM_HELD_SECONDS)
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if self.head_script is None or not path.endswith(".html") or not os.path.isfile(path):
            super().do_GET()
            return
        with open(path, "rb") as page:
            body = page.read().replace(b"<head>", b"<head>\n<script>" + self.head_script + b"</script>", 1)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def translate_path(self, path):
        first, _, rest = path.lstrip("/").partition("/")
        if first in self.routes:
            name = os.path.basename(rest.split("?")[0].split("#")[0])  # the folder's own files only
            return os.path.join(self.routes[first], name)
        return super().translate_path(path)

    def log_message(self, *args):
        pass


RELEASE_WASM = "/release-the-programs"
WASM_HELD_SECONDS = 30  # a page that never asks for them still gets them


def release_wasm() -> dict:
    """The step that lets the held programs go (serve with hold_wasm)."""
    return {"fetch": RELEASE_WASM}


@contextlib.contextmanager
def serve(folder: str, routes: Optional[dict] = None, browser: Optional[dict] = None, hold_wasm: bool = False):
    """Serves folder (and each routes[name] under /name/) on 127.0.0.1 on a free port,
    as a plain static host does; gives the site's address, ending in "/". For WebKit,
    whose driver runs no script before a page's own, the pages carry the tests' hooks.
    With hold_wasm, each .wasm file is sent only once the page has asked for RELEASE_WASM,
    as a slow network delivers it while the page waits."""
    hooks = None
    if browser is not None and "webkit" in browser:
        with open(HOOKS, "rb") as script:
            hooks = script.read()
    gate = threading.Event() if hold_wasm else None
    handler = functools.partial(type("Handler", (_QuietHandler,), {"routes": routes or {}, "head_script": hooks,
                                                                   "wasm_gate": gate}),
                                directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        if gate is not None:
            gate.set()
        server.shutdown()
        server.server_close()
        thread.join()


def page_texts_table() -> dict:
    """The page's table of texts (web/texts.js), {"ru": {...}, "en": {...}}, as node reads it."""
    url = "file://" + os.path.join(WEB_FOLDER, "texts.js")
    done = subprocess.run(["node", "--input-type=module", "-e",
                           f"const {{ texts }} = await import({json.dumps(url)}); process.stdout.write(JSON.stringify(texts));"],
                          capture_output=True, check=True, timeout=60)
    return json.loads(done.stdout)


def status_text(texts: dict, language: str, status: int) -> str:
    """What the page says after a run that ended with status, in its language."""
    table = texts[language]
    return table["exitStatus"].replace("{status}", str(status)).replace("{meaning}", table["status"][str(status)])


def decode(text: Optional[str]) -> Optional[bytes]:
    return None if text is None else base64.b64decode(text)


def digest(data: Optional[bytes]) -> Optional[str]:
    """What a run that ends with END_AS_DIGESTS gives for bytes: their length and SHA-256."""
    return None if data is None else f"{len(data)}:{hashlib.sha256(data).hexdigest()}"


def digests_or_bytes(text: Optional[str], played: list):
    return text if played and played[-1] is END_AS_DIGESTS else decode(text)


def run_as_group(command: list, given: bytes, timeout: float) -> subprocess.CompletedProcess:
    """Runs command in the web folder with given on its standard input, in a process group
    of its own: what it starts (a browser, its driver, a virtual display) would outlive
    it if only the command were stopped, so a run that takes longer than timeout ends
    the whole group (asked first, so that the display removes its lock) before it is
    reported."""
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=WEB_FOLDER, start_new_session=True) as child:
        try:
            stdout, stderr = child.communicate(given, timeout=timeout)
        except subprocess.TimeoutExpired:
            for stop in (signal.SIGTERM, signal.SIGKILL):
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(child.pid, stop)
                with contextlib.suppress(subprocess.TimeoutExpired):
                    child.communicate(timeout=5)
            raise
    return subprocess.CompletedProcess(command, child.returncode, stdout, stderr)


# Less than CTest's limit for these tests, so that a hang is stopped here, whole.
BROWSER_RUN_SECONDS = 840


def in_browser(browser: dict, base: str, runs: list, timeout: float = BROWSER_RUN_SECONDS) -> List[Run]:
    """Plays runs, each (name, url relative to base, steps), or (name, url, steps, more),
    more giving the run's options (chromium: {"viewport": {"width", "height"}, "mobile",
    "locale"}) or the folder that write() steps write in; each in a new page of the browser
    that tools_or_exit gave; gives one Run each."""
    with tempfile.TemporaryDirectory(prefix="browser-run-") as folder:
        request = {**browser, "base": base, "scratch": folder,
                   "runs": [{"name": name, "url": url, "steps": played, **(extra[0] if extra else {})}
                            for name, url, played, *extra in runs]}
        # WebKitGTK draws on a display even with nobody to look: a virtual one, whose key
        # is kept here, so that it goes even when xvfb-run is stopped.
        display = ["xvfb-run", "-a", f"--auth-file={os.path.join(folder, 'Xauthority')}"]
        command = (display if "webkit" in browser else []) + ["node", DRIVER]
        done = run_as_group(command, json.dumps(request).encode(), timeout)
    if done.returncode != 0:
        raise AssertionError(f"drive.mjs failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    results = []
    for (_, _, played, *_), run in zip(runs, json.loads(done.stdout)["runs"]):
        given = functools.partial(digests_or_bytes, played=played)
        results.append(Run(screen=given(run["screen"]), status=run["status"], output=given(run["output"]),
                           output_utf8=given(run["outputUtf8"]), status_text=run["statusText"],
                           download_names=run["names"], focused=run["focused"], links=run["links"],
                           text_area=run["textArea"], rows=run["rows"],
                           url=run["url"], lang=run["lang"], layouts=run["layouts"], page_texts=run["pageTexts"],
                           body_text=run["bodyText"], site_version=run["siteVersion"], reader=run["reader"],
                           aria=run["aria"], tab_order=run["tabOrder"],
                           requests=run["requests"], problems=run["problems"]))
    return results


def natively(program: str, played: list, timeout: float = 60, typed_first: Optional[bytes] = None) -> Run:
    """Plays a session on the program on a pseudo-terminal in a UTF-8 locale, each key
    written as xterm sends it; the plain console's line mode erases UTF-8 characters whole.
    typed_first: keys typed before the program has started (the terminal takes them
    while a shell waits to start it)."""
    with tempfile.TemporaryDirectory(prefix="started-late-") as folder:
        if typed_first is None:
            return _natively(program, played, timeout)
        gate = os.path.join(folder, "gate")
        os.mkfifo(gate)
        starter = os.path.join(folder, "start")
        with open(starter, "w") as script:
            script.write(f'#!/bin/sh\nread go < "{gate}"\nexec "{os.path.abspath(program)}"\n')
        os.chmod(starter, 0o755)
        return _natively(starter, played, timeout, typed_first, gate)


def _natively(program: str, played: list, timeout: float, typed_first: Optional[bytes] = None,
              gate: Optional[str] = None) -> Run:
    with PtySession(program, utf8_erase=True) as session:
        if typed_first is not None:
            session.type(typed_first)
            session.expect(typed_first.replace(b"\r", b"\r\n"), timeout=timeout)  # the terminal's echo
            with open(gate, "w") as go:
                go.write("go\n")
        found_to = 0
        for step in played:
            if "type" in step:
                for character in step["type"]:
                    session.type(character.encode("utf-8"))
            elif "press" in step:
                session.type(KEY_BYTES[step["press"]])
            elif "insert" in step:
                session.type(step["insert"].encode("utf-8"))
            elif "key" in step:
                session.type(TOUCH_KEY_BYTES[step["key"]])
            elif "lineBreak" in step:
                session.type(KEY_BYTES["Enter"])
            elif "compose" in step:
                session.type((step["compose"]["inserted"] + step["compose"]["composed"]).encode("utf-8"))
            elif "wait" in step:
                wanted = base64.b64decode(step["wait"])
                session.expect(wanted, since=found_to, timeout=timeout)
                found_to = session.output.index(wanted, found_to) + len(wanted)
            elif step.get("end"):
                status = session.wait(timeout)
                return Run(screen=session.output, status=status, output=session.output_txt())
            else:
                raise AssertionError(f"no native step for {step}")
        raise AssertionError("a session ends with END")
