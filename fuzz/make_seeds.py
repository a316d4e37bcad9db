#!/usr/bin/env python3
"""Writes the seed inputs in fuzz/corpus/ (run again after changing a
target's input format). Real modules are added at run time by scripts/test
from the system's game data; these are small ones made here."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def module(signature=b"M.K.", channels=4, sample=64, orders=(0,)):
    header = bytearray(1084)
    header[0:8] = b"fuzzseed"
    header[20 + 22:20 + 24] = struct.pack(">H", sample // 2)
    header[20 + 25] = 64
    header[20 + 28:20 + 30] = struct.pack(">H", 1)
    header[950] = len(orders)
    header[951] = 0x7F
    for i, o in enumerate(orders):
        header[952 + i] = o
    header[1080:1084] = signature
    patterns = bytearray()
    for p in range(max(orders) + 1):
        rows = bytearray(64 * channels * 4)
        for row in range(0, 64, 8):
            cell = (row * channels) * 4
            rows[cell:cell + 4] = bytes([0x01, 0xAC, 0x10, 0x00])
        patterns += rows
    samples = bytes((i * 16) & 0xFF for i in range(sample))
    return bytes(header) + bytes(patterns) + samples


put("module_reader", "four_channels.mod", module())
put("module_reader", "six_channels.mod", module(b"6CHN", 6, orders=(0, 1)))
put("module_reader", "cut_short.mod", module()[:1500])

def settings(*words):
    return struct.pack("<7h", *[w if w < 0x8000 else w - 0x10000 for w in words])

put("settings_loader", "no_sound", settings(4, 1, -1, -1, -1, 44100, 0))
put("settings_loader", "sound_blaster_16", settings(3, 6, 0x220, 5, 1, 44100, 10))
put("settings_loader", "ultrasound", settings(0, 1, 0x240, 11, 1, 44100, 10))
put("settings_loader", "detect", settings(-1, -1, -1, -1, -1, 22050, 0))
put("settings_loader", "short", settings(3, 6, 0x220, 5, 1, 44100, 10)[:9])

# dos_files steps: see fuzz/entries/dos_files.cpp.
def name_call(choice, dx, ds):
    return bytes([7, choice]) + struct.pack("<HH", dx, ds)

def call(service, al, bx, cx, dx, ds):
    return bytes([service, al]) + struct.pack("<HHHH", bx, cx, dx, ds)

CREATE, OPEN, CLOSE, READ, WRITE, SEEK = 1, 2, 3, 4, 5, 6
put("dos_files", "create_write_read",
    name_call(2 * 2 + 0, 0x0100, 0x2000) + call(WRITE, 0, 5, 300, 0xFF80, 0x3000) +
    call(SEEK, 0, 5, 0, 0, 0) + call(READ, 0, 5, 300, 0, 0x4000) + call(CLOSE, 0, 5, 0, 0, 0))
put("dos_files", "names", b"".join(name_call(2 * i + (i & 1), 0xFFFC, 0x1234) for i in range(12)))
put("dos_files", "stored_name",
    bytes([0, 0x00, 0x00, 0x02, 5]) + b"X.DAT" + call(CREATE, 0, 0, 0, 0, 0x2000) +
    call(SEEK, 2, 5, 0xFFFF, 0xFFF0, 0) + call(WRITE, 0, 5, 0, 0, 0) + call(OPEN, 2, 0, 0, 0, 0x2000))

for name, data in {"arrows": b"\x1b[A\x1b[B\x1bOA\x1bOB\x1b[C\x1b[D",
                   "function_keys": b"\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[1;5A\x1b[3~",
                   "typing": b"Hello, world!\r\n\x08\x7f\x03\t ~",
                   "lone_escapes": b"\x1b\x1b[\x1bO\x1b[12"}.items():
    put("terminal_keys", name, data)

def piped(pipe, script):
    return struct.pack("<H", len(pipe)) + pipe + script

put("pipe_typist", "two_pages_then_esc", piped(b"\x1b[B\x1b[B\x1b", bytes([1, 2, 3, 0, 0, 0x40, 2, 2, 2])))
put("pipe_typist", "split_sequence", piped(b"\x1b[A\r\x1b", bytes([1, 0, 0, 1, 1, 0x80, 2, 0xFF, 2])))
put("pipe_typist", "typed_text", piped(b"MIDAS\r\x7f", bytes(range(0, 256, 7))))
