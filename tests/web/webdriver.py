"""WebKitGTK through Debian's WebKitWebDriver (classic WebDriver over HTTP)
and its MiniBrowser, on an X display of the caller's (it has no headless
mode). Classic WebDriver runs no script before a page's own and tells
nothing of the console or the network: the caller puts its watch into the
page as it is served (see add_init_script), and the page's own errors are
kept by the FAULT_WATCH script there."""
import base64
import glob
import json
import os
import subprocess
import time
import urllib.error
import urllib.request

import engine
from engine import KEYS, ProtocolError

# Kept in the page: uncaught errors, rejected promises, console.error and
# resources that failed to load, for faults() to read.
FAULT_WATCH = r'''
(function() {
  var faults = window.inviteTestFaults = [];
  window.addEventListener('error', function(e) {
    var t = e.target;
    if (t && t !== window && (t.src || t.href)) faults.push('request failed: ' + (t.src || t.href));
    else faults.push('exception: ' + (e.message || e.error));
  }, true);
  window.addEventListener('unhandledrejection', function(e) {
    faults.push('exception: unhandled rejection: ' + String(e.reason) + (e.reason && e.reason.stack ? ' at ' + e.reason.stack.split('\n').slice(0, 4).join(' < ') : ''));
  });
  var error = console.error, assert = console.assert;
  console.error = function() {
    faults.push('console.error: ' + Array.prototype.map.call(arguments, String).join(' '));
    return error.apply(console, arguments);
  };
  console.assert = function(ok) {
    if (!ok) faults.push('console.assert: ' + Array.prototype.slice.call(arguments, 1).map(String).join(' '));
    return assert.apply(console, arguments);
  };
  // Every resource the page asked for, to see requests off the site.
  window.inviteTestRequests = [];
  try {
    new PerformanceObserver(function(list) {
      list.getEntries().forEach(function(e) { window.inviteTestRequests.push(e.name); });
    }).observe({type: 'resource', buffered: true});
  } catch (e) {}
})();
'''


# A phone's size, not the desktop's: under Xvfb it draws in software on the
# page's main thread, and at 1000 x 900 that starves the page's sound on
# two cores (dozens of underruns, a third of it lost); at this size it plays.
WINDOW = {'width': 500, 'height': 450}


def minibrowser():
    found = sorted(glob.glob('/usr/lib/*/webkit2gtk-4.*/MiniBrowser'))
    return found[-1] if found else None


