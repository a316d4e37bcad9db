"""The readers and the sound comparison the browser test relies on, on small
made-up streams and pictures: run with /usr/bin/python3 tests/web/media_test.py"""
import array
import os
import random
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import media  # noqa: E402


def music(frames, channels=1, seed=7):
    """Something like music: never silent, never repeating."""
    rnd = random.Random(seed)
    return array.array('h', (rnd.randint(-20000, 20000) | 1 for _ in range(frames * channels)))


def frames_of(samples, channels):
    return [samples[i:i + channels] for i in range(0, len(samples), channels)]


def joined(frames):
    out = array.array('h')
    for f in frames:
        out.extend(f)
    return out


class CompareStreams(unittest.TestCase):
    def played(self, native, channels, edit):
        """The native stream as a page might play it: edit(list of frames) in place."""
        f = frames_of(native, channels)
        edit(f)
        return joined(f)

    def test_steps_between_equal_segments(self):
        # (what, channels, edit of the played frames, steps expected, faults expected)
        lead, zero = 300, array.array('h', [0])
        cases = [
            ('equal', 1, lambda f: None, [], []),
            ('longer leading silence', 1, lambda f: f.__setitem__(slice(0, 0), [zero] * 500), [], []),
            ('a frame skipped', 1, lambda f: f.__delitem__(lead + 1000), [('skip', lead + 1000, 1)], []),
            ('a frame repeated', 1, lambda f: f.insert(lead + 1000, f[lead + 999]), [('repeat', lead + 1000, 1)], []),
            ('an underrun', 1, lambda f: f.__setitem__(slice(lead + 2000, lead + 2000), [zero] * 128),
             [('gap', lead + 2000, 128)], []),
            ('an underrun, frames lost with it, a skip soon after', 1,
             lambda f: (f.__setitem__(slice(lead + 2000, lead + 2500), [zero] * 300), f.__delitem__(lead + 2320)),
             [('gap', lead + 2000, 300), ('drop', lead + 2000, 500), ('skip', lead + 2320, 1)], []),
            ('an underrun, frames lost with it, a skip ten frames after', 1,
             lambda f: (f.__setitem__(slice(lead + 2000, lead + 2500), [zero] * 300), f.__delitem__(lead + 2310)),
             [('gap', lead + 2000, 300), ('drop', lead + 2000, 500), ('skip', lead + 2310, 1)], []),
            ('an underrun, a skip five frames after it', 1,
             lambda f: (f.__setitem__(slice(lead + 2048, lead + 2048), [zero] * 128), f.__delitem__(lead + 2181)),
             [('gap', lead + 2048, 128), ('skip', lead + 2181, 1)], []),
            ('frames dropped', 1, lambda f: f.__delitem__(slice(lead + 3000, lead + 4500)),
             [('drop', lead + 3000, 1500)], []),
            ('frames dropped, a skip one frame after', 1,
             lambda f: (f.__delitem__(slice(lead + 3000, lead + 4500)), f.__delitem__(lead + 3001)),
             [('drop', lead + 3000, 1500), ('skip', lead + 3001, 1)], []),
            ('frames dropped, a repeat ten frames after', 1,
             lambda f: (f.__delitem__(slice(lead + 3000, lead + 4500)), f.insert(lead + 3010, f[lead + 3009])),
             [('drop', lead + 3000, 1500), ('repeat', lead + 3010, 1)], []),
            ('a skip and a repeat in stereo', 2,
             lambda f: (f.__delitem__(lead + 700), f.insert(lead + 4000, f[lead + 3999])),
             [('skip', lead + 700, 1), ('repeat', lead + 4000, 1)], []),
            ('a skip and a repeat two frames apart', 1,
             lambda f: (f.__delitem__(lead + 1000), f.insert(lead + 1002, f[lead + 1001])),
             [('skip', lead + 1000, 1), ('repeat', lead + 1002, 1)], []),
            ('one frame wrong', 1, lambda f: f.__setitem__(lead + 5000, array.array('h', [12345])), [],
             [(lead + 5000, 1)]),
            ('noise put in', 1, lambda f: f.__setitem__(slice(lead + 5000, lead + 5000), frames_of(music(50, seed=9), 1)),
             [], [(lead + 5000, 50)]),
            ('sound muted for a while', 1, lambda f: f.__setitem__(slice(lead + 6000, lead + 6200), [zero] * 200), [],
             [(lead + 6000, 200)]),
            ('silence, then older frames again', 1,
             lambda f: f.__setitem__(slice(lead + 6000, lead + 6000), [zero] * 100 + f[lead + 5800:lead + 6000]), [],
             [(lead + 6000, 300)]),
        ]
        for what, channels, edit, steps, faults in cases:
            with self.subTest(what):
                native = array.array('h', [0] * (lead * channels)) + music(20000, channels)
                web = self.played(native, channels, edit)
                c = media.compare_streams(web, native, channels)
                self.assertEqual(c.start_native, c.native_first)
                self.assertIsNone(c.unmatched_at)
                offset = c.web_first - c.native_first
                self.assertEqual([(k, w - offset, n) for k, w, n in c.events], steps)
                self.assertEqual([(w - offset, n) for w, n in c.faults], faults)
                self.assertGreater(c.matched, 20000 - 1600)

    def test_repeats_in_a_quiet_stretch(self):
        # A silence that ends on a held level: a repeat of the last zero and
        # one inside the level cannot be told apart from two in a row.
        native = array.array('h', [0] * 300) + music(3000) + array.array('h', [0] * 20 + [-28] * 20) + music(3000, seed=8)
        f = frames_of(native, 1)
        f.insert(300 + 3019, f[300 + 3019])
        f.insert(300 + 3031, f[300 + 3031])
        c = media.compare_streams(joined(f), native, 1)
        self.assertEqual((c.faults, c.unmatched_at), ([], None))
        self.assertEqual({e[0] for e in c.events}, {'repeat'})
        self.assertEqual(c.frames('repeat'), 2)
        self.assertGreater(c.matched, 6000)

    def test_silence_that_ends_off_the_quantum_is_the_musics(self):
        # Frames lost just before the music's own silence look like an
        # underrun the ring caught up on; the player resumes only on its
        # quantum, so it is a loss alone when the silence ends elsewhere.
        native = array.array('h', [0] * 256) + music(700) + array.array('h', [0] * 10) + music(3000, seed=8)
        f = frames_of(native, 1)
        del f[256 + 100:256 + 700]
        for quantum, events in [(None, [('gap', 356, 10), ('drop', 356, 610)]), (128, [('drop', 356, 600)])]:
            with self.subTest(quantum=quantum):
                c = media.compare_streams(joined(f), native, 1, quantum=quantum)
                self.assertEqual((c.faults, c.events), ([], events))

    def test_a_lost_start_is_found_and_told(self):
        native = array.array('h', [0] * 300) + music(20000)
        web = array.array('h', [0] * 100) + native[300 + 4000:]
        c = media.compare_streams(web, native, 1)
        self.assertEqual((c.web_first, c.native_first, c.start_native), (100, 300, 4300))
        self.assertIsNone(c.unmatched_at)
        self.assertEqual(c.events, [])

    def test_sound_that_is_not_the_native_one(self):
        native = array.array('h', [0] * 300) + music(20000)
        c = media.compare_streams(music(5000, seed=3), native, 1)
        self.assertIsNone(c.start_native)
        self.assertEqual(c.unmatched_at, 0)
        self.assertEqual(c.segments, [])
        self.assertEqual(media.compare_streams(array.array('h', [0] * 1000), native, 1).web_first, None)

    def test_a_wrong_start_then_the_music(self):
        native = array.array('h', [0] * 300) + music(20000)
        web = array.array('h', [0] * 100) + music(30, seed=4) + native[300 + 30:]
        c = media.compare_streams(web, native, 1)
        self.assertIsNone(c.start_native)
        self.assertEqual(c.faults, [(100, 30)])
        self.assertEqual(c.segments[0][:2], (130, 330))


