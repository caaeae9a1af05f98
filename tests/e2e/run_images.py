#!/usr/bin/env python3
"""Reads back every QR and captcha image the engine makes.

qrwrite builds symbols and symbol sets with the encoder; helpercall calls the
image commands through the module command form. Debian's zbarimg decodes the
symbols (--raw -Sbinary: the bytes, no charset guessing); rsvg-convert turns
SVG into PNG first and the JSON, digit and ASCII texts are turned into PBM
here. pngcheck, tiffinfo, identify and djpeg check the files. Only the Python
standard library is used.

    run_images.py --qrwrite PATH --helpercall PATH [unittest args]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

QRWRITE = None
HELPERCALL = None
WORK = None

FORMATS = {0: "png", 1: "bmp", 2: "tiff", 3: "pbm", 4: "svg", 5: "json", 6: "txt", 7: "txt"}
LEVELS = "LMQH"
ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"
KANJI = "点茗日本語漢字表示東京大阪京都"


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)


def qrwrite(data, *options, check=True):
    """The image qrwrite makes of the bytes `data` with the options."""
    p = run([QRWRITE, *map(str, options), "--hex", data.hex()])
    if check and p.returncode != 0:
        raise AssertionError("qrwrite %s failed: %s" % (options, p.stderr.decode(errors="replace")))
    return p


def helpercall(*args):
    p = run([HELPERCALL, *args])
    if p.returncode == 4:
        raise AssertionError("helpercall: %s" % p.stderr.decode(errors="replace"))
    return p


def write(data, suffix):
    fd, path = tempfile.mkstemp(suffix="." + suffix, dir=WORK)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


def pixel_rows(fmt, text):
    """Pixel rows (1 dark) of the JSON (5), digit (6) and ASCII (7) texts."""
    if fmt == 5:
        return json.loads(text)
    if fmt == 6:
        return [[int(c) for c in run_] for run_ in text.split(" ")]
    lines = text.split("\r\n")
    assert lines[-1] == ""
    return [[1 if line[i:i + 2] == "XX" else 0 for i in range(0, len(line), 2)] for line in lines[:-1]]


def as_pbm(rows):
    out = ["P1", "%d %d" % (len(rows[0]), len(rows))]
    out += [" ".join(str(v) for v in row) for row in rows]
    return ("\n".join(out) + "\n").encode()


def zbar(path, binary=True):
    args = ["zbarimg", "--nodbus", "--raw", "-q"] + (["-Sbinary"] if binary else []) + [path]
    p = run(args)
    if p.returncode != 0:
        return None
    out = p.stdout
    if not binary and out.endswith(b"\n"):
        out = out[:-1]
    return out


def decode(image, fmt, binary=True):
    """What zbarimg reads from an image of format `fmt`."""
    if fmt == 4:
        svg = write(image, "svg")
        png = svg + ".png"
        p = run(["rsvg-convert", "-f", "png", "-o", png, svg])
        assert p.returncode == 0, p.stderr
        return zbar(png, binary)
    if fmt in (5, 6, 7):
        return zbar(write(as_pbm(pixel_rows(fmt, image.decode("ascii"))), "pbm"), binary)
    return zbar(write(image, FORMATS[fmt]), binary)


def fits(units, options):
    """The most units (each the bytes of one character) that qrwrite takes."""
    lo, hi = 0, len(units)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if qrwrite(b"".join(units[:mid]), "--info", *options, check=False).returncode == 0:
            lo = mid
        else:
            hi = mid - 1
    return b"".join(units[:lo])


def data_kinds():
    """(name, units, mode, expected text or None) of the decoder table."""
    chinese = "二维码测试璀璨中文数据" * 30
    return [
        ("numeric", [bytes([48 + i % 10]) for i in range(8000)], -1, None),
        ("alphanumeric", [c.encode() for c in (ALNUM * 200)], -1, None),
        ("ascii", [bytes([32 + (i * 7) % 95]) for i in range(3000)], -1, None),
        ("bytes 00-FF", [bytes([i % 256]) for i in range(3000)], -1, None),
        ("gbk", [c.encode("gbk") for c in chinese], -1, None),
        ("utf-8", [c.encode("utf-8") for c in chinese], -1, None),
        ("kanji", [c.encode("shift_jis") for c in KANJI * 130], 3, "kanji"),
    ]


class QrDecoderTable(unittest.TestCase):
    """Versions 1, 2, 7, 10, 27 and 40 at every level, every kind of data,
    automatic and fixed masks; magnification 3, margin 4. A few symbols go
    through every format, the rest as PNG."""

    EVERY_FORMAT = {(2, "M", "bytes 00-FF"), (7, "Q", "kanji"), (10, "L", "alphanumeric"), (1, "H", "gbk")}

    def test_table(self):
        count = 0
        for vi, version in enumerate((1, 2, 7, 10, 27, 40)):
            for li, level in enumerate(LEVELS):
                for ki, (kind, units, mode, text) in enumerate(data_kinds()):
                    mask = -1 if (vi + li + ki) % 2 == 0 else (vi + li + ki) % 8
                    options = ["--version", version, "--level", level, "--mode", mode, "--mask", mask]
                    data = fits(units, options)
                    self.assertTrue(data, (version, level, kind))
                    formats = range(8) if (version, level, kind) in self.EVERY_FORMAT else [0]
                    for fmt in formats:
                        with self.subTest(version=version, level=level, kind=kind, mask=mask, format=fmt):
                            image = qrwrite(data, *options, "--mag", 3, "--sep", 4, "--format", fmt).stdout
                            self.assertEqual(decode(image, fmt), data)
                            if text:
                                self.assertEqual(decode(image, fmt, binary=False).decode("utf-8"),
                                                 data.decode("shift_jis"))
                            count += 1
        self.assertGreater(count, 6 * 4 * 7)

    def test_every_version_and_level_at_capacity(self):
        units = [bytes([(i * 37 + 11) % 256]) for i in range(3000)]
        for version in range(1, 41):
            for level in LEVELS:
                with self.subTest(version=version, level=level):
                    options = ["--version", version, "--level", level, "--mode", 2]
                    data = fits(units, options)
                    image = qrwrite(data, *options, "--mag", 2, "--sep", 4).stdout
                    self.assertEqual(decode(image, 0), data)

    def test_version_40_at_magnification_16(self):
        data = bytes(range(256)) * 5
        image = qrwrite(data, "--version", 40, "--level", "M", "--mag", 16, "--sep", 4).stdout
        path = write(image, "png")
        p = run(["pngcheck", path])
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertIn(b"2960x2960", p.stdout)
        self.assertEqual(zbar(path), data)

    def test_automatic_version_and_errors(self):
        p = qrwrite(b"x" * 18, "--level", "L", "--info")
        self.assertEqual(p.stdout.decode().split()[0], "version=2")
        p = qrwrite(b"12a4", "--version", 1, "--mode", 0, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b"Non decimal characters found at offset 2\n")
        p = qrwrite(b"x", "--sep", 17, check=False)
        self.assertEqual(p.stderr, b"Invalid separator width: 17\n")
        # Chinese in GBK reads back as the same bytes, not as Kanji.
        gbk = "璀璨".encode("gbk")
        self.assertEqual(decode(qrwrite(gbk).stdout, 0), gbk)


class QrFiles(unittest.TestCase):
    """The files open in the ordinary checkers."""

    def test_checkers(self):
        data = b"files for the checkers"
        png = write(qrwrite(data, "--format", 0).stdout, "png")
        self.assertEqual(run(["pngcheck", png]).returncode, 0)
        for mag, scheme in ((1, b"None"), (3, b"AdobeDeflate")):
            tiff = write(qrwrite(data, "--format", 2, "--mag", mag).stdout, "tiff")
            p = run(["tiffinfo", tiff])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn(b"Compression Scheme: " + scheme, p.stdout)
            self.assertIn(b"Bits/Sample: 1", p.stdout)
            self.assertEqual(zbar(tiff), data)
        # identify reads SVG through its renderer and names the result PNG.
        for fmt, magick in ((1, b"BMP"), (3, b"PBM"), (4, b"")):
            path = write(qrwrite(data, "--format", fmt, "--mag", 2, "--sep", 1).stdout, FORMATS[fmt])
            p = run(["identify", "-format", "%m %w %h", path])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.split()[0].startswith(magick), p.stdout)
            self.assertEqual(p.stdout.split()[1:], [b"54", b"54"])  # version 2: 25 x 2 + 2 x 2


class QrSets(unittest.TestCase):
    def test_three_symbols_decode_as_one(self):
        data = b"structured append spreads this over three symbols"
        info = qrwrite(data, "--version", 1, "--level", "L", "--set", 4, "--info").stdout.decode().splitlines()
        self.assertEqual(len(info), 4 if len(data) > 45 else 3)
        data = data[:45]
        info = qrwrite(data, "--version", 1, "--level", "L", "--set", 3, "--info").stdout.decode().splitlines()
        self.assertEqual(len(info), 3)
        for arrangement in (0, 3, -3, 1):
            with self.subTest(arrangement=arrangement):
                image = qrwrite(data, "--version", 1, "--level", "L", "--set", 3, "--arrange", arrangement,
                                "--mag", 3, "--sep", 4).stdout
                self.assertEqual(decode(image, 0), data)

    def test_grid_sizes_of_five_symbols(self):
        data = b"g" * 70
        side, margin = 21 * 2, 4 * 2
        for arrangement, columns, rows in ((0, 3, 2), (2, 2, 3), (-2, 3, 2)):
            image = qrwrite(data, "--version", 1, "--level", "L", "--set", 5, "--arrange", arrangement,
                            "--mag", 2, "--sep", 4).stdout
            p = run(["identify", "-format", "%w %h", write(image, "png")])
            self.assertEqual(p.stdout.decode(), "%d %d" % ((side + margin) * columns + margin,
                                                           (side + margin) * rows + margin))

    def test_too_much_for_the_set(self):
        p = qrwrite(b"x" * 46, "--version", 1, "--level", "L", "--set", 3, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertTrue(p.stderr.endswith(b"(max 456 bits on version=1, ecl=L, num=3)\n"), p.stderr)


class HelperQrCode(unittest.TestCase):
    def test_defaults(self):
        p = helpercall("207", "b:oryx helper")
        self.assertEqual(p.returncode, 0)
        path = write(p.stdout, "png")
        check = run(["pngcheck", path])
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertIn(b"295x295", check.stdout)
        self.assertEqual(zbar(path), b"oryx helper")

    def test_formats_and_clamping(self):
        data = "二维码 QR".encode("gbk")
        for fmt in range(6):
            with self.subTest(format=fmt):
                p = helpercall("207", "x:" + data.hex(), "i:%d" % fmt, "i:3", "i:4")
                self.assertEqual(p.returncode, 0)
                self.assertEqual(decode(p.stdout, fmt), data)
        cases = [(["i:0", "i:99"], 57 * 16 + 32), (["i:9", "i:0", "i:0", "i:-1"], 21 + 2),
                 (["i:0", "i:2", "i:1", "i:99", "i:7", "i:9", "i:8"], 177 * 2 + 4)]
        for args, width in cases:
            with self.subTest(args=args):
                p = helpercall("207", "x:" + data.hex(), *args)
                self.assertEqual(p.returncode, 0)
                path = write(p.stdout, "png")
                self.assertEqual(run(["identify", "-format", "%w", path]).stdout.decode(), str(width))
                self.assertEqual(zbar(path), data)

    def test_no_result(self):
        self.assertEqual(helpercall("207", "x:").returncode, 3)
        self.assertEqual(helpercall("207", "b:" + "x" * 152).returncode, 3)


class HelperCaptcha(unittest.TestCase):
    def identify(self, jpeg):
        path = write(jpeg, "jpg")
        p = run(["identify", "-format", "%m %w %h %[channels]", path])
        self.assertEqual(p.returncode, 0, p.stderr)
        pnm = run(["djpeg", "-pnm", path])
        self.assertEqual(pnm.returncode, 0, pnm.stderr)
        self.assertTrue(pnm.stdout.startswith(b"P6\n"), pnm.stdout[:16])  # three channels
        return p.stdout.decode().split()

    def test_images(self):
        for text in ("123456", "50%", "%s%d%n"):
            with self.subTest(text=text):
                p = helpercall("264", "t:" + text)
                self.assertEqual(p.returncode, 0)
                fields = self.identify(p.stdout)
                self.assertEqual(fields[:3], ["JPEG", "256", "60"])
                self.assertTrue(fields[3].startswith("srgb"), fields)
        p = helpercall("264", "t:abc", "i:300", "i:100", "i:45", "i:50", "f:0.5", "i:90")
        self.assertEqual(self.identify(p.stdout)[:3], ["JPEG", "300", "100"])
        for quality in ("i:0", "i:250"):
            p = helpercall("264", "t:q", "-", "-", "-", "-", "-", quality)
            self.assertEqual(p.returncode, 0, quality)
            self.assertEqual(self.identify(p.stdout)[:3], ["JPEG", "256", "60"])

    def test_no_result(self):
        for args in (["t:123", "i:0"], ["t:"], ["n"], ["t:1", "i:4097", "i:4096"], ["t:1", "i:65501", "i:1"]):
            with self.subTest(args=args):
                self.assertEqual(helpercall("264", *args).returncode, 3)

    def test_texts_of_two_processes_started_in_the_same_second(self):
        for _ in range(5):
            started = []
            procs = []
            for _ in range(2):
                started.append(int(time.time()))
                procs.append(subprocess.Popen([HELPERCALL, "265", "i:32"], stdout=subprocess.PIPE))
            texts = [p.communicate(timeout=60)[0] for p in procs]
            if started[0] == started[1]:
                break
        self.assertEqual(started[0], started[1])
        for t in texts:
            self.assertEqual(len(t), 32)
            self.assertTrue(t.isdigit(), t)
        self.assertNotEqual(texts[0], texts[1])

    def test_text_defaults(self):
        p = helpercall("265", "i:0")
        self.assertEqual(len(p.stdout), 6)
        self.assertTrue(p.stdout.isdigit())
        p = helpercall("265", "i:4", "t:AB")
        self.assertEqual(len(p.stdout), 4)
        self.assertFalse(p.stdout.strip(b"AB"))


def main():
    global QRWRITE, HELPERCALL, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--qrwrite", required=True)
    parser.add_argument("--helpercall", required=True)
    args, rest = parser.parse_known_args()
    QRWRITE, HELPERCALL = args.qrwrite, args.helpercall
    WORK = tempfile.mkdtemp(prefix="oryx-images-")
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
