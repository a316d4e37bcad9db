"""Packs PNG icons into one Windows .ico, each entry a PNG as Windows
Vista and later read them (and every shell since shows).

usage: windows_icon.py OUTPUT.ico ICON.png...
"""
import struct
import sys


def main():
    out, pictures = sys.argv[1], sys.argv[2:]
    images = []
    for path in pictures:
        data = open(path, 'rb').read()
        if data[:8] != b'\x89PNG\r\n\x1a\n':
            sys.exit(f'{path}: not a PNG')
        width, height = struct.unpack('>II', data[16:24])
        images.append((width, height, data))
    images.sort(key=lambda image: image[0])
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b'', b''
    for width, height, data in images:
        # 256 is written as 0; colour count 0, planes 1, 32 bits a pixel.
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(out, 'wb') as ico:
        ico.write(header + entries + blobs)


if __name__ == '__main__':
    main()
