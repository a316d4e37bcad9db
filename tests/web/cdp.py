"""A headless chromium driven over the DevTools protocol: one browser-level
socket, pages attached to it as flat sessions, events kept per session.
Needs only Debian's python3-websocket."""
import json
import os
import subprocess
import time

import websocket

import engine
from engine import KEYS


ProtocolError = engine.ProtocolError


class Browser:
    name = 'chromium'

    def __init__(self, executable='chromium', extra_args=()):
        self.profile = engine.scratch_folder('invite-chromium-')
        args = [executable, '--headless', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--no-first-run', '--disable-sync',
                '--no-default-browser-check',
                '--autoplay-policy=no-user-gesture-required',
                '--user-data-dir=' + self.profile, '--remote-debugging-port=0',
                '--window-size=1000,900']
        if os.geteuid() == 0:
            args.append('--no-sandbox')  # chromium refuses to run as root otherwise
        args += list(extra_args)
        args.append('about:blank')
        self.log = open(os.path.join(self.profile, 'chromium.log'), 'wb')
        # A group of its own, so that its helpers go with it at the end.
        self.proc = engine.spawn(args, 'chromium', stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.ws = None
        try:
            self.ws = websocket.create_connection(self._endpoint(), timeout=30, suppress_origin=True)
        except BaseException:
            self.close()
            raise
        self.next_id = 0
        self.events = {}  # session id -> list of events

    def _endpoint(self):
        # Port 0 lets chromium pick a free port; it writes it into the profile.
        marker = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise ProtocolError('chromium ended at start with status %d: %s'
                                    % (self.proc.returncode, self.log_tail()))
            try:
                with open(marker) as f:
                    lines = f.read().split('\n')
                if len(lines) >= 2 and lines[1]:
                    return 'ws://127.0.0.1:%s%s' % (lines[0], lines[1])
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise ProtocolError('chromium did not open its DevTools port in 20 s')

    def log_tail(self, n=600):
        return engine.file_tail(os.path.join(self.profile, 'chromium.log'), n)

    def _receive(self, timeout):
        self.ws.settimeout(timeout)
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None
        if 'method' in message:
            self.events.setdefault(message.get('sessionId'), []).append(message)
        return message

    def call(self, method, session=None, timeout=30, **params):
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
                raise ProtocolError('%s: no answer in %d s' % (method, timeout))
            message = self._receive(left)
            if message and message.get('id') == mine:
                if 'error' in message:
                    raise ProtocolError('%s: %s' % (method, message['error'].get('message')))
                return message.get('result', {})

    def pump(self, seconds):
        """Takes in events for this long."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self._receive(min(left, 0.05))

    def new_page(self, watched=True, **options):
        """A new tab; watched, its console, log and network come in as events."""
        target = self.call('Target.createTarget', url='about:blank', **options)['targetId']
        session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        page = Page(self, target, session)
        if watched:
            for domain in ('Runtime', 'Page', 'Log', 'Network'):
                page.call(domain + '.enable')
        return page

    def close(self):
        if self.ws:
            try:
                self.ws.close()
            except Exception:
                pass
        # Its renderers and helpers are in its group and go with it.
        engine.end_group(self.proc.pid)
        self.log.close()
        engine.remove_tree(self.profile)


class Page(engine.PollingPage):
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def call(self, method, timeout=30, **params):
        return self.browser.call(method, session=self.session, timeout=timeout, **params)

    @property
    def events(self):
        return self.browser.events.setdefault(self.session, [])

    def evaluate(self, expression, await_promise=False, timeout=30):
        r = self.call('Runtime.evaluate', timeout=timeout, expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if 'exceptionDetails' in r:
            d = r['exceptionDetails']
            text = d.get('exception', {}).get('description') or d.get('text')
            raise ProtocolError('%s: %s' % (expression[:80], text))
        return r['result'].get('value')

    # --- what every engine's page offers (engine.py) ---

    def add_init_script(self, source):
        self.call('Page.addScriptToEvaluateOnNewDocument', source=source)
        return True

    def navigate(self, url):
        self.call('Page.navigate', url=url)

    def reload(self):
        self.call('Page.reload')

    def press(self, name):
        code, key_code, text, _ = KEYS[name]
        self.key(name, code, key_code, text)

    def click(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def screenshot(self):
        import base64
        return base64.b64decode(self.call('Page.captureScreenshot', format='png')['data'])

    def faults(self, origin):
        """What the page logged or fetched that went wrong, from the events so far."""
        found = []
        for e in self.events:
            m, p = e['method'], e.get('params', {})
            if m == 'Runtime.exceptionThrown':
                d = p.get('exceptionDetails', {})
                found.append('exception: ' + (d.get('exception', {}).get('description') or d.get('text', '')))
            elif m == 'Runtime.consoleAPICalled' and p.get('type') in ('error', 'assert'):
                found.append('console.%s: %s' % (p['type'], ' '.join(
                    str(a.get('value', a.get('description', ''))) for a in p.get('args', []))))
            elif m == 'Log.entryAdded' and p.get('entry', {}).get('level') == 'error':
                found.append('log: %s %s' % (p['entry'].get('text', ''), p['entry'].get('url', '')))
            elif m == 'Network.loadingFailed':
                found.append('request failed: %s (%s)' % (self._request_url(p.get('requestId')), p.get('errorText')))
            elif m == 'Network.responseReceived' and p['response'].get('status', 0) >= 400:
                found.append('HTTP %d for %s' % (p['response']['status'], p['response']['url']))
            elif m == 'Network.requestWillBeSent':
                url = p['request']['url']
                if not (url.startswith(origin + '/') or url.startswith('data:')):
                    found.append('a request off the site: ' + url)
        return found

    def _request_url(self, request_id):
        for e in self.events:
            if e['method'] == 'Network.requestWillBeSent' and e['params'].get('requestId') == request_id:
                return e['params']['request']['url']
        return request_id

    def requests(self):
        return sum(1 for e in self.events if e['method'] == 'Network.requestWillBeSent')

    def key(self, key, code, key_code, text=None):
        down = {'type': 'keyDown', 'key': key, 'code': code, 'windowsVirtualKeyCode': key_code}
        if text:
            down['text'] = text
        self.call('Input.dispatchKeyEvent', **down)
        self.call('Input.dispatchKeyEvent', type='keyUp', key=key, code=code, windowsVirtualKeyCode=key_code)

    def close(self):
        try:
            self.browser.call('Target.closeTarget', targetId=self.target)
        except ProtocolError:
            pass
