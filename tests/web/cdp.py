"""A headless chromium driven over the DevTools protocol: one browser-level
socket, pages attached to it as flat sessions, events kept per session.
Needs only Debian's python3-websocket."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import websocket


class ProtocolError(RuntimeError):
    pass


class Browser:
    def __init__(self, executable='chromium', extra_args=()):
        self.profile = tempfile.mkdtemp(prefix='invite-chromium-')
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
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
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
        try:
            with open(os.path.join(self.profile, 'chromium.log'), 'rb') as f:
                return f.read()[-n:].decode('utf-8', 'replace')
        except OSError:
            return ''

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

    def new_page(self, **options):
        target = self.call('Target.createTarget', url='about:blank', **options)['targetId']
        session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        return Page(self, target, session)

    def close(self):
        if self.ws:
            try:
                self.ws.close()
            except Exception:
                pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # Its renderers and helpers may outlive it for a moment and write
        # into the profile; they are in its group.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        deadline = time.monotonic() + 5
        while True:
            shutil.rmtree(self.profile, ignore_errors=True)
            if not os.path.exists(self.profile) or time.monotonic() > deadline:
                break
            time.sleep(0.1)


class Page:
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

    def wait_for(self, expression, seconds, what=None):
        """Polls a page expression until it is truthy; its value, or None when the time ran out."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() >= deadline:
                return None
            self.browser.pump(0.05)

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
