"""Debian's firefox-esr, headless, over the WebDriver BiDi protocol it has
built in (no geckodriver): one websocket at /session, events kept per
browsing context. A fresh profile per browser whose prefs keep it off the
network but for 127.0.0.1."""
import json
import os
import re
import subprocess
import time

import websocket

import engine
from engine import KEYS, ProtocolError

# Nothing of its own goes out: no updates, telemetry, safe browsing, captive
# portal or experiments; any host but 127.0.0.1 goes to a proxy that is not
# there. Sound plays without a gesture, as chromium's flag lets it.
PREFS = {
    'app.update.enabled': False, 'app.update.auto': False, 'app.update.disabledForTesting': True,
    'app.normandy.enabled': False, 'app.normandy.api_url': '',
    'app.shield.optoutstudies.enabled': False,
    'browser.aboutwelcome.enabled': False, 'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0, 'browser.newtabpage.enabled': False,
    'browser.newtabpage.activity-stream.feeds.system.topstories': False,
    'browser.newtabpage.activity-stream.feeds.section.topstories': False,
    'browser.newtabpage.activity-stream.feeds.snippets': False,
    'browser.safebrowsing.malware.enabled': False, 'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False, 'browser.safebrowsing.downloads.remote.enabled': False,
    'browser.safebrowsing.blockedURIs.enabled': False, 'browser.safebrowsing.provider.mozilla.updateURL': '',
    'browser.safebrowsing.provider.google4.updateURL': '', 'browser.safebrowsing.provider.google.updateURL': '',
    'browser.search.update': False, 'browser.search.geoip.url': '', 'browser.region.network.url': '',
    'browser.ping-centre.telemetry': False, 'browser.shell.checkDefaultBrowser': False,
    'browser.tabs.warnOnClose': False, 'browser.sessionstore.resume_from_crash': False,
    'browser.contentblocking.report.monitor.enabled': False,
    'datareporting.healthreport.uploadEnabled': False, 'datareporting.policy.dataSubmissionEnabled': False,
    'toolkit.telemetry.enabled': False, 'toolkit.telemetry.unified': False, 'toolkit.telemetry.archive.enabled': False,
    'toolkit.telemetry.server': 'http://127.0.0.1:1', 'toolkit.telemetry.reportingpolicy.firstRun': False,
    'network.captive-portal-service.enabled': False, 'network.connectivity-service.enabled': False,
    'captivedetect.canonicalURL': '', 'network.dns.disablePrefetch': True, 'network.prefetch-next': False,
    'network.http.speculative-parallel-limit': 0, 'network.trr.mode': 5,
    'services.settings.server': 'http://127.0.0.1:1/', 'services.sync.enabled': False,
    'extensions.update.enabled': False, 'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False, 'extensions.systemAddon.update.enabled': False,
    'messaging-system.rsexperimentloader.enabled': False, 'nimbus.telemetry.enabled': False,
    'geo.provider.network.url': '', 'media.gmp-manager.url': '', 'media.gmp-gmpopenh264.enabled': False,
    'identity.fxaccounts.enabled': False, 'signon.rememberSignons': False,
    'network.proxy.type': 1, 'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': 1,
    'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': 1, 'network.proxy.share_proxy_settings': True,
    'network.proxy.no_proxies_on': '127.0.0.1', 'network.proxy.allow_hijacking_localhost': False,
    'remote.active-protocols': 1,
    'media.autoplay.default': 0, 'media.autoplay.block-webaudio': False,
    'media.autoplay.blocking_policy': 0,
    'dom.disable_beforeunload': True, 'dom.min_background_timeout_value': 4,
}


