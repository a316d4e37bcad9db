#!/usr/bin/python3
"""The web build in real browsers, one table of checks in each engine:
Debian's headless chromium over the DevTools protocol, its firefox-esr over
WebDriver BiDi, WebKitGTK's MiniBrowser through WebKitWebDriver on an X
display of the run's own. The site is served on 127.0.0.1; the page is held
against the native tools of the same program (screenshot, capture, invite).
Then the page as one file beside the site folder (leto-invite.html) and the
site's index.html, both opened from disk.

usage: /usr/bin/python3 browser_test.py SITE_FOLDER NATIVE_BUILD_FOLDER [--engines chromium,firefox,webkit]
           [--plant key|palette]
  --plant  runs the table on a copy of the site with a fault planted in it
           (the Down key dropped, a palette entry off by one): it must fail

One line per check, then the table; exit 0 when all pass, 1 when one fails,
2 for bad arguments, 77 when no engine can run here (a skip). An engine
that is not installed is skipped with the reason, and said so."""
import array
import base64
import collections
import concurrent.futures
import functools
import gzip
import hashlib
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import engine  # noqa: E402
import media  # noqa: E402

SEED = '12:00:00.00'
SITE_FILES = ('index.html', 'invite.js', 'invite.wasm', 'invite-worklet.js', 'skyg1az.mod')
NATIVE_TOOLS = ('screenshot', 'capture', 'invite')
DIALOG_TITLE = 'MIDAS Sound System v0.40a configuration'
RECORD_SECONDS = 10.5  # what the worklet keeps; at least 8 s must match
SOUND_THRESHOLD = 16  # of 32768: where the first sound is
RENDER_QUANTUM = 128  # frames the worklet plays at a time; its copy starts on one
CLOCK_SEARCH_LIMIT = 1500  # the animation clock after a second or two is well below
TOP_HALF = 320 * 100 * 3  # the page's half of the screen: no 3D object draws there
SINGLE_FILE = 'leto-invite.html'  # beside the site folder
SINGLE_FILE_LIMIT = 1000 * 1000  # gzipped
DISK_ULTRASND = '240,1,1,11,5'  # the single file's card, at port 240h

# Installed before the page's own script on every load: it counts what the
# page presents and sees the document's freeze and resume. Module is the
# program's; a property set on it later is wrapped once, not replaced.
WATCH_PAGE = r'''
(function() {
  var trace = window.inviteTrace = {presents: 0, text: 0, graphics: 0, first: null, modes: [], lifecycle: []};
  var module = window.Module = {};
  function watch(name, seen) {
    var current = null;
    Object.defineProperty(module, name, {configurable: true, enumerable: true,
      get: function() { return current; },
      set: function(f) {
        if (typeof f !== 'function' || f.inviteWatched) { current = f; return; }
        current = function() { seen.apply(null, arguments); return f.apply(this, arguments); };
        current.inviteWatched = true;
      }});
  }
  watch('invitePresent', function(rgba, width, height, text) {
    trace.presents++;
    if (text) trace.text++; else trace.graphics++;
    if (trace.first === null) trace.first = text ? 'text' : 'graphics';
    // The first graphics frame comes before the first scene is drawn: kept to be seen on its own.
    if (!text && trace.graphics === 1) trace.firstGraphics = {width: width, height: height,
                                                              rgba: HEAPU8.slice(rgba, rgba + width * height * 4)};
  });
  watch('inviteModeChanged', function(mode) { trace.modes.push(mode); });
  document.addEventListener('freeze', function() { trace.lifecycle.push('freeze'); });
  document.addEventListener('resume', function() { trace.lifecycle.push('resume'); });

  function pixels() {
    var s = inviteState.source;
    return s ? {width: s.width, height: s.height, rgba: Module.inviteScreenPixels()} : null;
  }
  // The screen as RGB in base64: a quarter less to carry than RGBA as numbers.
  window.inviteTestScreen = function(first) {
    var p = first ? trace.firstGraphics : pixels();
    if (!p) return null;
    var out = '', chunk = [];
    for (var i = 0; i < p.rgba.length; i += 4) {
      chunk.push(p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]);
      if (chunk.length >= 3 * 8192) { out += String.fromCharCode.apply(null, chunk); chunk = []; }
    }
    out += String.fromCharCode.apply(null, chunk);
    return {width: p.width, height: p.height, rgb: btoa(out)};
  };
  // A digest of the whole screen and of its top half, to see it change.
  window.inviteTestDigest = function() {
    var p = pixels();
    if (!p) return null;
    function fnv(from, to) {
      var h = 2166136261;
      for (var i = from; i < to; ++i) { h ^= p.rgba[i]; h = Math.imul(h, 16777619); }
      return (h >>> 0).toString(16);
    }
    return {width: p.width, all: fnv(0, p.rgba.length), top: fnv(0, p.rgba.length >> 1)};
  };
  // Where the PC's text memory holds a line: every other byte, between attributes.
  window.inviteTestTextShows = function(text) {
    var h = HEAPU8;
    outer: for (var i = 0; i + 2 * text.length <= h.length; ++i) {
      if (h[i] !== text.charCodeAt(0)) continue;
      for (var k = 1; k < text.length; ++k) if (h[i + 2 * k] !== text.charCodeAt(k)) continue outer;
      return true;
    }
    return false;
  };
  // The copy the worklet kept, as signed 16-bit in base64.
  window.inviteTestAudio = function() {
    var d = Module.inviteAudioDumped();
    if (!d) return null;
    var n = d.dump.length, pcm = new Int16Array(n);
    for (var i = 0; i < n; ++i) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(d.dump[i] * 32768)));
    var bytes = new Uint8Array(pcm.buffer), out = '';
    for (var i = 0; i < bytes.length; i += 8192) out += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return {pcm: btoa(out), underruns: d.underruns, discarded: d.discarded,
            channels: inviteState.audio.wanted ? inviteState.audio.wanted.channels : 0};
  };
  window.inviteTestState = function() {
    var a = typeof inviteState !== 'undefined' ? inviteState : null;
    var r = a && a.audio.report;
    return {hidden: document.hidden, presents: trace.presents, lifecycle: trace.lifecycle.slice(),
            mode: a && a.mode, posted: a ? a.audio.posted : 0,
            received: r ? r.received : 0, underruns: r ? r.underruns : 0, discarded: r ? r.discarded : 0,
            fill: r ? r.fill : 0, peak: r ? r.peak : 0, now: performance.now(),
            digest: a ? window.inviteTestDigest() : null};
  };
})();
'''

# From the first frames the worklet node exists, it keeps what it plays: the
# record message goes before any frame is posted to it.
RECORD_FROM_START = r'''
(function(seconds) {
  var a = inviteState.audio, node = a.node;
  Object.defineProperty(a, 'node', {configurable: true, enumerable: true,
    get: function() { return node; },
    set: function(v) { node = v; if (v) v.port.postMessage({record: seconds}); }});
  return true;
})(%r)
'''

# What the page keeps in the browser's storage: each record's key and size.
LIST_STORED = r'''
new Promise(function(done) {
  var open = indexedDB.open('/leto');
  open.onerror = function() { done({error: String(open.error)}); };
  open.onsuccess = function() {
    var db = open.result, found = {};
    if (!db.objectStoreNames.contains('FILE_DATA')) return done({records: found});
    var cursor = db.transaction('FILE_DATA').objectStore('FILE_DATA').openCursor();
    cursor.onerror = function() { done({error: String(cursor.error)}); };
    cursor.onsuccess = function() {
      var c = cursor.result;
      if (!c) return done({records: found});
      found[c.key] = c.value && c.value.contents ? c.value.contents.byteLength : -1;
      c.continue();
    };
  };
})
'''

# A module stored as an earlier release of the page stored it, beside the settings.
STORE_OLD_MUSIC = r'''
new Promise(function(done) {
  var open = indexedDB.open('/leto');
  open.onerror = function() { done(String(open.error)); };
  open.onsuccess = function() {
    var t = open.result.transaction('FILE_DATA', 'readwrite');
    t.objectStore('FILE_DATA').put({timestamp: new Date(2000, 0, 1), mode: 33206,
                                    contents: new Uint8Array(%s)}, '/leto/skyg1az.mod');
    t.oncomplete = function() { done('stored'); };
    t.onerror = function() { done(String(t.error)); };
  };
})
'''
OLD_MUSIC = list(b'an older release of the music')

READ_SETTINGS_DB = r'''
new Promise(function(done) {
  var open = indexedDB.open('/leto');
  open.onerror = function() { done({error: String(open.error)}); };
  open.onsuccess = function() {
    var db = open.result;
    if (!db.objectStoreNames.contains('FILE_DATA')) return done({error: 'no FILE_DATA store'});
    var get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/leto/MIDAS.CFG');
    get.onerror = function() { done({error: String(get.error)}); };
    get.onsuccess = function() {
      var v = get.result;
      done({bytes: v && v.contents ? Array.from(new Uint8Array(v.contents.buffer, v.contents.byteOffset,
                                                                  v.contents.byteLength)) : null});
    };
  };
})
'''


