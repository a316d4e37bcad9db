"""Packs files into one folder of a zip, the same bytes on every run:
entries sorted, times from SOURCE_DATE_EPOCH (else 1980-01-01), no extra
fields, no owners, plain permissions.

usage: windows_zip.py OUTPUT.zip FOLDER FILE...
"""
import os
import sys
import time
import zipfile


def main():
    out, folder, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    epoch = int(os.environ.get('SOURCE_DATE_EPOCH', '315532800'))
    # Zip times are local, two-second steps, from 1980 on.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    entries = sorted((os.path.basename(f), f) for f in files)
    partial = out + '.part'
    with zipfile.ZipFile(partial, 'w') as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(f'{folder}/{name}', date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix mode or owner
            with open(path, 'rb') as source:
                archive.writestr(info, source.read(), compresslevel=9)
            # Writing gives it owner-only Unix permissions; the central
            # directory, written at the end, takes none.
            info.external_attr = 0
    os.replace(partial, out)


if __name__ == '__main__':
    main()
