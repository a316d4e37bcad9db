"""What the browser tests need of every engine, and the processes around
them: a virtual X display, a PulseAudio null sink, each ended by its PID
however the run ends.

A page of any engine offers: evaluate(expression, await_promise, timeout),
wait_for(expression, seconds), navigate(url), reload(), press(key name),
click(x, y), screenshot() (the viewport as PNG), faults() and requests()
(what went wrong and how many requests, as far as the engine tells), close().
Its browser offers pump(seconds), new_page() and close()."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Unavailable(Exception):
    """An engine that cannot run here; the reason says why."""


class ProtocolError(RuntimeError):
    pass


# Keys the tests press, by their DOM key name: (code, key code, text, WebDriver key).
KEYS = {'Enter': ('Enter', 13, '\r', '\ue007'), 'Escape': ('Escape', 27, None, '\ue00c'),
        'ArrowDown': ('ArrowDown', 40, None, '\ue015')}

# --- ending what was started, on every way out -------------------------------

_started = {}  # pid -> what, for processes in groups of their own
_folders = set()  # scratch folders to remove on a signal
_lock = threading.Lock()
_handlers_installed = False


def _end_all(signum, frame):
    # No lock here: the signal may come while spawn holds it.
    for pid in list(_started):
        for s in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(pid, s)
            except ProcessLookupError:
                break
            if s == signal.SIGTERM:
                time.sleep(0.2)
    for path in list(_folders):
        shutil.rmtree(path, ignore_errors=True)
    # The usual exit status for a signal, after the cleanup above.
    os._exit(128 + signum)


def scratch_folder(prefix):
    """A temporary folder, removed by remove_tree or on a signal."""
    path = tempfile.mkdtemp(prefix=prefix)
    _folders.add(path)
    return path


def spawn(args, what, **options):
    """Starts a process in a group of its own, remembered until end_group."""
    global _handlers_installed
    with _lock:
        if not _handlers_installed and threading.current_thread() is threading.main_thread():
            for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                signal.signal(s, _end_all)
            _handlers_installed = True
        proc = subprocess.Popen(args, start_new_session=True, **options)
        _started[proc.pid] = what
    return proc


def end_group(pid, grace=5):
    """Ends the process and everything it started (its group): TERM, then KILL."""
    try:
        os.killpg(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            done = pid
        if done == pid:
            break
        time.sleep(0.05)
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    with _lock:
        _started.pop(pid, None)


def remove_tree(path, seconds=5):
    # Helpers killed a moment ago may still be writing into it.
    deadline = time.monotonic() + seconds
    while True:
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.exists(path) or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    _folders.discard(path)


def listening_port(pid, seconds=20):
    """The TCP port the process (or a child in its group) listens on; for
    programs that take port 0 and do not say which port they got."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        inodes = set()
        try:
            for fd in os.listdir('/proc/%d/fd' % pid):
                try:
                    link = os.readlink('/proc/%d/fd/%s' % (pid, fd))
                except OSError:
                    continue
                if link.startswith('socket:['):
                    inodes.add(link[8:-1])
        except FileNotFoundError:
            raise ProtocolError('the process ended before it listened')
        for table in ('/proc/net/tcp', '/proc/net/tcp6'):
            try:
                with open(table) as f:
                    next(f)
                    for line in f:
                        fields = line.split()
                        if fields[3] == '0A' and fields[9] in inodes:  # LISTEN
                            return int(fields[1].rsplit(':', 1)[1], 16)
            except FileNotFoundError:
                pass
        time.sleep(0.05)
    raise ProtocolError('no listening port in %d s' % seconds)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


# --- a virtual display and a sound server -----------------------------------

def file_tail(path, n):
    """The last N bytes of a log file as text; empty where there is none yet."""
    try:
        with open(path, 'rb') as f:
            return f.read()[-n:].decode('utf-8', 'replace')
    except OSError:
        return ''


class PollingPage:
    """wait_for over a page's evaluate and its browser's pump."""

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


class Xvfb:
    """An X server of its own; the display number it picked is self.display."""

    def __init__(self, size='1280x1024x24'):
        if not shutil.which('Xvfb'):
            raise Unavailable('no Xvfb (Debian: xvfb)')
        read, write = os.pipe()
        self.proc = spawn(['Xvfb', '-displayfd', str(write), '-screen', '0', size, '-nolisten', 'tcp'], 'Xvfb',
                          pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        os.close(write)
        try:
            with os.fdopen(read) as f:
                number = f.readline().strip()
            if not number:
                raise Unavailable('Xvfb did not start')
            self.display = ':' + number
        except BaseException:
            self.close()
            raise

    def close(self):
        end_group(self.proc.pid)


class NullSink:
    """A PulseAudio server of the run's own with one null sink: the sound of
    Firefox and WebKit goes somewhere on a machine without a sound card.
    self.env points a client at it."""

    def __init__(self):
        if not shutil.which('pulseaudio'):
            raise Unavailable('no pulseaudio')
        self.folder = scratch_folder('invite-pulse-')
        socket_path = os.path.join(self.folder, 'native')
        args = ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--log-target=stderr',
                '--use-pid-file=no', '--disable-shm=yes',
                '--load=module-null-sink sink_name=invite_null rate=44100',
                '--load=module-native-protocol-unix auth-anonymous=1 socket=' + socket_path,
                '--load=module-always-sink']
        if os.geteuid() == 0:
            # As root it wants a system instance unless told otherwise.
            args += ['--system=no', '--disallow-exit']
        env = dict(os.environ, XDG_RUNTIME_DIR=self.folder, PULSE_RUNTIME_PATH=self.folder, HOME=self.folder,
                   PULSE_STATE_PATH=self.folder)
        self.log = open(os.path.join(self.folder, 'pulseaudio.log'), 'wb')
        self.proc = spawn(args, 'pulseaudio', env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.env = {'PULSE_SERVER': 'unix:' + socket_path}
        deadline = time.monotonic() + 10
        while not os.path.exists(socket_path):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                tail = self.log_tail()
                self.close()
                raise Unavailable('pulseaudio did not start: ' + tail)
            time.sleep(0.05)

    def log_tail(self, n=400):
        return file_tail(os.path.join(self.folder, 'pulseaudio.log'), n).strip()

    def close(self):
        end_group(self.proc.pid)
        self.log.close()
        remove_tree(self.folder)


def note(text):
    print(text, file=sys.stderr, flush=True)
