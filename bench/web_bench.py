#!/usr/bin/python3
"""The web build's figures, side by side in one run: the site's size as a
static host serves it gzipped; navigation to the first drawn frame in a
fresh headless chromium and on a reload; the 3D frame in wasm in chromium
against the same code natively; the page's CPU (renderer and GPU
processes) against an empty page that only runs animation frames. Then in
each engine of the browser tests (chromium, firefox-esr, WebKitGTK, through
tests/web/), the same way in each: the first frame in fresh browsers and on
a reload, and the CPU of all the engine's processes with the intro playing
its music against the empty page.

usage: /usr/bin/python3 web_bench.py SITE BENCH_PAGE NATIVE_FRAME_TIMING
  SITE                the site folder (index.html, invite.js, invite.wasm, ...)
  BENCH_PAGE          the wasm frame timing's folder (index.html, frame_timing.js/.wasm)
  NATIVE_FRAME_TIMING the native frame timing program
options: --loads N (fresh browsers, default 5), --cpu-seconds S (default 10),
  --gpu on|off|both (chromium's --disable-gpu off, on or both; default both),
  --profile (where the intro page's main thread spends its time),
  --engines LIST (default chromium,firefox,webkit; "" for none),
  --engine-loads N (fresh browsers of each engine, default 3)

Needs Debian's chromium and python3-websocket. Exit 0 when every figure is
within its target, 1 when one is not, 2 for bad arguments or a failed run."""
import argparse
import functools
import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

try:
    import websocket
except ImportError:
    sys.exit('web_bench: needs python3-websocket (Debian: apt-get install python3-websocket), '
             'run by /usr/bin/python3')

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = 'chromium'
WINDOW = '1000,900'
SETTLE_S = 2  # the page's start and the music's first seconds stay out of the CPU figure
DIALOG_KEYS = 12  # Enter at most this often to pass every question of the setup dialog
TARGETS = {'gzip_kb': 800, 'first_ms': 250, 'reload_ms': 120, 'frame_ratio': 1.3, 'cpu_ratio': 2.0}
# The frame timing: runs of every spin this often, in turns of native and wasm.
FRAME_RUNS, FRAME_ROUNDS, FRAME_TURNS = 10, 1, 12


class Failed(RuntimeError):
    pass


# --- a headless chromium over the DevTools protocol ------------------------

