"""Pictures and sound as the native tools write them, read without third-party
modules, and the comparison of the page's sound with the native one."""
import array
import itertools
import struct
import sys
import zlib

PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'
# The steering corrects one frame at a time; this many in a row, or within
# a needle's length, are still corrections.
CLOSE_CORRECTIONS = 3
SHORT_NEEDLE = 16  # frames: still one place in a half second of music, nearly always


class MediaError(ValueError):
    pass


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit, non-interlaced PNG: grey, RGB or
    indexed (its palette already holds the DAC's levels widened to 8 bits)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != PNG_SIGNATURE:
        raise MediaError('%s: not a PNG' % path)
    at, idat, palette, header = 8, [], None, None
    while at + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    if not header:
        raise MediaError('%s: no header' % path)
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1}.get(colour)
    if depth != 8 or interlace or channels is None or (colour == 3 and not palette):
        raise MediaError('%s: depth %d, colour type %d, interlace %d: not read here' % (path, depth, colour, interlace))
    raw = zlib.decompress(b''.join(idat))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise MediaError('%s: %d bytes of pixels, wanted %d' % (path, len(raw), height * (stride + 1)))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise MediaError('%s: row %d has filter %d' % (path, y, kind))
        rows.append(bytes(line))
        previous = line
    pixels = b''.join(rows)
    if colour == 3:
        pixels = b''.join(palette[i * 3:i * 3 + 3] for i in pixels)
    elif colour == 0:
        pixels = bytes(v for v in pixels for _ in range(3))
    return width, height, pixels


