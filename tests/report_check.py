"""The HTML report in a real browser.

    report_check.py PARENTAGE EXAMPLES WORKDIR [CHROMIUM]

Runs the example with the assignments, the marker summary and the report
into WORKDIR, checks that the page asks for nothing outside itself, opens
it in headless Chromium (chromium on PATH unless named), and checks that
the browser logged no error while loading it and that both charts were
drawn: the screenshot (kept as WORKDIR/report.png) holds pixels of the
histogram's bars and of both rate curves.
"""

import os
import resource
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows, channels


def count_near(rows, channels, colour, tolerance=40):
    n = 0
    for line in rows:
        for i in range(0, len(line), channels):
            if all(abs(line[i + k] - colour[k]) <= tolerance for k in range(3)):
                n += 1
    return n


def capped():
    """No file of a run may pass 256 MB."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))


def main():
    binary, examples, work = sys.argv[1], sys.argv[2], sys.argv[3]
    chromium = sys.argv[4] if len(sys.argv) > 4 else shutil.which("chromium")
    if not chromium:
        sys.exit("chromium not found")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for f in ("input.txt", "param.txt"):
        shutil.copy(os.path.join(examples, f), work)
    p = subprocess.run([binary, "-C", work, "-q", "--assignments", "assignments.tsv", "--report",
                        "report.html", "--loci", "loci.tsv", "--simulate", "3000"],
                       capture_output=True, text=True, timeout=300,
                       preexec_fn=capped)
    if p.returncode != 0:
        sys.exit("the run failed: " + p.stderr)
    page = os.path.join(work, "report.html")
    html = open(page, encoding="utf-8").read()
    for bad in ("<script", "http://", "https://", " src=", "<link", "@import", "url("):
        if bad in html:
            sys.exit("the report asks for something outside itself: " + bad)

    shot = os.path.join(work, "report.png")
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=work)
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
            "--hide-scrollbars", "--window-size=1100,2400", "--screenshot=" + shot,
            "file://" + os.path.abspath(page)]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    b = subprocess.run(args, capture_output=True, text=True, timeout=120)
    shutil.rmtree(profile, ignore_errors=True)
    if not os.path.exists(shot):
        sys.exit("no screenshot; chromium said:\n" + b.stderr)
    console = [l for l in b.stderr.splitlines() if "CONSOLE" in l or "Uncaught" in l]
    if console:
        sys.exit("the page logged on the console:\n" + "\n".join(console))

    width, height, rows, channels = png_pixels(shot)
    found = {name: count_near(rows, channels, colour) for name, colour in
             (("histogram bars", (0x4a, 0x7a, 0xb5)), ("assigned curve", (0x2a, 0x7a, 0x2a)),
              ("false curve", (0xb5, 0x3a, 0x3a)))}
    print("screenshot %s: %dx%d, %s" % (shot, width, height,
                                        ", ".join("%s %d px" % kv for kv in found.items())))
    empty = [k for k, v in found.items() if v < 50]
    if empty:
        sys.exit("nothing drawn for: " + ", ".join(empty))
    if not re.search(r"<svg[^>]*id=\"histogram\"", html) or 'id="rates"' not in html:
        sys.exit("a chart is missing from the page")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
