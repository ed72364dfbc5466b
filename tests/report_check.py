"""The HTML report in a real browser.

    report_check.py PARENTAGE EXAMPLES WORKDIR [CHROMIUM]

Runs the example with the assignments, the marker summary and the report
into WORKDIR, checks that the page asks for nothing outside itself, opens
it in headless Chromium (chromium on PATH unless named), and checks that
the browser logged no error while loading it and that both charts were
drawn: the screenshot (kept as WORKDIR/report.png) holds pixels of the
histogram's bars and of both rate curves. Then the same at 100,000
individuals (bench/simulate.py, under WORKDIR/large; the screenshot
WORKDIR/report-100000.png): the axis labels are plain grouped numbers that
fit left of the axis, and no label is cut.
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


# The charts' labels: 11 px sans-serif, about 0.62 em a character at most
# for digits and commas.
LABEL = re.compile(r'<text x="([0-9.]+)" y="[0-9.]+" text-anchor="end">([^<]*)</text>')


def check_labels(html, what):
    """The y axis labels: plain grouped numbers or percentages, each fitting
    between the axis title (about 22 px from the left) and the axis."""
    # Those left of the plots (the legends are end-anchored too, on the right).
    labels = [(x, t) for x, t in LABEL.findall(html) if float(x) < 120]
    if not labels:
        sys.exit("%s: no axis label" % what)
    for x, text in labels:
        if not re.fullmatch(r"[0-9]{1,3}(,[0-9]{3})*(\.[0-9]+)?%?", text):
            sys.exit("%s: axis label %r is not a plain number" % (what, text))
        if float(x) - 0.62 * 11 * len(text) < 22:
            sys.exit("%s: axis label %r at x=%s is cut or runs into the title" % (what, text, x))
    for level in ("strict", "relaxed"):
        if re.search(r">%s[^<]*</text>" % level, html) is None and what == "example":
            sys.exit("%s: the %s level is not labelled in full" % (what, level))


def run_report(binary, work, options):
    p = subprocess.run([binary, "-C", work, "-q", "--assignments", "assignments.tsv", "--report",
                        "report.html", "--loci", "loci.tsv"] + options,
                       capture_output=True, text=True, timeout=600,
                       preexec_fn=capped)
    if p.returncode != 0:
        sys.exit("the run failed: " + p.stderr)
    page = os.path.join(work, "report.html")
    html = open(page, encoding="utf-8").read()
    for bad in ("<script", "http://", "https://", " src=", "<link", "@import", "url("):
        if bad in html:
            sys.exit("the report asks for something outside itself: " + bad)
    return page, html


def main():
    binary, examples, work = sys.argv[1], sys.argv[2], sys.argv[3]
    chromium = sys.argv[4] if len(sys.argv) > 4 else shutil.which("chromium")
    if not chromium:
        sys.exit("chromium not found")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for f in ("input.txt", "param.txt"):
        shutil.copy(os.path.join(examples, f), work)
    page, html = run_report(binary, work, ["--simulate", "3000"])
    check_labels(html, "example")
    shot = screenshot(chromium, work, page, "report.png", 2400)
    check_drawn(shot, html)

    # 100,000 individuals.
    large = os.path.join(work, "large")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                 "bench", "simulate.py"), large,
                    "--individuals", "100000", "--loci", "40", "--seed", "3"],
                   check=True, stdout=subprocess.DEVNULL, timeout=300, preexec_fn=capped)
    page, html = run_report(binary, large, ["--simulate", "1000"])
    check_labels(html, "100,000 individuals")
    if "100,000" not in html and "99,9" not in html:
        sys.exit("100,000 individuals: the counts are not grouped")
    shot = screenshot(chromium, work, page, "report-100000.png", 3000)
    check_drawn(shot, html)
    print("2 passed, 0 failed")


def screenshot(chromium, work, page, name, height):
    shot = os.path.join(work, name)
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=work)
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
            "--hide-scrollbars", "--window-size=1100,%d" % height, "--screenshot=" + shot,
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
    return shot


def check_drawn(shot, html):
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


if __name__ == "__main__":
    main()