def read_wav(path):
    """(rate, channels, samples as signed 16-bit) of a PCM WAV; 8-bit samples
    are widened as the page widens them, (b - 128) * 256."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise MediaError('%s: not a WAV' % path)
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, length = struct.unpack('<4sI', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif kind == b'data':
            if not fmt or fmt[0] != 1 or fmt[5] not in (8, 16):
                raise MediaError('%s: not 8- or 16-bit PCM' % path)
            _, channels, rate, _, _, bits = fmt
            if bits == 16:
                samples = array.array('h', body[:len(body) // 2 * 2])
                if sys.byteorder != 'little':
                    samples.byteswap()
            else:
                samples = array.array('h', ((b - 128) * 256 for b in body))
            return rate, channels, samples
        at += 8 + length + (length & 1)
    raise MediaError('%s: no sound data' % path)


def first_sound(samples, channels, threshold):
    """The first frame with a sample above the threshold in magnitude, or None."""
    for i, v in enumerate(samples):
        if v > threshold or v < -threshold:
            return i // channels
    return None


class Comparison:
    """How a played stream maps onto the one it was made from: segments equal
    sample for sample, and what lies between them."""

    def __init__(self):
        self.web_first = self.native_first = None  # first sound, in frames
        self.start_native = None  # the native frame the played first sound equals
        self.segments = []  # (web frame, native frame, frames)
        self.events = []  # (kind, web frame, frames): skip, repeat, gap, drop
        self.faults = []  # (web frame, frames): played frames that are none of the native ones
        self.unmatched_at = None  # a web frame from which nothing matched again within reach
        self.native_ended_at = None  # the web frame where the native stream ran out

    @property
    def matched(self):
        return sum(s[2] for s in self.segments)

    def count(self, kind):
        return sum(1 for e in self.events if e[0] == kind)

    def frames(self, kind):
        return sum(e[2] for e in self.events if e[0] == kind)


def _equal_run(web, native, w, n, channels, limit):
    """Frames equal from web frame w and native frame n, up to limit."""
    a, b = w * channels, n * channels
    block = 4096 * channels
    done = 0
    total = limit * channels
    while done < total:
        size = min(block, total - done)
        if web[a + done:a + done + size] == native[b + done:b + done + size]:
            done += size
            continue
        for k in range(size):
            if web[a + done + k] != native[b + done + k]:
                return (done + k) // channels
        done += size
    return limit


def _find_near(native_bytes, needle, channels, around, low, high):
    """The native frame in [low, high) where needle starts, nearest to around."""
    frame = 2 * channels
    best = None
    at = native_bytes.find(needle, low * frame, high * frame + len(needle))
    while at >= 0:
        if at % frame == 0:
            p = at // frame
            if best is None or abs(p - around) < abs(best - around):
                best = p
            if p > around:
                break  # later ones are further away
        at = native_bytes.find(needle, at + 1, high * frame + len(needle))
    return best


def _resync(web, native, native_bytes, channels, w, around, low, high, floor, needle_frames, reach_frames):
    """After played frames that match nothing: the first web frame from w on
    that goes on equal to the native stream in [low, high), nearest to around
    plus the frames passed, and that native frame, never before floor (what
    was played already); (None, None) within no reach."""
    web_frames = len(web) // channels
    tries = itertools.chain(range(w, w + needle_frames), range(w + needle_frames, w + reach_frames, needle_frames))
    for r in tries:
        if r + needle_frames > web_frames:
            break
        needle = web[r * channels:(r + needle_frames) * channels].tobytes()
        p = _find_near(native_bytes, needle, channels, around + (r - w), low, high + (r - w))
        if p is not None:
            # Back to where they really part.
            while r > w and p > floor and web[(r - 1) * channels:r * channels] == native[(p - 1) * channels:p * channels]:
                r -= 1
                p -= 1
            return r, p
    return None, None


def _explain(c, w, zeros, passed, underrun):
    """Names what lies at web frame w: zeros frames of silence, then the
    native stream going on passed frames later (or earlier). The silence is
    an underrun's only where one can end (underrun) and where the steering
    alone does not explain it; else it is the music's own. False when it is
    none of what the page does."""
    step = passed - zeros
    if not zeros or not underrun or abs(step) <= CLOSE_CORRECTIONS:
        # Frames skipped or played twice (a zero among them too), or lost.
        if 0 < abs(step) <= CLOSE_CORRECTIONS:
            c.events.append(('skip' if step > 0 else 'repeat', w, abs(step)))
        elif step > CLOSE_CORRECTIONS:
            c.events.append(('drop', w, step))
        else:
            return False
        return True
    if passed < -CLOSE_CORRECTIONS:
        return False  # older frames again after the silence
    c.events.append(('gap', w, zeros))
    if passed > CLOSE_CORRECTIONS:
        c.events.append(('drop', w, passed))
    elif passed:
        c.events.append(('skip' if passed > 0 else 'repeat', w, abs(passed)))
    return True


def compare_streams(web, native, channels, threshold=16, needle_frames=64, reach_frames=22050, quantum=None):
    """Aligns web (what the page played) on native (what the program made) at
    their first sounds, then walks them: where they part, it finds where the
    web stream goes on in the native one (nearest to where it was), within
    reach_frames, and names the step: a frame skipped or repeated (the
    steering), silence put in (an underrun), frames lost (a drop), or silence
    and then frames lost (an underrun the ring then caught up on). Played
    frames that are none of these are faults; the walk goes on after them.
    With quantum, the player starts again only at a multiple of it (its
    render quantum, counted from the copy's start): silence that ends
    elsewhere is not an underrun."""
    c = Comparison()
    web_frames, native_frames = len(web) // channels, len(native) // channels
    c.web_first = first_sound(web, channels, threshold)
    c.native_first = first_sound(native, channels, threshold)
    if c.web_first is None or c.native_first is None:
        return c
    native_bytes = native.tobytes()
    w, n = c.web_first, c.native_first
    if _equal_run(web, native, w, n, channels, min(web_frames - w, native_frames - n, 16)) < 16:
        # Not the same first sound: where the played one is in the native stream.
        r, n = _resync(web, native, native_bytes, channels, w, c.native_first, 0, native_frames, 0,
                       needle_frames, 2 * reach_frames)
        if r is None:
            c.unmatched_at = w
            return c
        if r > w:
            c.faults.append((w, r - w))
        w = r
    c.start_native = n if not c.faults else None
    while w < web_frames:
        if n >= native_frames:
            c.native_ended_at = w
            break
        run = _equal_run(web, native, w, n, channels, min(web_frames - w, native_frames - n))
        if run:
            c.segments.append((w, n, run))
            w += run
            n += run
            continue
        # Parted here: silence the page put in (an underrun), then where it
        # goes on; a shorter needle where a correction falls inside the long one.
        zeros = 0
        while w + zeros < web_frames and not any(web[(w + zeros) * channels:(w + zeros + 1) * channels]):
            zeros += 1
        resume = w + zeros
        if resume >= web_frames:
            break  # silence to the end: nothing left to compare
        p = None
        # Shorter needles where a correction falls soon after the step.
        for length in (needle_frames, SHORT_NEEDLE, SHORT_NEEDLE // 2):
            length = min(length, web_frames - resume)
            needle = web[resume * channels:(resume + length) * channels].tobytes()
            p = _find_near(native_bytes, needle, channels, n, max(0, n - CLOSE_CORRECTIONS - 1),
                           min(native_frames, n + reach_frames))
            if p is not None:
                break
        if p is None and zeros:
            # A correction closer after the silence than the shortest needle:
            # the nearby native frame the played ones go on from longest.
            runs = [(_equal_run(web, native, resume, n + k, channels,
                                min(SHORT_NEEDLE, web_frames - resume, native_frames - n - k)), -abs(k), n + k)
                    for k in range(-CLOSE_CORRECTIONS, CLOSE_CORRECTIONS + 1) if 0 <= n + k < native_frames]
            run, _, near = max(runs) if runs else (0, 0, None)
            p = near if run >= 2 else None
        if p is not None and _explain(c, w, zeros, p - n, not quantum or resume % quantum == 0):
            w, n = resume, p
            continue
        # Corrections closer together than the needle (or inside a stretch
        # of one value): the nearby step whose frames go on equal longest.
        runs = [(_equal_run(web, native, w, n + k, channels, min(needle_frames, web_frames - w, native_frames - n - k)),
                 -abs(k), k) for k in range(-CLOSE_CORRECTIONS, CLOSE_CORRECTIONS + 1) if k and 0 <= n + k < native_frames]
        run, _, k = max(runs) if runs else (0, 0, 0)
        if run:
            c.events.append(('skip' if k > 0 else 'repeat', w, abs(k)))
            n += k
            continue
        r, p = _resync(web, native, native_bytes, channels, w + 1, n + 1, max(0, n - 4),
                       min(native_frames, n + reach_frames), n, needle_frames, reach_frames)
        if r is None:
            c.unmatched_at = w
            break
        if not _step_then_correction(c, web, native, channels, w, n, r, p):
            c.faults.append((w, r - w))
        w, n = r, p
    return c


def _step_then_correction(c, web, native, channels, w, n, r, p):
    """The few frames from w to r, where the stream goes on at native p: a
    drop (or a skip or repeat) and, closer after it than any needle, the
    steering's correction. True when they are, with both told."""
    length = r - w
    if length > SHORT_NEEDLE:
        return False
    for k in sorted((k for k in range(-CLOSE_CORRECTIONS, CLOSE_CORRECTIONS + 1) if k), key=abs):
        q = p - k - length
        if q < 0 or web[w * channels:r * channels] != native[q * channels:(q + length) * channels]:
            continue
        if _explain(c, w, 0, q - n, True):
            c.events.append(('skip' if k > 0 else 'repeat', r, abs(k)))
            return True
    return False