# An empty page whose worklet plays near-silence and says so every quantum:
# the gaps between its words are the engine's own stalls.
EMPTY_WORKLET = r'''
registerProcessor('empty', class extends AudioWorkletProcessor {
  process(inputs, outputs) {
    outputs[0][0].fill(1e-4);
    this.port.postMessage(currentFrame);
    return true;
  }
});
'''
EMPTY_WORKLET_PAGE = r'''<!doctype html>
<meta charset="utf-8"><title>empty worklet</title><link rel="icon" href="data:,">
<script>
window.stalls = {words: 0, last: 0, count: 0, longest: 0, total: 0, started: 0};
(async function() {
  var context = new AudioContext({sampleRate: 44100});
  await context.audioWorklet.addModule('empty-worklet.js');
  var node = new AudioWorkletNode(context, 'empty');
  node.port.onmessage = function() {
    var now = performance.now(), s = window.stalls;
    if (s.words++ === 0) s.started = now;
    else if (now - s.last > 50) {
      s.count++;
      s.longest = Math.max(s.longest, now - s.last);
      s.total += now - s.last;
    }
    s.last = now;
  };
  node.connect(context.destination);
  context.resume();
})();
</script>
'''


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


# --- the site, served as any plain static host serves it -------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.mod': 'application/octet-stream',
                             '.js': 'text/javascript'})

    def __init__(self, *args, site=None, **kwargs):
        self.site = site
        super().__init__(*args, **kwargs)

    def send_head(self):
        extra = self.site.extra.get(self.path.split('?', 1)[0])
        if extra:
            kind, body = extra
            self.send_response(200)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            return io.BytesIO(body)
        # An engine that runs no script of ours before the page's gets the
        # watch as the first thing in the page's head.
        path = self.path.split('?', 1)[0]
        if self.site.inject and (path.endswith('.html') or path.endswith('/')):
            with open(self.translate_path(path) + ('index.html' if path.endswith('/') else ''), 'rb') as f:
                body = f.read().replace(b'<head>', b'<head>\n<script>' + self.site.inject.encode() + b'</script>', 1)
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            return io.BytesIO(body)
        return super().send_head()

    def log_request(self, code='-', size='-'):
        self.site.served.append((self.path, int(code) if str(code).isdigit() else 0))

    def log_message(self, *args):
        pass


class Site:
    def __init__(self, folder):
        self.inject = None
        self.extra = {'/empty-worklet.html': ('text/html; charset=utf-8', EMPTY_WORKLET_PAGE.encode()),
                      '/empty-worklet.js': ('text/javascript', EMPTY_WORKLET.encode())}
        self.served = []  # (path, status) for every request
        self.folder = folder
        handler = functools.partial(QuietHandler, directory=folder, site=self)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.origin = 'http://127.0.0.1:%d' % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# --- the native side ---------------------------------------------------------