class Browser:
    name = 'webkit'

    def __init__(self, display, env=None, executable='WebKitWebDriver'):
        binary = minibrowser()
        if not binary:
            raise engine.Unavailable('no MiniBrowser (Debian: webkit2gtk-driver brings it)')
        self.home = engine.scratch_folder('invite-webkit-')
        run_env = dict(os.environ, **(env or {}))
        # Its caches and data in a folder of the run's; no GPU here.
        run_env.update({'DISPLAY': display, 'HOME': self.home, 'XDG_CACHE_HOME': os.path.join(self.home, 'cache'),
                        'XDG_DATA_HOME': os.path.join(self.home, 'data'),
                        'XDG_CONFIG_HOME': os.path.join(self.home, 'config'),
                        'WEBKIT_DISABLE_COMPOSITING_MODE': '1', 'LIBGL_ALWAYS_SOFTWARE': '1'})
        run_env.pop('WAYLAND_DISPLAY', None)
        self.log_path = os.path.join(self.home, 'webdriver.log')
        self.log = open(self.log_path, 'wb')
        self.proc = engine.spawn([executable, '--port=0'], 'WebKitWebDriver', env=run_env,
                                 stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.session = None
        self.pages = 0
        try:
            self.base = 'http://127.0.0.1:%d' % engine.listening_port(self.proc.pid)
            caps = {'browserName': 'MiniBrowser', 'pageLoadStrategy': 'none',
                    'webkitgtk:browserOptions': {'binary': binary, 'args': [
                        '--automation', '--autoplay-policy=allow', '--proxy=http://127.0.0.1:1',
                        '--ignore-host=127.0.0.1', '--enable-webaudio=true']}}
            r = self._request('POST', '/session', {'capabilities': {'alwaysMatch': caps}}, timeout=60)
            self.session = r['sessionId']
            self._request('POST', self._path('/window/rect'), WINDOW)
        except BaseException:
            self.close()
            raise

    def log_tail(self, n=600):
        return engine.file_tail(self.log_path, n)

    def _path(self, tail):
        return '/session/%s%s' % (self.session, tail)

    def _request(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json; charset=utf-8'})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as f:
                answer = json.loads(f.read() or b'{}')
        except urllib.error.HTTPError as e:
            try:
                answer = json.loads(e.read())
            except ValueError:
                raise ProtocolError('%s %s: HTTP %d' % (method, path, e.code))
        except (urllib.error.URLError, OSError) as e:  # a timeout among them
            raise ProtocolError('%s %s: %s' % (method, path, e))
        value = answer.get('value')
        if isinstance(value, dict) and 'error' in value:
            raise ProtocolError('%s %s: %s: %s' % (method, path.split('/')[-1], value['error'], value.get('message')))
        return value

    def call(self, method, tail, body=None, timeout=30):
        return self._request(method, self._path(tail), body, timeout)

    def pump(self, seconds):
        time.sleep(seconds)

    def new_page(self):
        # One window: the session's own.
        self.pages += 1
        if self.pages > 1:
            raise ProtocolError('WebKitWebDriver drives one window here')
        return Page(self)

    def close(self):
        if self.session:
            try:
                self._request('DELETE', self._path(''), timeout=10)
            except ProtocolError:
                pass
        engine.end_group(self.proc.pid)
        self.log.close()
        engine.remove_tree(self.home)


class Page:
    def __init__(self, browser):
        self.browser = browser
        self.kept = []  # faults of the documents before the present one
        self.requested = []
        self.timeout = None

    def add_init_script(self, source):
        """Classic WebDriver cannot: the caller injects it where it serves the page."""
        return False

    init_script_extra = FAULT_WATCH

    def _keep(self):
        try:
            got = self.evaluate('window.inviteTestFaults ? [inviteTestFaults, inviteTestRequests] : null')
        except ProtocolError:
            return
        if got:
            self.kept += got[0]
            self.requested += got[1]

    def evaluate(self, expression, await_promise=False, timeout=30):
        if self.timeout != timeout:
            self.browser.call('POST', '/timeouts', {'script': int(timeout * 1000)})
            self.timeout = timeout
        if await_promise:
            script = ('var done = arguments[arguments.length - 1];'
                      'Promise.resolve(%s).then(function(v) { done({ok: JSON.stringify(v === undefined ? null : v)}); },'
                      ' function(e) { done({error: String(e && e.stack || e)}); });' % expression)
            r = self.browser.call('POST', '/execute/async', {'script': script, 'args': []}, timeout=timeout + 5)
        else:
            script = ('try { var v = (%s); return {ok: JSON.stringify(v === undefined ? null : v)}; }'
                      ' catch (e) { return {error: String(e && e.stack || e)}; }' % expression)
            r = self.browser.call('POST', '/execute/sync', {'script': script, 'args': []}, timeout=timeout + 5)
        if not isinstance(r, dict) or 'error' in r:
            raise ProtocolError('%s: %s' % (expression[:80], r.get('error') if isinstance(r, dict) else r))
        return json.loads(r['ok']) if r.get('ok') is not None else None

    def wait_for(self, expression, seconds, what=None):
        deadline = time.monotonic() + seconds
        while True:
            try:
                value = self.evaluate(expression)
            except ProtocolError:
                # Between two documents, a script may find neither; the last
                # try says what is wrong.
                if time.monotonic() >= deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def navigate(self, url):
        self._keep()
        self.browser.call('POST', '/url', {'url': url}, timeout=60)

    def reload(self):
        self._keep()
        self.browser.call('POST', '/refresh', {}, timeout=60)

    def _actions(self, actions):
        self.browser.call('POST', '/actions', {'actions': actions})
        self.browser.call('DELETE', '/actions')

    def press(self, name):
        value = KEYS[name][3]
        self._actions([{'type': 'key', 'id': 'keyboard', 'actions': [{'type': 'keyDown', 'value': value},
                                                                     {'type': 'keyUp', 'value': value}]}])

    def click(self, x, y):
        self._actions([{'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
                        'actions': [{'type': 'pointerMove', 'x': int(x), 'y': int(y), 'origin': 'viewport'},
                                    {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])

    def screenshot(self):
        # The viewport's: its element screenshots come out wrong.
        return base64.b64decode(self.browser.call('GET', '/screenshot'))

    def faults(self, origin):
        found, urls = list(self.kept), list(self.requested)
        try:
            got = self.evaluate('window.inviteTestFaults ? [inviteTestFaults, inviteTestRequests] : null')
        except ProtocolError as e:
            got = None
            found.append('the page cannot be read: %s' % e)
        if got:
            found += got[0]
            urls += got[1]
        for url in urls:
            if not (url.startswith(origin + '/') or url.startswith('data:') or url.startswith('blob:')):
                found.append('a request off the site: ' + url)
        return found

    def requests(self):
        return None  # the site's log counts them

    def close(self):
        pass