def png_chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


def filtered(rows, channels, kinds):
    """Rows filtered as an encoder does, one filter type per row."""
    out, previous = b'', bytes(len(rows[0]))
    for row, kind in zip(rows, kinds):
        line = bytearray()
        for i, v in enumerate(row):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predictor = [0, a, b, (a + b) >> 1, a if pa <= pb and pa <= pc else b if pb <= pc else c][kind]
            line.append((v - predictor) & 255)
        out += bytes([kind]) + bytes(line)
        previous = row
    return out


class ReadPng(unittest.TestCase):
    def write(self, folder, width, height, colour, rows, kinds, palette=None):
        channels = 3 if colour == 2 else 1
        data = media.PNG_SIGNATURE + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour, 0, 0, 0))
        if palette:
            data += png_chunk(b'PLTE', palette)
        data += png_chunk(b'IDAT', zlib.compress(filtered(rows, channels, kinds))) + png_chunk(b'IEND', b'')
        path = os.path.join(folder, 'p.png')
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def test_every_filter_and_colour_type(self):
        rnd = random.Random(5)
        width, height = 7, 10
        kinds = [0, 1, 2, 3, 4, 4, 3, 2, 1, 0]
        with tempfile.TemporaryDirectory() as folder:
            rgb_rows = [bytes(rnd.randrange(256) for _ in range(width * 3)) for _ in range(height)]
            self.assertEqual(media.read_png(self.write(folder, width, height, 2, rgb_rows, kinds)),
                             (width, height, b''.join(rgb_rows)))
            palette = bytes(rnd.randrange(256) for _ in range(768))
            index_rows = [bytes(rnd.randrange(256) for _ in range(width)) for _ in range(height)]
            want = b''.join(palette[i * 3:i * 3 + 3] for row in index_rows for i in row)
            self.assertEqual(media.read_png(self.write(folder, width, height, 3, index_rows, kinds, palette))[2], want)

    def test_what_it_cannot_read_is_said(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'x.png')
            with open(path, 'wb') as f:
                f.write(b'GIF89a')
            with self.assertRaisesRegex(media.MediaError, 'not a PNG'):
                media.read_png(path)


class ReadWav(unittest.TestCase):
    def test_eight_and_sixteen_bits(self):
        with tempfile.TemporaryDirectory() as folder:
            for bits, body, want in [(16, struct.pack('<4h', 0, -32768, 32767, 5), [0, -32768, 32767, 5]),
                                     (8, bytes([128, 0, 255, 129]), [0, -32768, 32512, 256])]:
                with self.subTest(bits=bits):
                    fmt = struct.pack('<HHIIHH', 1, 2, 44100, 44100 * bits // 4, bits // 4, bits)
                    data = (b'RIFF' + struct.pack('<I', 4 + 24 + 8 + len(body)) + b'WAVE' + b'fmt ' +
                            struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(body)) + body)
                    path = os.path.join(folder, 'w.wav')
                    with open(path, 'wb') as f:
                        f.write(data)
                    rate, channels, samples = media.read_wav(path)
                    self.assertEqual((rate, channels, samples.tolist()), (44100, 2, want))


if __name__ == '__main__':
    unittest.main()