class Browser:
    """One browser-level socket; pages attached to it as flat sessions."""

    def __init__(self, gpu, extra=(), cpu=None):
        self.profile = tempfile.mkdtemp(prefix='invite-bench-chromium-')
        args = [CHROMIUM, '--headless', '--disable-background-networking', '--disable-component-update',
                '--no-first-run', '--disable-sync', '--no-default-browser-check',
                '--autoplay-policy=no-user-gesture-required', '--user-data-dir=' + self.profile,
                '--remote-debugging-port=0', '--window-size=' + WINDOW]
        if not gpu:
            args.append('--disable-gpu')
        if os.geteuid() == 0:
            args.append('--no-sandbox')  # chromium refuses to run as root otherwise
        args += list(extra)
        args.append('about:blank')
        self.log = open(os.path.join(self.profile, 'chromium.log'), 'wb')
        pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, preexec_fn=pin)
        self.ws = None
        self.next_id = 0
        self.events = {}
        try:
            self.ws = websocket.create_connection(self._endpoint(), timeout=30, suppress_origin=True)
        except BaseException:
            self.close()
            raise

    def _endpoint(self):
        marker = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failed('chromium ended at start with status %d' % self.proc.returncode)
            try:
                with open(marker) as f:
                    lines = f.read().split('\n')
                if len(lines) >= 2 and lines[1]:
                    return 'ws://127.0.0.1:%s%s' % (lines[0], lines[1])
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        raise Failed('chromium did not open its DevTools port in 20 s')

    def _receive(self, timeout):
        self.ws.settimeout(timeout)
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None
        if 'method' in message:
            self.events.setdefault(message.get('sessionId'), []).append(message)
        return message

    def call(self, method, session=None, timeout=60, **params):
        self.next_id += 1
        mine = self.next_id
        request = {'id': mine, 'method': method, 'params': params}
        if session:
            request['sessionId'] = session
        self.ws.send(json.dumps(request))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed('%s: no answer in %d s' % (method, timeout))
            message = self._receive(left)
            if message and message.get('id') == mine:
                if 'error' in message:
                    raise Failed('%s: %s' % (method, message['error'].get('message')))
                return message.get('result', {})

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self._receive(min(left, 0.05))

    def new_page(self):
        target = self.call('Target.createTarget', url='about:blank')['targetId']
        session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        return Page(self, target, session)

    def processes(self):
        """{pid: kind} of the browser's descendants: renderer, gpu-process, audio, other."""
        parents = {}
        for name in os.listdir('/proc'):
            if name.isdigit():
                try:
                    with open('/proc/%s/stat' % name) as f:
                        parents[int(name)] = int(f.read().rsplit(')', 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    pass
        found, frontier = {}, [self.proc.pid]
        while frontier:
            pid = frontier.pop()
            for child, parent in parents.items():
                if parent == pid and child not in found:
                    found[child] = process_kind(child)
                    frontier.append(child)
        found[self.proc.pid] = process_kind(self.proc.pid)
        return found

    def close(self):
        # Asked to close, chromium ends with its helpers and stops writing
        # into its profile; /usr/bin/chromium is a script, so ending that
        # process alone would leave the browser running.
        if self.ws:
            try:
                self.ws.send(json.dumps({'id': 0, 'method': 'Browser.close', 'params': {}}))
                self.ws.close()
            except Exception:
                pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            for pid in self.processes():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def process_kind(pid):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            # Zygote children rewrite their title: one string, spaces between.
            args = f.read().replace(b'\0', b' ').split()
    except OSError:
        return 'gone'
    kind = next((a[len(b'--type='):].decode() for a in args if a.startswith(b'--type=')), 'browser')
    if kind == 'utility' and any(b'AudioService' in a for a in args):
        return 'audio'
    return kind


def cpu_ticks(pid):
    """User and system clock ticks of a process and its threads; None once it is gone."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


class Page:
    def __init__(self, browser, target, session):
        self.browser, self.target, self.session = browser, target, session

    def call(self, method, timeout=60, **params):
        return self.browser.call(method, session=self.session, timeout=timeout, **params)

    def evaluate(self, expression, await_promise=False, timeout=60):
        r = self.call('Runtime.evaluate', timeout=timeout, expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if 'exceptionDetails' in r:
            d = r['exceptionDetails']
            raise Failed('%s: %s' % (expression[:80], d.get('exception', {}).get('description') or d.get('text')))
        return r['result'].get('value')

    def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise Failed('%s: not within %g s' % (what, seconds))
            self.browser.pump(0.02)

    def key(self, key, code, key_code, text=None):
        down = {'type': 'keyDown', 'key': key, 'code': code, 'windowsVirtualKeyCode': key_code}
        if text:
            down['text'] = text
        self.call('Input.dispatchKeyEvent', **down)
        self.call('Input.dispatchKeyEvent', type='keyUp', key=key, code=code, windowsVirtualKeyCode=key_code)

    def click(self, selector):
        box = self.evaluate('(function(e) { var r = e && e.getBoundingClientRect(); '
                            'return r && [r.x + r.width / 2, r.y + r.height / 2]; })'
                            '(document.querySelector(%s))' % json.dumps(selector))
        if not box:
            raise Failed('no %s on the page' % selector)
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left', clickCount=1)

    def close(self):
        try:
            self.browser.call('Target.closeTarget', targetId=self.target)
        except Failed:
            pass


# --- the site, served as a plain static host serves it ---------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.mod': 'application/octet-stream',
                             '.js': 'text/javascript'})

    def log_message(self, *args):
        pass


class Served:
    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.origin = 'http://127.0.0.1:%d' % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# --- the figures --------------------------------------------------------------

def site_size(site):
    """[(name, bytes, gzip -9 bytes)] of every file of the site."""
    rows = []
    for folder, _, names in os.walk(site):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                raw = len(f.read())
            packed = len(subprocess.run(['gzip', '-9', '-n', '-c', path], check=True,
                                        stdout=subprocess.PIPE).stdout)
            rows.append((os.path.relpath(path, site), raw, packed))
    return sorted(rows, key=lambda r: -r[2])


# Installed before the page's own script: marks for where the start-up's
# time goes (the wasm compiled, each run dependency met), without changing
# what the page does. Module is the program's; page.js adds to it.
TIMELINE = r'''
(function() {
  function mark(name) { try { performance.mark(name); } catch (e) {} }
  var module = window.Module = window.Module || {};
  module.monitorRunDependencies = function(left) { mark('bench-dependencies-' + left); };
  module.onRuntimeInitialized = function() { mark('bench-runtime-ready'); };
  ['instantiateStreaming', 'instantiate', 'compileStreaming', 'compile'].forEach(function(name) {
    var original = WebAssembly[name];
    if (!original) return;
    WebAssembly[name] = function() {
      mark('bench-wasm-' + name + '-called');
      return original.apply(this, arguments).then(function(result) {
        mark('bench-wasm-' + name + '-done');
        return result;
      });
    };
  });
  window.benchPresents = 0;
  var present = null;
  Object.defineProperty(module, 'invitePresent', {configurable: true, enumerable: true,
    get: function() { return present; },
    set: function(f) {
      present = typeof f !== 'function' ? f : function() { window.benchPresents++; return f.apply(this, arguments); };
    }});
})();
'''

# What the page's figures read, once the first frame is there.
READ_TIMELINE = r'''
(function() {
  function at(name) { var e = performance.getEntriesByName(name); return e.length ? e[0].startTime : null; }
  var marks = {};
  performance.getEntriesByType('mark').forEach(function(e) { marks[e.name] = e.startTime; });
  var resources = {};
  performance.getEntriesByType('resource').forEach(function(e) {
    resources[e.name.replace(/^.*\//, '').replace(/\?.*$/, '')] =
      {start: e.startTime, end: e.responseEnd, bytes: e.transferSize, cached: e.transferSize === 0};
  });
  var n = performance.getEntriesByType('navigation')[0] || {};
  return {first: at('invite-first-frame'), graphics: at('invite-first-graphics'), marks: marks,
          resources: resources, domContentLoaded: n.domContentLoadedEventEnd || null,
          responseEnd: n.responseEnd || null,
          mode: typeof inviteState !== 'undefined' ? inviteState.mode : null};
})()
'''

SETTINGS_STORED = r'''
new Promise(function(done) {
  var open = indexedDB.open('/leto');
  open.onerror = function() { done(false); };
  open.onsuccess = function() {
    var db = open.result;
    if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); return done(false); }
    var get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/leto/MIDAS.CFG');
    get.onerror = function() { db.close(); done(false); };
    get.onsuccess = function() { db.close(); done(!!get.result); };
  };
})
'''


def wait_first_frame(page, what):
    page.wait_for("performance.getEntriesByName('invite-first-frame').length > 0", 30, what)
    # The intro's first picture may follow its first text screen by a little.
    page.browser.pump(0.3)
    return page.evaluate(READ_TIMELINE)


def through_dialog(page):
    """Enter on each question of the setup dialog until the intro's graphics
    mode, then until its settings are in the browser's storage."""
    for _ in range(DIALOG_KEYS):
        if page.evaluate('inviteState.mode === 0x13'):
            break
        page.key('Enter', 'Enter', 13, '\r')
        page.browser.pump(0.15)
    page.wait_for('inviteState.mode === 0x13', 10, 'the intro after Enter on each setup question')
    deadline = time.monotonic() + 10
    while not page.evaluate(SETTINGS_STORED, await_promise=True):
        if time.monotonic() > deadline:
            raise Failed('MIDAS.CFG was not stored in IndexedDB within 10 s of the dialog')
        page.browser.pump(0.1)


def load_round(site, gpu):
    """One fresh browser: the first visit (the dialog), then a reload with the
    settings stored (the intro)."""
    browser = Browser(gpu)
    try:
        page = browser.new_page()
        page.call('Page.enable')
        page.call('Page.addScriptToEvaluateOnNewDocument', source=TIMELINE)
        page.call('Page.navigate', url=site.origin + '/index.html')
        fresh = wait_first_frame(page, 'the first visit\'s first frame')
        through_dialog(page)
        page.call('Page.reload')
        page.browser.pump(0.05)
        reload = wait_first_frame(page, 'the reload\'s first frame')
        return fresh, reload
    finally:
        browser.close()


def frame_wasm(page, bench):
    page.call('Page.navigate', url='%s/index.html?runs=%d&rounds=%d' % (bench.origin, FRAME_RUNS, FRAME_ROUNDS))
    page.wait_for('window.frameTimingDone', 300, 'the frame timing in the browser')
    line = page.evaluate('window.frameTiming')
    done = page.evaluate('window.frameTimingDone')
    if not line or done.get('code') != 0:
        raise Failed('the frame timing in the browser ended with %r' % done)
    return parse_timing(line)


def frame_native(program, cpu):
    r = subprocess.run([program, str(FRAME_RUNS), str(FRAME_ROUNDS)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    if r.returncode != 0:
        raise Failed('%s exited with %d: %s' % (program, r.returncode, r.stderr.decode(errors='replace').strip()))
    return parse_timing(r.stdout.decode())


def idlest_cpu():
    """The CPU that was idlest over a moment, of those this process may use."""
    def idle():
        with open('/proc/stat') as f:
            return {int(line.split()[0][3:]): int(line.split()[4]) for line in f
                    if line.startswith('cpu') and line[3].isdigit()}
    before = idle()
    time.sleep(0.5)
    after = idle()
    allowed = os.sched_getaffinity(0)
    return max((c for c in after if c in allowed), key=lambda c: after[c] - before.get(c, 0))


def frame_figures(program, bench, gpu):
    """Native and wasm in turn, FRAME_TURNS times each, both on one CPU, so
    that both meet the machine's load alike: the least of each side, and
    each turn's ratio; and the CPU they ran on."""
    cpu = idlest_cpu()
    browser = Browser(gpu, cpu=cpu)
    try:
        page = browser.new_page()
        native, wasm = [], []
        for _ in range(FRAME_TURNS):
            native.append(frame_native(program, cpu))
            wasm.append(frame_wasm(page, bench))
    finally:
        browser.close()
    digests = {t['digest'] for t in native + wasm}
    if len(digests) != 1:
        raise Failed('the wasm frame drew other pictures than the native one (digests %s)' % ', '.join(sorted(digests)))
    paired = sorted(w['least'] / n['least'] for n, w in zip(native, wasm))
    return min(t['least'] for t in native), min(t['least'] for t in wasm), paired, cpu


def parse_timing(line):
    m = re.search(r'least_us=([\d.]+) mean_us=([\d.]+) runs=(\d+) frames=(\d+) digest=([0-9a-f]+)', line)
    if not m:
        raise Failed('not a frame timing line: %r' % line)
    return {'least': float(m.group(1)), 'mean': float(m.group(2)), 'digest': m.group(5)}


def steal_and_total():
    """The machine's stolen and total clock ticks so far (/proc/stat)."""
    with open('/proc/stat') as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    return fields[7] if len(fields) > 7 else 0, sum(fields[:8])


def thread_ticks(pid):
    """{thread name: clock ticks} of one process's threads."""
    found = {}
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open('/proc/%d/task/%s/stat' % (pid, task)) as f:
                text = f.read()
            name = text[text.index('(') + 1:text.rindex(')')]
            fields = text.rsplit(')', 1)[1].split()
            found[name] = found.get(name, 0) + int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return found


def sample_cpu(browser, seconds):
    """Percent of one core per kind of process over the seconds, and per
    thread name of the renderers and the GPU process."""
    def take():
        kinds, threads = {}, {}
        for pid, kind in browser.processes().items():
            ticks = cpu_ticks(pid)
            if ticks is None:
                continue
            kinds[pid] = (kind, ticks)
            if kind in ('renderer', 'gpu-process'):
                for name, t in thread_ticks(pid).items():
                    threads[(pid, kind, name)] = t
        return kinds, threads

    before, before_threads = take()
    time.sleep(seconds)
    after, after_threads = take()
    scale = 100 / os.sysconf('SC_CLK_TCK') / seconds
    use, threads = {}, {}
    for pid, (kind, ticks) in after.items():
        use[kind] = use.get(kind, 0) + (ticks - before.get(pid, (kind, 0))[1]) * scale
    for (pid, kind, name), ticks in after_threads.items():
        key = (kind, name)
        threads[key] = threads.get(key, 0) + (ticks - before_threads.get((pid, kind, name), 0)) * scale
    return use, threads


def js_profile(page, seconds):
    """Self time per function on the page's main thread, sampled: [(ms, name)]."""
    page.call('Profiler.enable')
    page.call('Profiler.setSamplingInterval', interval=250)
    page.call('Profiler.start')
    page.browser.pump(seconds)
    profile = page.call('Profiler.stop')['profile']
    page.call('Profiler.disable')
    names = {}
    for node in profile['nodes']:
        frame = node['callFrame']
        name = frame.get('functionName') or '(anonymous)'
        url = frame.get('url', '').rsplit('/', 1)[-1].split('?')[0]
        names[node['id']] = '%s %s' % (name, url) if url else name
    self_us = {}
    deltas = profile.get('timeDeltas', [])
    for i, node in enumerate(profile.get('samples', [])):
        spent = deltas[i + 1] if i + 1 < len(deltas) else 0
        self_us[names[node]] = self_us.get(names[node], 0) + spent
    return sorted(((us / 1000, name) for name, us in self_us.items()), reverse=True)


def cpu_figures(site, bench, gpu, seconds, profile):
    """The intro with its music, then the empty page, in one browser at one window size."""
    browser = Browser(gpu)
    try:
        status = browser.call('SystemInfo.getInfo')['gpu'].get('featureStatus', {})
        graphics = '2D canvas %s, compositing %s' % (status.get('2d_canvas', '?'), status.get('gpu_compositing', '?'))
        page = browser.new_page()
        page.call('Page.enable')
        page.call('Page.addScriptToEvaluateOnNewDocument', source=TIMELINE)
        page.call('Page.navigate', url=site.origin + '/index.html')
        wait_first_frame(page, 'the intro page')
        through_dialog(page)
        page.call('Page.reload')
        browser.pump(0.05)
        wait_first_frame(page, 'the intro page after the dialog')
        page.click('#screen')  # the visitor's first click: the sound starts
        page.wait_for("inviteState.audio.context && inviteState.audio.context.state === 'running'", 10,
                      'the page\'s audio context running')
        browser.pump(SETTLE_S)
        frames = page.evaluate('window.benchPresents')
        intro, intro_threads = sample_cpu(browser, seconds)
        intro_frames = (page.evaluate('window.benchPresents') - frames) / seconds
        profiled = js_profile(page, min(seconds, 5)) if profile else None
        sound = page.evaluate('(function(r) { return r ? {underruns: r.underruns, received: r.received} : null; })'
                              '(inviteState.audio.report)')
        page.close()

        page = browser.new_page()
        page.call('Page.navigate', url=bench.origin + '/web_idle.html')
        page.wait_for('window.idleFrames > 0', 10, 'the empty page')
        browser.pump(SETTLE_S)
        frames = page.evaluate('window.idleFrames')
        idle, idle_threads = sample_cpu(browser, seconds)
        idle_frames = (page.evaluate('window.idleFrames') - frames) / seconds
        page.close()
        return {'intro': intro, 'idle': idle, 'intro_fps': intro_frames, 'idle_fps': idle_frames, 'sound': sound,
                'intro_threads': intro_threads, 'idle_threads': idle_threads, 'profile': profiled,
                'graphics': graphics}
    finally:
        browser.close()


# --- each engine the same way ---------------------------------------------------

def group_ticks(pgid):
    """Clock ticks used so far by every process of one process group."""
    total = 0
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % name) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid:
            total += int(fields[11]) + int(fields[12])
    return total


def group_cpu(browser, seconds):
    before = group_ticks(browser.proc.pid)
    browser.pump(seconds)
    return (group_ticks(browser.proc.pid) - before) * 100 / os.sysconf('SC_CLK_TCK') / seconds


def engine_first_frame(page, what):
    page.wait_for("!window.benchLeaving && performance.getEntriesByName('invite-first-frame').length > 0", 30)
    value = page.evaluate("performance.getEntriesByName('invite-first-frame')[0].startTime")
    if value is None:
        raise Failed('%s: no first frame in 30 s' % what)
    return value


def engine_through_dialog(page):
    for _ in range(DIALOG_KEYS):
        if page.evaluate('inviteState.mode === 0x13'):
            break
        page.press('Enter')
        page.browser.pump(0.15)
    if not page.wait_for('inviteState.mode === 0x13', 10):
        raise Failed('no intro after Enter on each setup question')
    deadline = time.monotonic() + 10
    while not page.evaluate(SETTINGS_STORED, await_promise=True):
        if time.monotonic() > deadline:
            raise Failed('MIDAS.CFG was not stored in IndexedDB within 10 s of the dialog')
        page.browser.pump(0.1)


def engine_reload(page):
    page.evaluate('window.benchLeaving = true')
    page.reload()
    return engine_first_frame(page, 'the reload')


def engine_figures(name, engines, site, bench, loads, seconds):
    """In fresh browsers of one engine: the first frame, fresh and on a reload;
    then in one more, the CPU of all its processes with the intro playing its
    music, and with the empty page."""
    import engine
    fresh, again = [], []
    for _ in range(loads):
        browser = engines.start(name)
        try:
            page = browser.new_page()
            page.navigate(site.origin + '/index.html')
            fresh.append(engine_first_frame(page, 'the first visit'))
            engine_through_dialog(page)
            again.append(engine_reload(page))
        except engine.ProtocolError as error:
            raise Failed('%s: %s' % (name, error))
        finally:
            browser.close()
    browser = engines.start(name)
    try:
        page = browser.new_page()
        page.navigate(site.origin + '/index.html')
        engine_first_frame(page, 'the first visit')
        engine_through_dialog(page)
        engine_reload(page)
        box = page.evaluate('(function(r) { return [r.x + r.width / 2, r.y + r.height / 2]; })'
                            '(document.getElementById("screen").getBoundingClientRect())')
        page.click(box[0], box[1])  # the visitor's first click: the sound starts
        if not page.wait_for("inviteState.audio.context && inviteState.audio.context.state === 'running'", 10):
            raise Failed('%s: the page\'s audio context is not running 10 s after a click' % name)
        browser.pump(SETTLE_S)
        intro = group_cpu(browser, seconds)
        underruns = page.evaluate('inviteState.audio.report ? inviteState.audio.report.underruns : null')
        page.navigate(bench.origin + '/web_idle.html')
        if not page.wait_for('window.idleFrames > 0', 10):
            raise Failed('%s: the empty page ran no animation frame' % name)
        browser.pump(SETTLE_S)
        idle = group_cpu(browser, seconds)
    except engine.ProtocolError as error:
        raise Failed('%s: %s' % (name, error))
    finally:
        browser.close()
    return {'fresh': fresh, 'again': again, 'intro': intro, 'idle': idle, 'underruns': underruns}


def engine_table(wanted, site, bench, loads, seconds):
    """Each engine's figures side by side, measured the same way in each."""
    sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'web'))
    import browser_test
    import engine
    engines = browser_test.Engines()
    found, skipped = {}, {}
    try:
        for name in wanted:
            try:
                found[name] = engine_figures(name, engines, site, bench, loads, seconds)
            except engine.Unavailable as why:
                skipped[name] = str(why)
                continue
            f = found[name]
            print('%s: first frame fresh %s ms, reload %s ms; CPU intro %.1f %%, empty page %.1f %% (%d underruns)'
                  % (name, spread(f['fresh']), spread(f['again']), f['intro'], f['idle'], f['underruns'] or 0),
                  flush=True)
    finally:
        engines.close()
    return found, skipped


# --- the report -----------------------------------------------------------------

def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return 'n/a'
    if len(values) == 1:
        return '%.0f' % values[0]
    return '%.0f (%.0f-%.0f)' % (statistics.median(values), min(values), max(values))


def breakdown(timelines):
    """Where the time to the first frame goes, as medians over the rounds."""
    rows = []

    def add(label, values):
        values = [v for v in values if v is not None]
        if values:
            rows.append((label, statistics.median(values)))

    add('the page\'s response end', [t['responseEnd'] for t in timelines])
    add('DOMContentLoaded', [t['domContentLoaded'] for t in timelines])
    for name in ('invite.js', 'invite.wasm', 'skyg1az.mod', 'invite-worklet.js'):
        found = [t['resources'][name] for t in timelines if name in t['resources']]
        cached = ', from the cache' if found and all(r['cached'] for r in found) else ''
        add('%s fetched (response end%s)' % (name, cached), [r['end'] for r in found])
    for kind in ('instantiateStreaming', 'instantiate'):
        add('wasm %s called' % kind, [t['marks'].get('bench-wasm-%s-called' % kind) for t in timelines])
        add('wasm %s done' % kind, [t['marks'].get('bench-wasm-%s-done' % kind) for t in timelines])
    add('run dependencies all met (runtime ready)', [t['marks'].get('bench-runtime-ready') for t in timelines])
    add('first frame', [t['first'] for t in timelines])
    add('first graphics', [t['graphics'] for t in timelines])
    return sorted(rows, key=lambda r: r[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('site')
    parser.add_argument('bench_page')
    parser.add_argument('native_frame_timing')
    parser.add_argument('--loads', type=int, default=5)
    parser.add_argument('--cpu-seconds', type=float, default=10)
    parser.add_argument('--gpu', choices=('on', 'off', 'both'), default='both')
    parser.add_argument('--profile', action='store_true', help='the main thread\'s JavaScript profile too')
    parser.add_argument('--engines', default='chromium,firefox,webkit',
                        help='the engines measured side by side the same way (default all three; "" for none)')
    parser.add_argument('--engine-loads', type=int, default=3)
    args = parser.parse_args()
    for name in ('index.html', 'invite.js', 'invite.wasm'):
        if not os.path.isfile(os.path.join(args.site, name)):
            parser.error('%s has no %s: build the site first' % (args.site, name))
    for name in ('index.html', 'frame_timing.js', 'frame_timing.wasm'):
        if not os.path.isfile(os.path.join(args.bench_page, name)):
            parser.error('%s has no %s: build the bench page first' % (args.bench_page, name))
    if not os.access(args.native_frame_timing, os.X_OK):
        parser.error('%s is not a program' % args.native_frame_timing)
    if args.loads < 1 or args.engine_loads < 1 or not 1 <= args.cpu_seconds <= 120:
        parser.error('--loads and --engine-loads at least 1, --cpu-seconds from 1 to 120')
    unknown = [e for e in args.engines.split(',') if e and e not in ('chromium', 'firefox', 'webkit')]
    if unknown:
        parser.error('--engines: no engine %s (chromium, firefox, webkit)' % ', '.join(unknown))
    if not shutil.which(CHROMIUM):
        parser.error('needs Debian\'s chromium')
    started = time.monotonic()
    stolen = steal_and_total()

    # The bench pages: the frame timing and the empty page, apart from the site.
    pages = tempfile.mkdtemp(prefix='invite-bench-pages-')
    for name in ('index.html', 'frame_timing.js', 'frame_timing.wasm'):
        shutil.copy(os.path.join(args.bench_page, name), pages)
    shutil.copy(os.path.join(HERE, 'web_idle.html'), pages)
    site, bench = Served(args.site), Served(pages)
    gpus = {'on': [True], 'off': [False], 'both': [False, True]}[args.gpu]
    try:
        files = site_size(args.site)
        print('site: %s' % args.site, flush=True)
        for name, raw, packed in files:
            print('  %-20s %9d bytes, gzip -9 %9d' % (name, raw, packed))

        loads = []
        for i in range(args.loads):
            loads.append(load_round(site, gpus[0]))
            print('load %d: first visit %.0f ms (%s), reload %.0f ms, its first graphics %s ms' % (
                i + 1, loads[-1][0]['first'], 'text' if loads[-1][0]['mode'] == 3 else 'graphics',
                loads[-1][1]['first'],
                '%.0f' % loads[-1][1]['graphics'] if loads[-1][1]['graphics'] is not None else 'n/a'), flush=True)

        native, wasm, paired, cpu = frame_figures(args.native_frame_timing, bench, gpus[0])
        print('frame: native %.2f us, wasm in chromium %.2f us (least of %d turns of %d runs of %d frames, '
              'both on CPU %d); each turn\'s ratio %.2f-%.2f, median %.2f' % (
                  native, wasm, FRAME_TURNS, FRAME_RUNS, FRAME_ROUNDS * 1024, cpu, paired[0], paired[-1],
                  statistics.median(paired)), flush=True)

        wanted = [e for e in args.engines.split(',') if e]
        by_engine, engines_skipped = engine_table(wanted, site, bench, args.engine_loads, args.cpu_seconds)

        cpus = {}
        for gpu in gpus:
            cpus[gpu] = cpu_figures(site, bench, gpu, args.cpu_seconds, args.profile and gpu == gpus[0])
            c = cpus[gpu]
            print('cpu (%s; %s): intro %s at %.1f presents/s (sound: %s); empty page %s at %.1f frames/s' % (
                'GPU process on' if gpu else '--disable-gpu', c['graphics'],
                ', '.join('%s %.1f %%' % kv for kv in sorted(c['intro'].items())), c['intro_fps'], c['sound'],
                ', '.join('%s %.1f %%' % kv for kv in sorted(c['idle'].items())), c['idle_fps']), flush=True)
    finally:
        site.close()
        bench.close()
        shutil.rmtree(pages, ignore_errors=True)

    total_gzip = sum(p for _, _, p in files)
    fresh = [f['first'] for f, _ in loads]
    again = [r['first'] for _, r in loads]
    again_graphics = [r['graphics'] for _, r in loads]
    ratio = wasm / native
    fresh_kind = 'the setup dialog' if all(f['mode'] == 3 for f, _ in loads) else 'mixed'
    # Both marks of one present lie a fraction of a millisecond apart.
    again_kind = ('the intro\'s first picture, in graphics mode'
                  if all(r['graphics'] is not None and r['graphics'] - r['first'] < 1 for _, r in loads)
                  else 'the intro\'s first screen')

    rows = []

    def row(figure, measured, value, target):
        ok = value is not None and value <= target
        rows.append((figure, measured, ('at most %g' % target), 'yes' if ok else 'NO'))
        return ok

    ok = row('the whole site, gzip -9 (%d files, %d KB raw)' % (len(files), sum(r for _, r, _ in files) / 1000),
             '%.0f KB (%d bytes)' % (total_gzip / 1000, total_gzip), total_gzip / 1000, TARGETS['gzip_kb'])
    ok &= row('first drawn frame, fresh chromium, ms (%s); median (range) of %d' % (fresh_kind, len(loads)),
              spread(fresh), statistics.median(fresh), TARGETS['first_ms'])
    ok &= row('the same on a reload with settings stored, ms (%s)' % again_kind, spread(again),
              statistics.median(again), TARGETS['reload_ms'])
    if any(v is not None for v in again_graphics):
        rows.append(('  its invite-first-graphics, ms', spread(again_graphics), '', ''))
    ok &= row('3D frame, wasm in chromium / native (least of each)', '%.2fx (%.1f / %.1f us)' % (ratio, wasm, native),
              ratio, TARGETS['frame_ratio'])
    for gpu in gpus:
        c = cpus[gpu]
        page_cpu = c['intro'].get('renderer', 0) + c['intro'].get('gpu-process', 0)
        idle_cpu = c['idle'].get('renderer', 0) + c['idle'].get('gpu-process', 0)
        cpu_ratio = page_cpu / idle_cpu if idle_cpu > 0 else None
        ok &= row('page CPU / empty rAF page (renderer + GPU process, %s)' % ('GPU on' if gpu else '--disable-gpu'),
                  '%s (%.1f %% / %.1f %% of a core)' % ('%.2fx' % cpu_ratio if cpu_ratio else 'n/a', page_cpu, idle_cpu),
                  cpu_ratio, TARGETS['cpu_ratio'])

    print()
    print('| figure | measured | target | met |')
    print('|---|---|---|---|')
    for r in rows:
        print('| %s | %s | %s | %s |' % r)
    if by_engine or engines_skipped:
        print()
        print('each engine the same way (%d fresh browsers each; CPU of all its processes over %g s, '
              'the intro with its music against the empty page; the targets above are chromium\'s):'
              % (args.engine_loads, args.cpu_seconds))
        names = list(by_engine)
        print('| figure | ' + ' | '.join(names) + ' |')
        print('|---|' + '---|' * len(names))
        print('| first drawn frame, fresh, ms | ' + ' | '.join(spread(by_engine[n]['fresh']) for n in names) + ' |')
        print('| on a reload, ms | ' + ' | '.join(spread(by_engine[n]['again']) for n in names) + ' |')
        print('| page CPU / empty page | ' + ' | '.join(
            '%.2fx (%.1f %% / %.1f %%)' % (by_engine[n]['intro'] / max(by_engine[n]['idle'], 0.1),
                                           by_engine[n]['intro'], by_engine[n]['idle']) for n in names) + ' |')
        for n, why in engines_skipped.items():
            print('skipped %s: %s' % (n, why))
    print()
    print('where the first visit\'s time goes (median ms after navigation start):')
    for label, value in breakdown([f for f, _ in loads]):
        print('  %7.1f  %s' % (value, label))
    print('and the reload\'s:')
    for label, value in breakdown([r for _, r in loads]):
        print('  %7.1f  %s' % (value, label))
    for gpu in gpus:
        c = cpus[gpu]
        print('the renderer\'s and GPU process\'s threads (%s), percent of a core, intro / empty page:'
              % ('GPU on' if gpu else '--disable-gpu'))
        names = sorted(set(c['intro_threads']) | set(c['idle_threads']),
                       key=lambda k: -(c['intro_threads'].get(k, 0)))
        for key in names:
            a, b = c['intro_threads'].get(key, 0), c['idle_threads'].get(key, 0)
            if a >= 0.5 or b >= 0.5:
                print('  %5.1f  %5.1f  %s: %s' % (a, b, key[0], key[1]))
    profiled = cpus[gpus[0]]['profile']
    if profiled:
        total = sum(ms for ms, _ in profiled)
        print('the intro page\'s main thread, sampled for %.0f ms, self time:' % total)
        for ms, name in profiled[:15]:
            print('  %7.1f ms %5.1f %%  %s' % (ms, ms * 100 / total, name))
    print('audio service process (not in the figure): intro %s, empty page %s' % (
        ', '.join('%.1f %%' % cpus[g]['intro'].get('audio', 0) for g in gpus),
        ', '.join('%.1f %%' % cpus[g]['idle'].get('audio', 0) for g in gpus)))
    steal, total = (a - b for a, b in zip(steal_and_total(), stolen))
    print('%d cores, load average %.1f at the end, %.1f %% of the CPU time stolen by the hypervisor; '
          'the run took %.0f s' % (os.cpu_count() or 0, os.getloadavg()[0], steal * 100 / max(total, 1),
                                   time.monotonic() - started))
    return 0 if ok else 1


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failed as error:
        print('web_bench: %s' % error, file=sys.stderr)
        sys.exit(2)