class Browser:
    name = 'firefox'

    def __init__(self, executable='firefox-esr', env=None):
        self.profile = engine.scratch_folder('invite-firefox-')
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for key, value in PREFS.items():
                f.write('user_pref(%s, %s);\n' % (json.dumps(key), json.dumps(value)))
        self.log_path = os.path.join(self.profile, 'firefox.log')
        self.log = open(self.log_path, 'wb')
        run_env = dict(os.environ, **(env or {}))
        run_env.update({'MOZ_CRASHREPORTER_DISABLE': '1', 'MOZ_HEADLESS_WIDTH': '1000', 'MOZ_HEADLESS_HEIGHT': '900'})
        run_env['HOME'] = self.profile  # nothing of the user's is read or written
        self.proc = engine.spawn([executable, '--headless', '--no-remote', '--profile', self.profile,
                                  '--remote-debugging-port=0', 'about:blank'], 'firefox', env=run_env,
                                 stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.ws = None
        self.next_id = 0
        self.events = {}  # browsing context -> list of events
        try:
            self.ws = websocket.create_connection(self._endpoint() + '/session', timeout=30, suppress_origin=True)
            self.call('session.new', capabilities={'alwaysMatch': {'acceptInsecureCerts': False}})
            self.call('session.subscribe', events=['log.entryAdded', 'network.beforeRequestSent',
                                                   'network.responseCompleted', 'network.fetchError'])
        except BaseException:
            self.close()
            raise

    def _endpoint(self):
        # Port 0: it takes a free one and says which on its output.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise ProtocolError('firefox ended at start with status %d: %s' % (self.proc.returncode,
                                                                                  self.log_tail()))
            with open(self.log_path, 'rb') as f:
                found = re.search(rb'WebDriver BiDi listening on (ws://127\.0\.0\.1:\d+)', f.read())
            if found:
                return found.group(1).decode()
            time.sleep(0.05)
        raise ProtocolError('firefox did not open its WebDriver BiDi port in 30 s')

    def log_tail(self, n=600):
        return engine.file_tail(self.log_path, n)

    def _receive(self, timeout):
        self.ws.settimeout(timeout)
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None
        if message.get('type') == 'event':
            p = message.get('params', {})
            context = p.get('context') or p.get('source', {}).get('context')
            self.events.setdefault(context, []).append(message)
        return message

    def call(self, method, timeout=30, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({'id': mine, 'method': method, 'params': params}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError('%s: no answer in %d s' % (method, timeout))
            message = self._receive(left)
            if message and message.get('id') == mine:
                if message.get('type') == 'error':
                    raise ProtocolError('%s: %s: %s' % (method, message.get('error'), message.get('message')))
                return message.get('result', {})

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self._receive(min(left, 0.05))

    def new_page(self, fresh=False):
        """A new tab in front; fresh, with storage of its own (a user context)."""
        options = {}
        if fresh:
            options['userContext'] = self.call('browser.createUserContext')['userContext']
        context = self.call('browsingContext.create', type='tab', **options)['context']
        page = Page(self, context)
        page.user_context = options.get('userContext')
        return page

    def close(self):
        if self.ws:
            try:
                self.call('session.end', timeout=5)
            except Exception:
                pass
            try:
                self.ws.close()
            except Exception:
                pass
        engine.end_group(self.proc.pid)
        self.log.close()
        engine.remove_tree(self.profile)


class Page(engine.PollingPage):
    def __init__(self, browser, context):
        self.browser = browser
        self.context = context
        self.user_context = None
        self.preloads = []

    @property
    def events(self):
        return self.browser.events.setdefault(self.context, [])

    def add_init_script(self, source):
        """Runs source before the page's own scripts on every load."""
        r = self.browser.call('script.addPreloadScript', functionDeclaration='function() {\n%s\n}' % source,
                              contexts=[self.context])
        self.preloads.append(r['script'])
        return True

    def evaluate(self, expression, await_promise=False, timeout=30):
        # Values come back through JSON, as chromium's returnByValue gives them.
        wrapped = ('Promise.resolve(%s).then(function(v) { return v === undefined ? "null" : JSON.stringify(v); })'
                   % expression if await_promise else
                   '(function(v) { return v === undefined ? "null" : JSON.stringify(v); })(%s)' % expression)
        r = self.browser.call('script.evaluate', timeout=timeout + 5, expression=wrapped,
                              target={'context': self.context}, awaitPromise=True, resultOwnership='none',
                              userActivation=False)
        if r.get('type') == 'exception':
            raise ProtocolError('%s: %s' % (expression[:80], r['exceptionDetails'].get('text')))
        value = r['result'].get('value')
        return json.loads(value) if isinstance(value, str) else None

    def navigate(self, url):
        self.browser.call('browsingContext.navigate', timeout=60, context=self.context, url=url, wait='none')

    def reload(self):
        self.browser.call('browsingContext.reload', timeout=60, context=self.context, wait='none')

    def press(self, name):
        value = KEYS[name][3]
        self.browser.call('input.performActions', context=self.context, actions=[
            {'type': 'key', 'id': 'keyboard', 'actions': [{'type': 'keyDown', 'value': value},
                                                          {'type': 'keyUp', 'value': value}]}])

    def click(self, x, y):
        self.browser.call('input.performActions', context=self.context, actions=[
            {'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
             'actions': [{'type': 'pointerMove', 'x': int(x), 'y': int(y), 'origin': 'viewport'},
                         {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])

    def screenshot(self):
        import base64
        r = self.browser.call('browsingContext.captureScreenshot', context=self.context, origin='viewport')
        return base64.b64decode(r['data'])

    def faults(self, origin):
        found, urls = [], {}
        for e in self.events:
            m, p = e['method'], e.get('params', {})
            if m == 'log.entryAdded' and p.get('level') == 'error':
                found.append('%s: %s' % ('exception' if p.get('type') == 'javascript' else 'console.error',
                                         p.get('text', '')))
            elif m == 'network.beforeRequestSent':
                url = p['request']['url']
                urls[p['request']['request']] = url
                if p.get('redirectCount', 0) == 0 and not (url.startswith(origin + '/') or url.startswith('data:')
                                                            or url.startswith('blob:')):
                    found.append('a request off the site: ' + url)
            elif m == 'network.fetchError':
                found.append('request failed: %s (%s)' % (p['request']['url'], p.get('errorText')))
            elif m == 'network.responseCompleted' and p.get('response', {}).get('status', 0) >= 400:
                found.append('HTTP %d for %s' % (p['response']['status'], p['response']['url']))
        return found

    def requests(self):
        return sum(1 for e in self.events if e['method'] == 'network.beforeRequestSent')

    def logged(self, words=()):
        """Errors logged, and console lines holding any of words."""
        found = []
        for e in self.events:
            p = e.get('params', {})
            if e['method'] == 'log.entryAdded':
                text = p.get('text') or ''
                if p.get('level') == 'error' or any(w in text for w in words):
                    found.append('%s: %s' % ('exception' if p.get('type') == 'javascript' else 'console.' +
                                             p.get('method', p.get('level', '')), text))
        return found

    def close(self):
        try:
            self.browser.call('browsingContext.close', context=self.context, timeout=10)
        except ProtocolError:
            pass
        if self.user_context:
            try:
                self.browser.call('browser.removeUserContext', userContext=self.user_context, timeout=10)
            except ProtocolError:
                pass