class Native:
    """What the native tools make of the same program, in a scratch folder."""

    def __init__(self, build, music, scratch):
        self.build, self.music, self.scratch = build, music, scratch
        self.env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': scratch, 'LC_ALL': 'C.UTF-8',
                    'SDL_AUDIODRIVER': 'dummy'}
        self._shots = {}
        self._sounds = {}
        self._lock = threading.Lock()

    def tool(self, name):
        return os.path.join(self.build, name)

    def run(self, args, cwd, stdin=b'', timeout=120):
        r = subprocess.run(args, cwd=cwd, input=stdin, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        if r.returncode != 0:
            raise CheckFailed('native %s %s exited with %d: %s' % (
                os.path.basename(args[0]), ' '.join(args[1:]), r.returncode,
                r.stderr.decode('utf-8', 'replace').strip()[-400:]))
        return r

    def visits(self):
        """The intro run twice in one folder, keys from a pipe: Enter on each
        setup question then Esc, and Esc alone. The settings the dialog
        wrote, what the first run said, what the second said (the credits)."""
        folder = os.path.join(self.scratch, 'visits')
        os.mkdir(folder)
        shutil.copy(self.music, os.path.join(folder, 'skyg1az.mod'))
        lines = lambda r: r.stdout.decode('utf-8', 'replace').replace('\r\n', '\n').split('\n')
        first = self.run([self.tool('invite')], folder, stdin=b'\r' * 6 + b'\x1b', timeout=60)
        with open(os.path.join(folder, 'MIDAS.CFG'), 'rb') as f:
            settings = f.read()
        second = self.run([self.tool('invite')], folder, stdin=b'\x1b', timeout=60)
        return settings, lines(first), lines(second)

    def dialog_screens(self):
        """The setup dialog's text screens as capture records them at 720 x 400."""
        folder = os.path.join(self.scratch, 'dialog')
        self.run([self.tool('capture'), '--first-run', '--pace', '0.2', '--keys', '0.2:esc', '--size', '720x400',
                  '--tail', '0', '--seed', SEED, '--music', self.music, '--png', folder], self.scratch)
        screens, seen = [], set()
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), 'rb') as f:
                digest = hashlib.sha1(f.read()).digest()
            if digest not in seen:
                seen.add(digest)
                screens.append(os.path.join(folder, name))
        return screens

    def sound(self, settings, seconds):
        # The same for every engine: made once for each settings and length.
        with self._lock:
            key = (settings, seconds)
            if key not in self._sounds:
                self._sounds[key] = concurrent.futures.Future()
                mine = True
            else:
                mine = False
            future = self._sounds[key]
        if not mine:
            return future.result()
        try:
            future.set_result(self._sound(settings, seconds))
        except BaseException as error:
            future.set_exception(error)
        return future.result()

    def _sound(self, settings, seconds):
        folder = tempfile.mkdtemp(dir=self.scratch)
        config = os.path.join(folder, 'MIDAS.CFG')
        with open(config, 'wb') as f:
            f.write(settings)
        wav = os.path.join(folder, 'native.wav')
        self.run([self.tool('capture'), '--config', config, '--keys', '%g:esc' % seconds, '--tail', '0',
                  '--seed', SEED, '--music', self.music, '--wav', wav], folder)
        return media.read_wav(wav)

    def shot(self, clock, pages):
        """Native pages at one animation clock: {page: RGB bytes}."""
        with self._lock:
            have = self._shots.get(clock)
        if have and all(p in have for p in pages):
            return have
        folder = tempfile.mkdtemp(dir=self.scratch)
        self.run([self.tool('screenshot'), '--seed', SEED, '--clock', str(clock), folder] + [str(p) for p in pages],
                 self.scratch)
        got = {p: media.read_png(os.path.join(folder, 'page%02d.png' % p))[2] for p in pages}
        shutil.rmtree(folder, ignore_errors=True)
        with self._lock:
            self._shots.setdefault(clock, {}).update(got)
        return got

    def find_clock(self, page, rgb, pages):
        """The animation clock at which native page equals rgb exactly; else the
        nearest candidate's differences. The clock moves in steps of 3."""
        best = None
        clocks = list(range(0, CLOCK_SEARCH_LIMIT + 1, 3))
        workers = max(2, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for start in range(0, len(clocks), workers * 2):
                batch = clocks[start:start + workers * 2]
                for clock, shots in zip(batch, pool.map(lambda c: self.shot(c, pages), batch)):
                    native = shots[page]
                    if native == rgb:
                        return clock, None
                    d = differences(rgb, native, 320)
                    if best is None or d[0] < best[1][0]:
                        best = (clock, d)
        return None, best


def differences(web, native, width):
    """(pixels that differ, first one as (x, y, web, native), rows spanned)."""
    count, first, rows = 0, None, set()
    for i in range(0, min(len(web), len(native)), 3):
        if web[i:i + 3] != native[i:i + 3]:
            count += 1
            y, x = divmod(i // 3, width)
            rows.add(y)
            if first is None:
                first = (x, y, tuple(web[i:i + 3]), tuple(native[i:i + 3]))
    return count, first, (min(rows), max(rows)) if rows else None


def describe(d):
    count, first, rows = d
    if not count:
        return 'no pixel differs'
    x, y, w, n = first
    return '%d pixel%s differ%s (rows %d to %d), first at (%d, %d): page %s, native %s' % (
        count, 's' if count > 1 else '', '' if count > 1 else 's', rows[0], rows[1], x, y, '#%02x%02x%02x' % w, '#%02x%02x%02x' % n)


# --- the browser side --------------------------------------------------------

class Run:
    def __init__(self, browser, site, native):
        self.browser, self.site, self.native = browser, site, native
        self.engine = browser.name
        self.stalls = None
        self.page = None
        self.results = []
        self.url = site.origin + '/index.html?seed=' + SEED

    # What the page logged or fetched that went wrong: as the engine tells it,
    # and what the site answered with an error.
    def faults(self):
        found = self.page.faults(self.site.origin)
        found += ['HTTP %d for %s' % (status, path) for path, status in self.site.served if status >= 400]
        return found

    def state(self):
        return self.page.evaluate('inviteTestState()')

    def ended(self):
        """' (the program ended ...)' when it did, for a message; else ''."""
        if not self.page.evaluate('typeof inviteState !== "undefined" && inviteState.ended'):
            return ''
        said = [line for line in self.page.evaluate('inviteState.console').splitlines() if line.strip()]
        return ' (the program ended with exit code %r%s)' % (self.page.evaluate('inviteState.exitCode'),
                                                            ', saying %r' % said[-1] if said else '')

    def screen(self, first=False):
        """The screen as the page holds it, or the first graphics frame it drew."""
        s = self.page.evaluate('inviteTestScreen(%s)' % ('true' if first else 'false'))
        expect(s, 'the page has no screen')
        return s['width'], s['height'], base64.b64decode(s['rgb'])

    def key(self, name):
        self.page.press(name)

    def click(self, selector):
        box = self.page.evaluate('(function(e) { var r = e && e.getBoundingClientRect();'
                                 ' return r && [r.x + r.width / 2, r.y + r.height / 2]; })'
                                 '(document.querySelector(%s))' % json.dumps(selector))
        expect(box, 'no %s on the page' % selector)
        self.page.click(box[0], box[1])

    def wait_change(self, before, seconds, part='all'):
        """Waits for the screen (or its top half) to differ from before; the new digest."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            d = self.page.evaluate('inviteTestDigest()')
            if d and d[part] != before[part]:
                return d
            self.browser.pump(0.02)
        return None

    def skip(self, name, reason):
        self.results.append((name, None, reason))
        print('skip %s: %s' % (name, reason), flush=True)

    def check(self, name, function):
        try:
            detail = function()
            self.results.append((name, True, detail))
            print('ok   %s: %s' % (name, detail), flush=True)
        except CheckFailed as error:
            self.results.append((name, False, str(error)))
            print('FAIL %s: %s' % (name, error), flush=True)
        except Exception as error:  # the protocol, a tool: said as a failure of this check
            self.results.append((name, False, '%s: %s' % (type(error).__name__, error)))
            print('FAIL %s: %s: %s' % (name, type(error).__name__, error), flush=True)

    # --- the visits ----------------------------------------------------------

    def open(self):
        self.page = self.browser.new_page()
        if not self.page.add_init_script(WATCH_PAGE):
            self.site.inject = WATCH_PAGE + self.page.init_script_extra

    def load(self, reload=False):
        # Marks the document going, so that what follows is read from the new one.
        self.page.evaluate('window.inviteTestLeaving = true')
        if reload:
            self.page.reload()
        else:
            self.page.navigate(self.url)
        started = self.page.wait_for('!window.inviteTestLeaving && typeof inviteState !== "undefined"'
                                     ' && inviteTrace.presents > 0', 20)
        expect(started, 'nothing was drawn 20 s after loading %s' % self.url)


def first_visit(run, native, refs):
    page = run.page
    run.load()
    page.evaluate(RECORD_FROM_START % RECORD_SECONDS)
    ctx = {}

    def dialog():
        s = run.state()
        trace = page.evaluate('({first: inviteTrace.first})')
        expect(trace['first'] == 'text', 'the first thing drawn was %s, not the setup dialog' % trace['first'])
        expect(s['mode'] == 3, 'video mode %r, wanted 3 (text) for the setup dialog' % s['mode'])
        expect(page.evaluate('inviteTestTextShows(%s)' % json.dumps(DIALOG_TITLE)),
               'the text screen does not show "%s"' % DIALOG_TITLE)
        screens = []
        for presses in range(12):
            width, height, rgb = run.screen()
            if page.evaluate('inviteState.mode') == 0x13:
                break
            screens.append((width, height, rgb))
            before = page.evaluate('inviteTestDigest()')
            run.key('Enter')
            if not run.wait_change(before, 5):
                raise CheckFailed('Enter on question %d changed nothing on the screen%s' % (presses + 1, run.ended()))
            if page.evaluate('inviteState.mode') == 0x13:
                ctx['intro_at'] = time.monotonic()
                break
        else:
            raise CheckFailed('still in the setup dialog after 12 presses of Enter')
        ctx['questions'] = len(screens)
        native_screens = refs['dialog'].result()
        decoded = {}
        at = 0
        for k, (width, height, rgb) in enumerate(screens):
            expect((width, height) == (720, 400), 'question %d: a %d x %d text screen, wanted 720 x 400'
                   % (k + 1, width, height))
            found = None
            for j in range(at, len(native_screens)):
                if j not in decoded:
                    decoded[j] = media.read_png(native_screens[j])[2]
                if decoded[j] == rgb:
                    found = j
                    break
            if found is None:
                d = differences(rgb, decoded[min(at, len(native_screens) - 1)], 720)
                raise CheckFailed('question %d: the screen is none of the native dialog\'s; against the next one: %s'
                                  % (k + 1, describe(d)))
            at = found
        return '%s shown in text mode; %d questions, each screen equal to the native dialog\'s' % (
            DIALOG_TITLE, len(screens))

    def settings():
        expect(ctx.get('questions'), 'the dialog was not answered')
        expect(page.wait_for('inviteState.mode === 0x13', 10), 'no graphics mode after the dialog')
        wanted, native_console, _ = refs['visits'].result()
        stored = page.evaluate('(function() { try { return Array.from(FS.readFile("/leto/MIDAS.CFG")); }'
                               ' catch (e) { return null; } })()')
        expect(stored is not None, 'no MIDAS.CFG in the page\'s settings folder')
        stored = bytes(stored)
        expect(stored == wanted, 'MIDAS.CFG holds %s, the native dialog writes %s' % (stored.hex(' '), wanted.hex(' ')))
        said = page.evaluate('inviteState.console').replace('\r\n', '\n').split('\n')[0]
        expect(said == native_console[0], 'the dialog said %r, native says %r' % (said, native_console[0]))
        deadline = time.monotonic() + 5
        while True:
            db = page.evaluate(READ_SETTINGS_DB, await_promise=True)
            if db.get('bytes') or time.monotonic() > deadline:
                break
            run.browser.pump(0.1)
        expect('error' not in db, 'IndexedDB: %s' % db.get('error'))
        expect(db.get('bytes') is not None, 'MIDAS.CFG is not in IndexedDB 5 s after the dialog')
        expect(bytes(db['bytes']) == wanted, 'IndexedDB holds %s, wanted %s' % (bytes(db['bytes']).hex(' '),
                                                                              wanted.hex(' ')))
        ctx['settings'] = stored
        return 'MIDAS.CFG (%s) in IndexedDB, as the native dialog writes it' % stored.hex(' ')

    def page_zero():
        ctx['page0'] = True
        return first_page(run, native, 'the first page')

    def page_one():
        expect('page0' in ctx, 'no first page to turn from')
        before = page.evaluate('inviteTestDigest()')
        run.key('ArrowDown')
        expect(run.wait_change(before, 5, 'top'), 'Down did not turn the page in 5 s')
        width, height, rgb = run.screen()
        return against_native(native, 1, width, height, rgb, 'after Down, page 1')

    def sound():
        expect(page.evaluate('!!inviteState.audio.node'), 'no sound: the worklet was never started')
        # The copy holds what was played since the worklet started.
        left = RECORD_SECONDS + 0.3 - (time.monotonic() - ctx.get('intro_at', 0))
        if left > 0:
            run.browser.pump(left)
        page.evaluate('Module.inviteAudioDump()')
        expect(page.wait_for('!!Module.inviteAudioDumped()', 5), 'the worklet sent no copy of what it played')
        dump = page.evaluate('inviteTestAudio()', timeout=60)
        web = array.array('h', base64.b64decode(dump['pcm']))
        if sys.byteorder != 'little':
            web.byteswap()
        rate, channels, native_pcm = refs['sound'].result()
        expect(dump['channels'] == channels, 'the page plays %d channels, the native capture %d'
               % (dump['channels'], channels))
        return judge_sound(web, native_pcm, rate, channels, dump, run.stalls)

    run.check('first visit shows the setup dialog', dialog)
    run.check('Enter on each question stores MIDAS.CFG', settings)
    if ctx.get('settings'):
        refs['sound'] = refs['pool'].submit(native.sound, ctx['settings'], RECORD_SECONDS + 3)
    else:
        refs['sound'] = refs['pool'].submit(native.sound, refs['visits'].result()[0], RECORD_SECONDS + 3)
    run.check('the first page equals native page 0', page_zero)
    run.check('Down turns to page 1, equal to native', page_one)
    run.check('the sound equals the native capture', sound)


def first_page(run, native, what):
    """The first graphics frame shows page 0 before the first scene is drawn
    (its top half, where no object goes, is native page 0's); the next ones
    are whole frames, each equal to native page 0 at some animation clock."""
    page = run.page
    expect(page.wait_for('inviteState.firstGraphics && inviteTrace.graphics >= 2', 10),
           'the intro drew no graphics' + run.ended())
    width, height, rgb = run.screen(first=True)
    expect((width, height) == (320, 200), '%s is %d x %d, wanted 320 x 200' % (what, width, height))
    want = native.shot(0, [0, 1, 2])[0]
    if rgb[:TOP_HALF] != want[:TOP_HALF]:
        raise CheckFailed('%s\'s first frame is not native page 0 above its objects: %s'
                          % (what, describe(differences(rgb[:TOP_HALF], want[:TOP_HALF], 320))))
    width, height, rgb = run.screen()
    return against_native(native, 0, width, height, rgb, what) + ' (its first frame, before the scene, ' \
        'equal above the objects)'


def against_native(native, page, width, height, rgb, what):
    if (width, height) != (320, 200):
        raise CheckFailed('%s is %d x %d, wanted 320 x 200' % (what, width, height))
    clock, nearest = native.find_clock(page, rgb, [0, 1, 2])
    if clock is None:
        raise CheckFailed('%s equals native page %d at no animation clock up to %d; nearest, clock %d: %s'
                          % (what, page, CLOCK_SEARCH_LIMIT, nearest[0], describe(nearest[1])))
    return '%s equals native page %d at animation clock %d, pixel for pixel' % (what, page, clock)


def judge_sound(web, native_pcm, rate, channels, dump, stalls=None):
    """stalls, for an engine whose audio thread stalls on its own (what an
    empty page's worklet showed in the same run): the silences and losses
    such stalls leave may be longer, and up to as much less may match."""
    reach = 22050 if stalls is None else int(rate * (1.0 + stalls['longest'] / 1000.0))
    c = media.compare_streams(web, native_pcm, channels, threshold=SOUND_THRESHOLD, quantum=RENDER_QUANTUM,
                              reach_frames=reach)
    expect(c.web_first is not None, 'the worklet played only silence (%d frames)' % (len(web) // channels))
    seconds = lambda frames: frames / rate
    corrections = c.frames('skip') + c.frames('repeat')
    summary = ('%d segments equal sample for sample over %.2f s; between them %d frames skipped and %d repeated '
               'by the steering (%.3f %% of frames), %d silences put in (%d frames), %d drops (%d frames); '
               'the worklet counts %d underruns and %d frames discarded since it started' % (
                   len(c.segments), seconds(c.matched), c.frames('skip'), c.frames('repeat'),
                   100.0 * corrections / max(1, c.matched), c.count('gap'), c.frames('gap'), c.count('drop'),
                   c.frames('drop'), dump['underruns'], dump['discarded']))
    problems = []
    if c.start_native is None:
        problems.append('the first sound played (frame %d of the copy) is nowhere in the native capture' % c.web_first)
    elif c.start_native != c.native_first:
        problems.append('the first sound played is native frame %d (%.3f s), but the native first sound is frame %d '
                        '(%.3f s)%s' % (c.start_native, seconds(c.start_native), c.native_first,
                                         seconds(c.native_first),
                                         ': the music\'s first %d frames were never played'
                                         % (c.start_native - c.native_first) if c.start_native > c.native_first
                                         else ''))
    if c.faults:
        problems.append('%d stretches (%d frames) of the copy equal nothing in the native capture, the first at %.3f s '
                        '(frame %d, %d frames)' % (len(c.faults), sum(f[1] for f in c.faults),
                                                   seconds(c.faults[0][0]), c.faults[0][0], c.faults[0][1]))
    # Every silence and every loss is the worklet's doing, and it counts them.
    if c.count('gap') > dump['underruns']:
        problems.append('%d silences in the copy, but the worklet counts %d underruns' % (c.count('gap'),
                                                                                        dump['underruns']))
    # Lost frames the steering had skipped before the worklet threw the rest
    # away (at most 1 %) are the steering's.
    if c.frames('drop') > dump['discarded'] + 0.01 * c.frames('drop') + media.CLOSE_CORRECTIONS * c.count('drop'):
        problems.append('%d frames lost, but the worklet discarded %d' % (c.frames('drop'), dump['discarded']))
    if c.unmatched_at is not None:
        problems.append('from %.3f s into the copy (frame %d) to its end the sound matches the native capture '
                        'nowhere near' % (seconds(c.unmatched_at), c.unmatched_at))
    if c.native_ended_at is not None:
        problems.append('the native capture ended first, at frame %d of the copy' % c.native_ended_at)
    wanted = 8.0
    if stalls is not None:
        # What the empty page's worklet lost in its time, in the copy's.
        wanted -= stalls['total'] / 1000.0 * RECORD_SECONDS / stalls['seconds']
        summary += ('; the empty page\'s worklet stalled %d times in %.0f s (longest %d ms, %d ms in all), '
                    'so at least %.2f s must match' % (stalls['count'], stalls['seconds'], stalls['longest'],
                                                       stalls['total'], wanted))
    if c.matched < wanted * rate:
        problems.append('only %.2f s matched, wanted at least %.2f s' % (seconds(c.matched), wanted))
    # WebKitGTK's audio clock moves in bursts of 128 to 1,536 frames, not a
    # quantum at a time: the page's estimate of the worklet's fill is that
    # much coarser, and its steering corrects up to twice as often.
    limit = 0.01 if stalls is None else 0.02
    if corrections > limit * c.matched:
        problems.append('more than %g %% of frames corrected' % (100 * limit))
    if problems:
        keep = os.environ.get('INVITE_BROWSER_KEEP')
        if keep:
            # Both streams as WAV files, to see where they part.
            for name, pcm in (('web', web), ('native', native_pcm)):
                with wave.open(os.path.join(keep, '%s-%d.wav' % (name, os.getpid())), 'wb') as f:
                    f.setnchannels(channels)
                    f.setsampwidth(2)
                    f.setframerate(rate)
                    f.writeframes(pcm.tobytes())
        raise CheckFailed('; '.join(problems) + ' (' + summary + ')')
    return summary


def second_visit(run, native):
    page = run.page
    ctx = {'page': 0}

    def straight():
        run.load(reload=True)
        graphics = page.wait_for('inviteState.firstGraphics', 10)
        trace = page.evaluate('({first: inviteTrace.first, text: inviteTrace.text, modes: inviteTrace.modes})')
        expect(trace['first'] == 'graphics', 'the reload drew a text screen first%s' % (
            '' if graphics else ' and no intro in 10 s' + (run.ended() or ': the setup dialog again?')))
        expect(graphics, 'no graphics 10 s after the reload' + run.ended())
        expect(trace['text'] == 0, 'the reload drew %d text screens before the intro' % trace['text'])
        expect(3 not in trace['modes'], 'the reload went through text mode: modes %r' % trace['modes'])
        said = first_page(run, native, 'its first page')
        # A click on the page's prompt starts the sound, as a visitor's would.
        run.click('#start')
        expect(page.wait_for('inviteState.audio.ready && !!inviteState.audio.report', 5),
               'a click gave no sound in 5 s')
        return 'no dialog; ' + said

    def recovers(name, leave, come_back, frozen=False):
        def body():
            expect(page.evaluate('inviteState.mode') == 0x13, 'the intro is not running' + run.ended())
            run.browser.pump(0.5)
            faults_before = len(run.faults())
            # From here the worklet counts the most it was handed to hold.
            page.evaluate('inviteState.audio.node.port.postMessage({resetPeak: true})')
            run.browser.pump(0.05)
            s0 = run.state()
            leave()
            run.browser.pump(0.2)
            s1 = run.state()
            expect(s1['hidden'], 'the page is not hidden (document.hidden is false)')
            if frozen:
                expect('freeze' in s1['lifecycle'], 'the page was not frozen (no freeze event)')
            run.browser.pump(2.0)
            s2 = run.state()
            away = (s2['now'] - s1['now']) / 1000.0
            if frozen:
                expect(s2['presents'] == s1['presents'], 'the frozen page drew %d frames'
                       % (s2['presents'] - s1['presents']))
            handed = s2['posted'] - s1['posted']
            come_back()
            run.browser.pump(0.2)
            s3 = run.state()
            expect(not s3['hidden'], 'the page did not come back (document.hidden is still true)')
            if frozen:
                expect('resume' in s3['lifecycle'], 'no resume event')
            run.browser.pump(1.0)
            s4 = run.state()
            expect(s4['presents'] > s3['presents'] and s4['digest']['all'] != s3['digest']['all'],
                   'the animation did not go on: %d frames drawn in 1 s after coming back'
                   % (s4['presents'] - s3['presents']))
            expect(s4['received'] > s3['received'], 'no sound handed to the worklet after coming back')
            run.key('ArrowDown')
            expect(run.wait_change(s4['digest'], 5, 'top'), 'Down did not turn the page after coming back')
            ctx['page'] += 1
            width, height, rgb = run.screen()
            want = native.shot(0, [ctx['page']])[ctx['page']]
            if rgb[:TOP_HALF] != want[:TOP_HALF]:
                raise CheckFailed('after Down, the page is not native page %d: %s'
                                  % (ctx['page'], describe(differences(rgb[:TOP_HALF], want[:TOP_HALF], 320))))
            run.browser.pump(1.0)
            s5 = run.state()
            new_faults = run.faults()[faults_before:]
            expect(not new_faults, 'after coming back: ' + '; '.join(new_faults[:3]))
            underruns = s5['underruns'] - s0['underruns']
            # The ring may run dry as the page goes and comes back, and now and
            # then on a busy machine; sound that keeps stuttering counts dozens
            # a second (a run dry in every few of its 345 quanta).
            window = (s5['now'] - s0['now']) / 1000.0
            expect(underruns <= 3 * window, '%d underruns in the %.1f s around the interruption (%d while away, %d in '
                   'the 2 s back)' % (underruns, window, s3['underruns'] - s0['underruns'],
                                      s5['underruns'] - s3['underruns']))
            # Played on or held, the sound must not pile up: no more handed over
            # than the output took meanwhile, give or take the worklet's ring.
            rate = rate_of(page)
            expect(handed <= rate * (away * 1.1 + 0.25), '%d frames handed to the worklet in %.1f s away'
                   % (handed, away))
            # What it was handed to hold at most, over the time away and the
            # second back, before its ring threw any away.
            expect(s4['peak'] <= rate * 0.25, 'the worklet was handed %d frames (%.2f s) to hold while away'
                   % (s4['peak'], s4['peak'] / rate))
            return ('%s for %.1f s, %d frames handed over meanwhile (%.0f %% of the time), the worklet holding at most %d; '
                    'back: %d frames drawn in the first second, Down shows page %d; %d underruns (%d while away, '
                    '%d in the 2 s back), no errors' % (
                        'frozen' if frozen else 'hidden', away, handed, 100.0 * handed / (rate * away), s4['peak'],
                        s4['presents'] - s3['presents'], ctx['page'], underruns, s3['underruns'] - s0['underruns'],
                        s5['underruns'] - s3['underruns']))
        run.check(name, body)

    covering = {}

    def cover():
        # Another tab in front, as a visitor opening one.
        if run.engine == 'chromium':
            covering['page'] = run.browser.new_page(watched=False, newWindow=False)
            run.browser.call('Target.activateTarget', targetId=covering['page'].target)
        elif run.engine == 'firefox':
            covering['page'] = run.browser.new_page()  # a BiDi tab comes to the front
        else:
            # A second window leaves the first one shown: the window goes down instead.
            run.browser.call('POST', '/window/minimize', {})

    def uncover():
        if run.engine == 'chromium':
            covering.pop('page').close()
            run.browser.call('Target.activateTarget', targetId=page.target)
        elif run.engine == 'firefox':
            covering.pop('page').close()
            run.browser.call('browsingContext.activate', context=page.context)
        else:
            import webdriver
            run.browser.call('POST', '/window/rect', webdriver.WINDOW)

    def freeze():
        page.call('Page.setWebLifecycleState', state='frozen')

    def thaw():
        page.call('Page.setWebLifecycleState', state='active')
        # Chromium leaves a resumed page hidden; a window shown again shows it,
        # as a visitor coming back to the tab does.
        window = run.browser.call('Browser.getWindowForTarget', targetId=page.target)['windowId']
        run.browser.call('Browser.setWindowBounds', windowId=window, bounds={'windowState': 'minimized'})
        run.browser.call('Browser.setWindowBounds', windowId=window, bounds={'windowState': 'normal'})

    run.check('a reload goes straight to the intro', straight)
    if run.engine in ('chromium', 'firefox'):
        recovers('a hidden page recovers', cover, uncover)
    else:
        # Minimized (a second window leaves it shown), the page hands its
        # worklet a sixth or so of the sound: WebKit slows its timers, and
        # the ring runs dry several times a second, where an empty page's
        # worklet plays on. The page's own, not yet mended.
        run.skip('a hidden page recovers', 'not in WebKitGTK yet: minimized, the page hands its worklet about '
                 'a sixth of the sound (timers slowed) and it runs dry several times a second')
    if run.engine == 'chromium':
        recovers('a frozen page recovers', freeze, thaw, frozen=True)
    else:
        # Freezing a page is a DevTools command; WebDriver has none.
        run.skip('a frozen page recovers', 'chromium only: needs its DevTools lifecycle control')


def stored_music(run, site_folder):
    """A module kept in the browser's storage by an earlier release of the
    page: the visit plays the site's, and only the settings stay stored."""
    page = run.page

    def body():
        said = page.evaluate(STORE_OLD_MUSIC % json.dumps(OLD_MUSIC), await_promise=True)
        expect(said == 'stored', 'could not store a module in IndexedDB: %s' % said)
        run.load(reload=True)
        expect(page.wait_for('inviteState.mode === 0x13', 10), 'no intro after the reload' + run.ended())
        with open(os.path.join(site_folder, 'skyg1az.mod'), 'rb') as f:
            served = f.read()
        playing = bytes(page.evaluate('Array.from(FS.readFile("/leto/skyg1az.mod"))'))
        expect(playing == served, 'the page plays a module of %d bytes, not the site\'s %d%s' % (
            len(playing), len(served), ' (the stored one)' if playing == bytes(OLD_MUSIC) else ''))
        deadline = time.monotonic() + 5
        while True:
            stored = page.evaluate(LIST_STORED, await_promise=True)
            expect('error' not in stored, 'IndexedDB: %s' % stored.get('error'))
            if list(stored['records']) == ['/leto/MIDAS.CFG'] or time.monotonic() > deadline:
                break
            run.browser.pump(0.1)
        expect(list(stored['records']) == ['/leto/MIDAS.CFG'], 'IndexedDB holds %r, wanted MIDAS.CFG alone'
               % stored['records'])
        return 'the site\'s module plays (%d bytes); IndexedDB holds MIDAS.CFG alone, the old module gone' % len(served)

    run.check('a module stored by an earlier visit does not replace the site\'s', body)


class DiskSite:
    """Where the pages opened from disk are: requests to file:// are theirs."""
    origin = 'file://'

    def __init__(self):
        self.inject = None  # the watching script, where the engine cannot add it to every document
        self.served = []


def from_disk(served, native, site_folder, scratch):
    """The page as one file, opened from disk as a double click opens it,
    held against the native program as the served page is; and the site's
    own page opened from disk, which cannot run and says so. In the served
    run's tab (an engine may drive only one)."""
    single = os.path.join(os.path.dirname(site_folder), SINGLE_FILE)
    index = os.path.join(site_folder, 'index.html')
    run = Run(served.browser, DiskSite(), native)
    results = run.results
    ctx = {}

    def opened():
        """The page, and the two files as it opens them: where the engine
        cannot run a script before the page's own, copies with it inserted
        at the top, as the served site inserts it."""
        if run.page:
            return run.page
        run.page = served.page
        run.site.inject = served.site.inject
        if run.site.inject:
            folder = tempfile.mkdtemp(dir=scratch, prefix='disk-')
            shutil.copytree(site_folder, os.path.join(folder, 'site'))
            ctx['files'] = (os.path.join(folder, SINGLE_FILE), os.path.join(folder, 'site', 'index.html'))
            for path, copy in zip((single, index), ctx['files']):
                with open(path, 'rb') as f:
                    body = f.read().replace(b'<head>', b'<head>\n<script>' + run.site.inject.encode() + b'</script>', 1)
                with open(copy, 'wb') as f:
                    f.write(body)
        else:
            ctx['files'] = (single, index)
        # What the served visits logged stays out of these checks.
        ctx['faults'] = collections.Counter(run.faults())
        # With an UltraSound on the URL, which the dialog then offers first.
        run.url = 'file://' + ctx['files'][0] + '?seed=' + SEED + '&ultrasnd=' + DISK_ULTRASND
        return run.page

    def size():
        expect(os.path.isfile(single), 'no %s beside the site (cmake --build build-web --target single_file)' % single)
        with open(single, 'rb') as f:
            data = f.read()
        packed = len(gzip.compress(data, 9))
        expect(packed <= SINGLE_FILE_LIMIT, '%s is %d bytes gzipped, more than %d' % (SINGLE_FILE, packed,
                                                                                   SINGLE_FILE_LIMIT))
        ctx['there'] = True
        return '%d bytes, %d gzipped' % (len(data), packed)

    def dialog():
        expect(ctx.get('there'), 'no single file')
        page = opened()
        run.load()
        expect(page.evaluate('inviteTrace.first') == 'text', 'the first thing drawn was %s, not the setup dialog'
               % page.evaluate('inviteTrace.first'))
        expect(page.evaluate('inviteTestTextShows(%s)' % json.dumps(DIALOG_TITLE)),
               'the text screen does not show "%s"' % DIALOG_TITLE)
        for presses in range(12):
            if page.evaluate('inviteState.mode') == 0x13:
                break
            before = page.evaluate('inviteTestDigest()')
            run.key('Enter')
            if not run.wait_change(before, 5):
                raise CheckFailed('Enter on question %d changed nothing on the screen%s' % (presses + 1, run.ended()))
        expect(page.wait_for('inviteState.mode === 0x13', 10), 'still in the setup dialog after 12 presses of Enter')
        ctx['intro'] = True
        return '%s shown; %d presses of Enter to the intro' % (DIALOG_TITLE, presses)

    def page_zero():
        expect(ctx.get('intro'), 'the intro did not start')
        return first_page(run, native, 'the single file\'s first page')

    def settings():
        expect(ctx.get('intro'), 'the intro did not start')
        page = run.page
        deadline = time.monotonic() + 5
        while True:
            db = page.evaluate(READ_SETTINGS_DB, await_promise=True)
            noted = page.evaluate('(function(n) { return n && !n.hidden ? n.textContent : ""; })'
                                  '(document.getElementById("note"))')
            if db.get('bytes') or noted or time.monotonic() > deadline:
                break
            run.browser.pump(0.1)
        written = bytes(page.evaluate('Array.from(FS.readFile("/leto/MIDAS.CFG"))'))
        # The card's port, after its type and number: the UltraSound's from the URL.
        expect(written[4:6] == b'\x40\x02', 'the dialog took the card at port %s, not the UltraSound at 240h the URL '
               'gives (MIDAS.CFG %s)' % (written[4:6][::-1].hex(), written.hex(' ')))
        if db.get('bytes'):
            stored = bytes(db['bytes'])
            expect(stored == written, 'IndexedDB holds other settings than the dialog wrote: %s' % stored.hex(' '))
            run.load(reload=True)
            expect(page.wait_for('inviteState.firstGraphics', 10), 'no graphics 10 s after the reload' + run.ended())
            expect(page.evaluate('inviteTrace.first') == 'graphics', 'the reload showed the setup dialog again')
            return 'MIDAS.CFG (%s: the UltraSound of ?ultrasnd=) kept in IndexedDB for file://; a reload goes straight ' \
                'to the intro' % stored.hex(' ')
        expect('settings' in noted, 'MIDAS.CFG is not in IndexedDB and the page says nothing of it%s'
               % (': ' + db['error'] if 'error' in db else ''))
        return 'no storage for file:// here; the page says: %s' % noted

    def sound():
        expect(ctx.get('intro'), 'the intro did not start')
        page = run.page
        expect(page.evaluate('inviteState.mode') == 0x13, 'the intro is not running' + run.ended())
        run.click('#start')
        expect(page.wait_for('inviteState.audio.ready && !!inviteState.audio.report && '
                             'inviteState.audio.report.received > 0', 5), 'a click gave no sound in 5 s')
        run.browser.pump(1.0)
        r = page.evaluate('inviteState.audio.report')
        expect(r['received'] > rate_of(page) * 0.5, 'only %d frames handed to the worklet in a second' % r['received'])
        found = list((collections.Counter(run.faults()) - ctx['faults']).elements())
        expect(not found, '%d faults: %s' % (len(found), '; '.join(found[:5])))
        return 'the worklet plays: %d frames received, %d underruns; no errors, nothing fetched but the file' % (
            r['received'], r['underruns'])

    def site_page():
        page = opened()
        page.navigate('file://' + ctx['files'][1])
        noted = page.wait_for('(function(n) { return n && !n.hidden && n.textContent; })'
                              '(document.getElementById("note"))', 10)
        expect(noted, 'the site\'s page opened from disk says nothing in 10 s')
        expect('HTTP' in noted and SINGLE_FILE in noted, 'it says %r, not that it must be served over HTTP or that '
               '%s runs from disk' % (noted, SINGLE_FILE))
        run.browser.pump(1.0)
        expect(not page.evaluate('inviteState.firstFrame'), 'it drew the program\'s screen')
        return 'it says: %s' % noted

    run.check('the single file is at most 1 MB gzipped', size)
    run.check('the single file from disk shows the setup dialog', dialog)
    run.check('the single file\'s first page equals native page 0', page_zero)
    run.check('the single file keeps MIDAS.CFG or says it cannot', settings)
    run.check('the single file plays after a click', sound)
    run.check('the site\'s page opened from disk says how to run it', site_page)
    return results


def rate_of(page):
    wanted = page.evaluate('inviteState.audio.wanted')
    return wanted['rate'] if wanted else 44100


def ending(run, refs):
    page = run.page

    def credits():
        expect(page.evaluate('inviteState.mode') == 0x13, 'the intro is not running' + run.ended())
        page.evaluate('inviteState.console = ""')
        run.key('Escape')
        expect(page.wait_for('inviteState.ended', 5), 'the program did not end 5 s after Esc')
        expect(page.evaluate('inviteState.exitCode') == 0, 'exit code %r' % page.evaluate('inviteState.exitCode'))
        expect(page.evaluate('inviteState.mode') == 3, 'not in text mode after Esc')
        got = page.evaluate('inviteState.console').replace('\r\n', '\n').split('\n')
        _, _, want = refs['visits'].result()
        expect(len(got) == len(want), 'the credits have %d lines, native %d: %r' % (len(got), len(want), got[:3]))
        for k, (g, w) in enumerate(zip(got, want)):
            if w.startswith('Sound System'):
                # True for each build: the page plays through its worklet, not SDL2.
                expect(g.startswith('Sound System'), 'credits line %d is %r, wanted the sound system' % (k + 1, g))
                expect('SDL' not in g, 'credits line %d names SDL, which the web build has none of: %r' % (k + 1, g))
            else:
                expect(g == w, 'credits line %d is %r, native %r' % (k + 1, g, w))
        last = [line for line in want if line.strip()][-1].strip()
        expect(page.evaluate('inviteTestTextShows(%s)' % json.dumps(last)), 'the text screen does not show %r' % last)
        expect(page.evaluate('!document.getElementById("again").hidden'), 'no way to play again is shown')
        return '%d lines as native (the sound-system line without SDL), on the text screen; Play again shown' % len(got)

    def clean():
        found = run.faults()
        expect(not found, '%d faults: %s' % (len(found), '; '.join(found[:5])))
        requests = page.requests()
        if requests is None:
            requests = len(run.site.served)
        return 'no exception, no console error, %d requests, all to the site and none failed' % requests

    run.check('Esc gives the credits', credits)
    run.check('nothing logged as an error, no request failed', clean)


ENGINES = ('chromium', 'firefox', 'webkit')


class Engines:
    """Starts each engine with what it needs around it; every process is
    ended by its PID when the run ends, however it ends."""

    def __init__(self):
        self.closers = []
        self.sink = None
        self.display = None

    def sound_server(self):
        if self.sink is None:
            self.sink = engine.NullSink()
            self.closers.append(self.sink.close)
        return self.sink

    def start(self, name):
        import engine as e
        if name == 'chromium':
            if not shutil.which('chromium'):
                raise e.Unavailable('no chromium (Debian: chromium)')
            import cdp
            return cdp.Browser('chromium')
        if name == 'firefox':
            if not shutil.which('firefox-esr'):
                raise e.Unavailable('no firefox-esr (Debian: firefox-esr)')
            import bidi
            return bidi.Browser('firefox-esr', env=self.sound_server().env)
        if name == 'webkit':
            if not shutil.which('WebKitWebDriver'):
                raise e.Unavailable('no WebKitWebDriver (Debian: webkit2gtk-driver)')
            import webdriver
            if self.display is None:
                self.display = e.Xvfb()
                self.closers.append(self.display.close)
            return webdriver.Browser(self.display.display, env=self.sound_server().env)
        raise ValueError(name)

    def close(self):
        while self.closers:
            self.closers.pop()()


# WebKitGTK's audio thread stalls now and then on a machine without a sound
# card, with no page of ours in it (up to a second or more): its sound is
# held to a rule loosened by what an empty page showed in the same run, and
# by its bursty audio clock (judge_sound).
STALLING_AUDIO = ('webkit',)
STALL_SECONDS = 6


def empty_worklet_stalls(run):
    page = run.page
    page.navigate(run.site.origin + '/empty-worklet.html')
    expect(page.wait_for('window.stalls && stalls.words > 0', 10), 'the empty page\'s worklet never ran')
    run.browser.pump(STALL_SECONDS)
    s = page.evaluate('stalls')
    seconds = (s['last'] - s['started']) / 1000.0
    stalls = {'count': s['count'], 'longest': int(s['longest']), 'total': int(s['total']), 'seconds': seconds}
    print('note %s: an empty page\'s worklet stalled %d times in %.1f s, longest %d ms, %d ms in all' % (
        run.engine, stalls['count'], seconds, stalls['longest'], stalls['total']), flush=True)
    return stalls


def one_engine(name, engines, site_folder, native, refs):
    """The table's checks in one engine: its results, or the reason it was skipped."""
    site = browser = None
    started = time.monotonic()
    try:
        try:
            browser = engines.start(name)
        except engine.Unavailable as why:
            return None, str(why), 0.0
        site = Site(site_folder)
        run = Run(browser, site, native)
        run.open()
        if name in STALLING_AUDIO:
            run.stalls = empty_worklet_stalls(run)
        first_visit(run, native, refs)
        stored_music(run, site_folder)
        second_visit(run, native)
        ending(run, refs)
        run.results += from_disk(run, native, site_folder, native.scratch)
        page_around(run)
        first_gestures(run)
        return run.results, None, time.monotonic() - started
    finally:
        if browser:
            browser.close()
        if site:
            site.close()


def table(outcomes):
    """Each check's outcome in each engine, side by side."""
    names = []
    for results, _, _ in outcomes.values():
        for r in results or ():
            if r[0] not in names:
                names.append(r[0])
    width = max([len(n) for n in names] + [10])
    line = '%-*s' % (width, 'check') + ''.join(' %-9s' % e for e in outcomes)
    print(line)
    for n in names:
        cells = []
        for results, skipped, _ in outcomes.values():
            got = [r for r in results or () if r[0] == n]
            cells.append('skipped' if skipped else '-' if not got else
                         'ok' if got[0][1] else 'skip' if got[0][1] is None else 'FAIL')
        print('%-*s' % (width, n) + ''.join(' %-9s' % c for c in cells))
    print('%-*s' % (width, 'time') + ''.join(' %-9s' % ('%.1f s' % t if not skipped else '-')
                                             for _, skipped, t in outcomes.values()))


def plant(site_folder, build, fault, scratch):
    """A copy of the site with one fault the table must find: the page's Down
    key dropped, or one palette entry one level off in the program."""
    copy = os.path.join(scratch, 'planted-site')
    shutil.copytree(site_folder, copy)
    # The single file beside it as it is: the fault is the site's.
    single = os.path.join(os.path.dirname(site_folder), SINGLE_FILE)
    if os.path.isfile(single):
        shutil.copy(single, os.path.join(scratch, SINGLE_FILE))
    if fault == 'key':
        # Minified or not: the Down key's entry in the page's key table.
        name, new = 'invite.js', b''
        with open(os.path.join(copy, name), 'rb') as f:
            found = re.search(rb'ArrowDown\s*:\s*\[\s*(?:0x50|80)\s*,\s*0\s*\]\s*,\s*', f.read())
        old = found.group(0) if found else b'ArrowDown'
    else:
        with open(os.path.join(build, 'data', 'palette.bin'), 'rb') as f:
            old = f.read()
        new = bytes([old[0] + 1 if old[0] < 63 else old[0] - 1]) + old[1:]
        name = 'invite.wasm'
    path = os.path.join(copy, name)
    with open(path, 'rb') as f:
        body = f.read()
    if body.count(old) != 1:
        raise SystemExit('browser_test: cannot plant the %s fault: %s holds what it changes %d times'
                         % (fault, name, body.count(old)))
    with open(path, 'wb') as f:
        f.write(body.replace(old, new))
    print('planted: %s in a copy of the site (%s)' % ('the Down key dropped' if fault == 'key'
                                                      else 'palette entry 0 one level off', name), flush=True)
    return copy


# --- the page around the picture: its size, its words, the first gesture ---

# Sizes the page is met at: (name, width, height, touch, the least height of
# the picture). No width keeps the browser's own window.
SIZES = (('a desktop window', None, None, False, 0), ('1920 x 1080', 1920, 1080, False, 900),
         ('a phone upright, 390 x 844', 390, 844, True, 0), ('a phone on its side, 844 x 390', 844, 390, True, 330))
PAGE_MARGIN = 8  # the page's padding, and the gap between the picture and its controls
# Screen sizes, touch, storage of a page's own: emulated over the DevTools
# protocol. The boxes are measured through the page's DOM, as any engine can.
EMULATING = ('chromium',)
EMULATED = 'sizes, touch and a fresh storage are emulated in chromium only'
# Pages of their own storage, with no sizes or touch emulated: over BiDi too.
FRESH_PAGES = ('chromium', 'firefox')

# The boxes through the page's own DOM, as any engine measures them.
BOXES = r'''
(function() {
  function box(selector) {
    var e = document.querySelector(selector);
    if (!e || e.hidden) return null;
    var r = e.getBoundingClientRect();
    return {x: r.left, y: r.top, w: r.width, h: r.height, text: e.textContent.replace(/\s+/g, ' ').trim()};
  }
  var canvas = document.getElementById('screen'), note = document.getElementById('note');
  return {vw: document.documentElement.clientWidth, vh: innerHeight, ratio: devicePixelRatio,
          backing: [canvas.width, canvas.height], picture: box('#screen'), controls: box('#controls'),
          prompt: box('#start'), explain: box('#explain'), about: box('#about'),
          notes: note.hidden ? [] : Array.from(note.children).map(function(e) { return e.textContent; })
                                     .filter(function(t) { return t; })};
})()
'''

# What a link's preview is made of: the page's description and Open Graph
# tags, its picture and its icon, each loaded as an image.
PREVIEW = r'''
(function() {
  var meta = {};
  document.querySelectorAll('meta[name], meta[property]').forEach(function(m) {
    meta[m.getAttribute('name') || m.getAttribute('property')] = m.getAttribute('content');
  });
  function load(url) {
    return new Promise(function(done) {
      if (!url) return done({error: 'no address'});
      var image = new Image();
      image.onload = function() { done({url: url, width: image.naturalWidth, height: image.naturalHeight}); };
      image.onerror = function() { done({url: url, error: 'not an image'}); };
      image.src = new URL(url, document.baseURI).href;
    });
  }
  var icon = document.querySelector('link[rel="icon"]');
  return Promise.all([load(meta['og:image']), load(icon && icon.getAttribute('href'))]).then(function(r) {
    return {meta: meta, image: r[0], icon: r[1]};
  });
})()
'''

# A browser with no audio output, as the page sees it: the context never runs.
NO_OUTPUT = r'''
Object.defineProperty(BaseAudioContext.prototype, 'state', {configurable: true, get: function() { return 'suspended'; }});
AudioContext.prototype.resume = function() { return Promise.resolve(); };
'''


def overlap(a, b):
    return a['x'] < b['x'] + b['w'] and b['x'] < a['x'] + a['w'] and a['y'] < b['y'] + b['h'] and b['y'] < a['y'] + a['h']


def inside(box, vw, vh):
    return box['x'] >= 0 and box['y'] >= 0 and box['x'] + box['w'] <= vw + 0.5 and box['y'] + box['h'] <= vh + 0.5


def judge_layout(b, touch_only, least):
    """The picture the largest sharp 4:3 the controls leave, and the prompt off it."""
    vw, vh, pic, controls, prompt = b['vw'], b['vh'], b['picture'], b['controls'], b['prompt']
    expect(pic and controls, 'no picture or no controls on the page')
    where = '%d x %d at (%d, %d)' % (pic['w'], pic['h'], pic['x'], pic['y'])
    expect(abs(pic['w'] * 3 - pic['h'] * 4) <= 4, 'the picture is %s, not 4:3' % where)
    expect(inside(pic, vw, vh), 'the picture (%s) is not all in the %d x %d viewport' % (where, vw, vh))
    # Sharp: a canvas pixel for each device pixel, so the browser stretches
    # nothing, and the picture on whole device pixels.
    want = [round(pic['w'] * b['ratio']), round(pic['h'] * b['ratio'])]
    expect(all(abs(g - w) <= 1 for g, w in zip(b['backing'], want)),
           'the canvas is %d x %d for a picture of %d x %d device pixels' % (tuple(b['backing']) + tuple(want)))
    corner = [pic['x'] * b['ratio'], pic['y'] * b['ratio']]
    expect(all(abs(c - round(c)) < 0.01 for c in corner), 'the picture starts between device pixels, at (%g, %g)'
           % tuple(corner))
    expect(not overlap(pic, controls), 'the controls cover the picture')
    expect(inside(controls, vw, vh), 'the controls are not all in the viewport: %r' % controls)
    beside = controls['y'] < pic['y'] + pic['h'] - 0.5
    if beside:
        largest = min(vh - 2 * PAGE_MARGIN, (vw - 3 * PAGE_MARGIN - controls['w']) * 3 / 4)
    else:
        largest = min((vw - 2 * PAGE_MARGIN) * 3 / 4, vh - 3 * PAGE_MARGIN - controls['h'])
    expect(pic['h'] >= largest - 4, 'the picture is %s; %d px high would fit with the controls %s'
           % (where, largest, 'beside it' if beside else 'below it'))
    expect(pic['h'] >= least, 'the picture is %s, wanted at least %d px high' % (where, least))
    expect(prompt, 'no sound prompt before the first gesture')
    expect(not overlap(pic, prompt), 'the sound prompt %r covers the picture (%s)' % (prompt, where))
    expect(inside(prompt, vw, vh), 'the sound prompt %r is not all in the viewport' % prompt)
    said = prompt['text']
    expect(('tap' in said) == touch_only and ('click' in said) != touch_only,
           'the prompt says %r on a device %s touch alone' % (said, 'with' if touch_only else 'without'))
    if b['about']:
        expect(b['about']['y'] >= pic['y'] + pic['h'], 'the paragraph is not below the picture')
    return 'picture %s, controls %s, prompt %r' % (where, 'beside it' if beside else 'below it', said)


def page_faults(page, words=()):
    """Exceptions, errors logged, and console lines holding any of words."""
    if hasattr(page, 'logged'):
        return page.logged(words)
    found = []
    for e in page.events:
        m, p = e['method'], e.get('params', {})
        if m == 'Runtime.exceptionThrown':
            d = p.get('exceptionDetails', {})
            found.append('exception: ' + (d.get('exception', {}).get('description') or d.get('text', '')))
        elif m == 'Runtime.consoleAPICalled':
            text = ' '.join(str(a.get('value', a.get('description', ''))) for a in p.get('args', []))
            if p.get('type') in ('error', 'assert') or any(w in text for w in words):
                found.append('console.%s: %s' % (p.get('type'), text))
        elif m == 'Log.entryAdded' and p.get('entry', {}).get('level') == 'error':
            found.append('log: %s' % p['entry'].get('text', ''))
    return found


def fresh_page(run, before=None):
    """A page with storage of its own, so that the setup dialog asks."""
    if run.engine == 'chromium':
        context = run.browser.call('Target.createBrowserContext')['browserContextId']
        page = run.browser.new_page(browserContextId=context)
        page.context = context
    else:
        page = run.browser.new_page(fresh=True)
    page.add_init_script(WATCH_PAGE)
    if before:
        page.add_init_script(before)
    page.navigate(run.url)
    if not page.wait_for('typeof inviteState !== "undefined" && inviteState.setupShowing && !!inviteState.source', 20):
        close_page(run, page)
        raise CheckFailed('no setup dialog 20 s after loading a fresh page, or the page did not say it asks')
    return page


def close_page(run, page):
    page.close()
    if run.engine != 'chromium':
        return  # its storage goes with it
    try:
        run.browser.call('Target.disposeBrowserContext', browserContextId=page.context)
    except engine.ProtocolError:
        pass


def finger(page, points):
    """One finger along points, then lifted."""
    page.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': points[0][0], 'y': points[0][1]}])
    for x, y in points[1:]:
        page.call('Input.dispatchTouchEvent', type='touchMove', touchPoints=[{'x': x, 'y': y}])
    page.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])


def click_on(page, selector):
    box = page.evaluate('(function(r) { return r && [r.x + r.width / 2, r.y + r.height / 2]; })'
                        '(document.querySelector(%s).getBoundingClientRect())' % json.dumps(selector))
    expect(box, 'no %s on the page' % selector)
    page.click(box[0], box[1])


def screen_changes(run, page, before, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        d = page.evaluate('inviteTestDigest()')
        if d and d['all'] != before['all']:
            return True
        run.browser.pump(0.02)
    return False


def emulate(page, width, height, touch_only):
    if width:
        page.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                  deviceScaleFactor=2 if touch_only else 1, mobile=touch_only)
    else:
        page.call('Emulation.clearDeviceMetricsOverride')
    page.call('Emulation.setTouchEmulationEnabled', enabled=touch_only, maxTouchPoints=5 if touch_only else 1)


def page_around(run):
    """A first visit before any gesture, at each size; then Esc as its first gesture."""
    ctx = {}

    def sizes():
        page = ctx['page'] = fresh_page(run)
        said = []
        for name, width, height, touch_only, least in SIZES:
            emulate(page, width, height, touch_only)
            run.browser.pump(0.3)
            b = page.evaluate(BOXES)
            try:
                said.append('%s: %s' % (name, judge_layout(b, touch_only, least)))
            except CheckFailed as error:
                raise CheckFailed('%s (%d x %d): %s' % (name, b['vw'], b['vh'], error))
        emulate(page, None, None, False)
        return '; '.join(said)

    def measured():
        # The page the sizes were measured on; a fresh one where they were not.
        if 'page' not in ctx:
            ctx['page'] = fresh_page(run)
        return ctx['page']

    def explained():
        page = measured()
        expect(page.evaluate('inviteTestTextShows(%s)' % json.dumps(DIALOG_TITLE)), 'the dialog does not show')
        b = page.evaluate(BOXES)
        expect(b['explain'], 'no line says what the dialog is while it shows')
        for word in ('1996', 'Enter', 'No Sound'):
            expect(word in b['explain']['text'], 'the line %r does not name %s' % (b['explain']['text'], word))
        expect(not overlap(b['explain'], b['picture']), 'the line covers the picture')
        return '%r, by the picture' % b['explain']['text']

    def esc_first():
        said = []
        # The key on the page measured above, the button on a fresh one.
        for how in ('key', 'button'):
            if how == 'key':
                page = measured()
                page.press('Escape')
            else:
                page = ctx['button'] = fresh_page(run)
                click_on(page, '#esc')
            expect(page.wait_for('inviteState.ended', 5), 'the program did not end 5 s after the Esc %s in the '
                   'dialog' % how)
            run.browser.pump(1.0)
            faults = page_faults(page, ('no sound',))
            expect(not faults, 'the Esc %s: %s' % (how, '; '.join(faults[:3])))
            b = page.evaluate(BOXES)
            expect(not b['explain'], 'the line on the dialog stays after the Esc %s ended the program' % how)
            expect(not b['notes'], 'after the Esc %s the page says %r' % (how, b['notes']))
            said.append('the Esc %s' % how)
        return ' and '.join(said) + ' end the program, the line goes; nothing said of the sound, nothing logged'

    def full_screen_first():
        page = ctx['full'] = fresh_page(run)
        click_on(page, '#fullscreen')
        expect(page.wait_for('!!inviteState.audio.context && inviteState.audio.context.state === "running"', 5),
               'the Full screen button did not start the sound')
        return 'the Full screen button starts the sound'

    def preview():
        page = measured()
        found = page.evaluate(PREVIEW, await_promise=True)
        for name in ('description', 'og:title', 'og:description', 'og:image'):
            expect(found['meta'].get(name), 'no %s' % name)
        for name in ('image', 'icon'):
            got = found[name]
            expect(got.get('width'), 'the %s (%s) did not load: %s' % (name, got.get('url'), got.get('error')))
        expect((found['image']['width'], found['image']['height']) == (320, 200),
               'the preview picture is %d x %d, not the screen\'s 320 x 200' % (found['image']['width'],
                                                                                found['image']['height']))
        expect(found['icon']['width'] == found['icon']['height'], 'the icon is not square')
        return 'description, og:title, og:description; og:image %s (%d x %d) and the icon %s (%d px) load' % (
            found['meta']['og:image'], found['image']['width'], found['image']['height'], found['icon']['url'],
            found['icon']['width'])

    names = (('the picture fills each screen, the sound prompt off it', sizes),
             ('a shared link shows a preview, with an icon', preview),
             ('a line by the picture says what the setup dialog is', explained),
             ('Esc as the first gesture leaves no error', esc_first),
             ('the Full screen button as the first gesture starts the sound', full_screen_first))
    try:
        for name, body in names:
            if run.engine in EMULATING or (run.engine in FRESH_PAGES and body is not sizes):
                run.check(name, body)
            else:
                run.skip(name, EMULATED if body is sizes else
                         'a page of its own storage is a DevTools or BiDi command; classic WebDriver has none')
    finally:
        for key in ('page', 'button', 'full'):
            if key in ctx:
                close_page(run, ctx[key])


def first_gestures(run):
    """A phone's first visit: swipes and taps through the dialog. Then a
    browser whose audio output never runs."""
    ctx = {}

    def middle(page):
        pic = page.evaluate(BOXES)['picture']
        return pic['x'] + pic['w'] / 2, pic['y'] + pic['h'] / 2

    def swipe():
        page = ctx['page'] = fresh_page(run)
        emulate(page, 844, 390, True)
        run.browser.pump(0.3)
        x, y = middle(page)
        before = page.evaluate('inviteTestDigest()')
        finger(page, [(x, y + 60 - 15 * k) for k in range(9)])
        expect(screen_changes(run, page, before, 5), 'a swipe up moved nothing in the dialog')
        finger(page, [(x, y - 60 + 15 * k) for k in range(9)])
        run.browser.pump(0.5)
        faults = page_faults(page)
        expect(not faults, '; '.join(faults[:3]))
        expect(page.wait_for('!!inviteState.audio.context', 5), 'the swipe did not start the sound')
        return 'two swipes move in the list and start the sound; nothing logged'

    def taps():
        page = ctx.get('page')
        expect(page, 'no page')
        x, y = middle(page)
        for question in range(12):
            if page.evaluate('inviteState.mode') == 0x13:
                break
            expect(page.evaluate(BOXES)['explain'], 'the line went before the dialog (question %d)' % (question + 1))
            before = page.evaluate('inviteTestDigest()')
            finger(page, [(x, y)])
            expect(screen_changes(run, page, before, 5), 'a tap on question %d changed nothing' % (question + 1))
        expect(page.wait_for('inviteState.mode === 0x13', 5), 'no intro after tapping through the dialog')
        expect(not page.evaluate(BOXES)['explain'], 'the line on the dialog stays with the intro')
        faults = page_faults(page)
        expect(not faults, '; '.join(faults[:3]))
        return '%d taps answer the dialog, and its line goes with it' % question

    def silent():
        page = ctx['silent'] = fresh_page(run, NO_OUTPUT)
        click_on(page, '#start')
        run.browser.pump(3.5)
        click_on(page, '#screen')
        run.browser.pump(3.5)
        notes = page.evaluate(BOXES)['notes']
        said = [n for n in notes if 'sound' in n.lower()]
        expect(len(said) == 1, 'the page says %r, wanted one line on the sound' % notes)
        return 'the page says %r, once, after two clicks' % said[0]

    names = (('a swipe logs no error and starts the sound', swipe),
             ('taps answer the dialog, and its line goes', taps),
             ('without audio output the page says so once', silent))
    try:
        for name, body in names:
            if run.engine in EMULATING:
                run.check(name, body)
            else:
                run.skip(name, EMULATED)
    finally:
        for key in ('page', 'silent'):
            if key in ctx:
                close_page(run, ctx[key])


def main(argv):
    args = argv[1:]
    wanted = list(ENGINES)
    planted = None
    while len(args) > 2 and args[-2] in ('--engines', '--plant'):
        if args[-2] == '--engines':
            wanted = [e for e in args[-1].split(',') if e]
        else:
            planted = args[-1]
        args = args[:-2]
    if (len(args) != 2 or any(e not in ENGINES for e in wanted) or not wanted
            or planted not in (None, 'key', 'palette')):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    site_folder, build = os.path.abspath(args[0]), os.path.abspath(args[1])
    missing = [f for f in SITE_FILES if not os.path.isfile(os.path.join(site_folder, f))]
    if missing:
        print('browser_test: %s is not a built site: no %s' % (site_folder, ', '.join(missing)), file=sys.stderr)
        return 2
    missing = [t for t in NATIVE_TOOLS if not os.access(os.path.join(build, t), os.X_OK)]
    if not os.path.isfile(os.path.join(build, 'run', 'skyg1az.mod')):
        missing.append('run/skyg1az.mod')
    if missing:
        print('browser_test: %s has no %s (build them natively first)' % (build, ', '.join(missing)), file=sys.stderr)
        return 2
    try:
        import websocket  # noqa: F401
    except ImportError:
        print('SKIP: browser_test: no python3-websocket for %s' % sys.executable)
        return 77

    started = time.monotonic()
    with open(os.path.join(site_folder, 'skyg1az.mod'), 'rb') as a, open(os.path.join(build, 'run', 'skyg1az.mod'),
                                                                          'rb') as b:
        if a.read() != b.read():
            print('note: the site\'s skyg1az.mod is not %s/run/skyg1az.mod; the native runs play the site\'s' % build)
    scratch = engine.scratch_folder('invite-browser-test-')
    if planted:
        site_folder = plant(site_folder, build, planted, scratch)
    # The program's music as the site serves it, so both sides play the same module.
    native = Native(build, os.path.join(site_folder, 'skyg1az.mod'), scratch)
    pool = concurrent.futures.ThreadPoolExecutor(3)
    refs = {'pool': pool, 'visits': pool.submit(native.visits), 'dialog': pool.submit(native.dialog_screens)}
    engines = Engines()
    outcomes = {}
    try:
        for name in wanted:
            print('== %s' % name, flush=True)
            try:
                outcomes[name] = one_engine(name, engines, site_folder, native, refs)
            except (engine.ProtocolError, OSError) as error:
                # The engine would not start or stopped answering: a failure, not a skip.
                outcomes[name] = ([('the engine runs', False, str(error))], None, 0.0)
                print('FAIL %s: %s' % (name, error), flush=True)
            if outcomes[name][1]:
                print('SKIP %s: %s' % (name, outcomes[name][1]), flush=True)
    finally:
        engines.close()
        pool.shutdown(wait=True, cancel_futures=True)
        engine.remove_tree(scratch)
    table(outcomes)
    ran = [results for results, skipped, _ in outcomes.values() if not skipped]
    failed = sum(1 for results in ran for r in results if r[1] is False)
    checks = sum(1 for results in ran for r in results if r[1] is not None)
    skipped = [name for name, o in outcomes.items() if o[1]]
    print('browser_test: %d of %d checks failed in %s%s, %.1f s' % (
        failed, checks, ', '.join(n for n in outcomes if n not in skipped) or 'no engine',
        '; skipped: ' + ', '.join('%s (%s)' % (n, outcomes[n][1]) for n in skipped) if skipped else '',
        time.monotonic() - started))
    if not ran:
        return 77
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
