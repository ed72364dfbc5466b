#!/usr/bin/env python3
"""The progress line: drawn on standard error when it is a terminal (a
pseudo-terminal here), erased at the end; never in a file or a pipe unless
--progress asks for it, and then as plain lines with no control character
(a log file is no terminal); never with --no-progress. The summary line follows
the same rule of its own (a terminal, or --summary).

    progress.py PATH/TO/parentage PATH/TO/examples
"""
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

SUMMARY = re.compile(rb"parentage \d+\.\d+\.\d+: 217 individuals, 12 loci, ")
LINE = re.compile(rb"\r\x1b\[K(parentage: [^\r\n\x1b]*)")
DRAW = re.compile(rb"\r\x1b\[Kparentage: (\d+) of (\d+) offspring, (\d+) pairs, \d+:\d\d elapsed")
PLAIN = re.compile(rb"^parentage: (\d+) of (\d+) offspring, (\d+) pairs, \d+:\d\d elapsed[^\n\r\x1b]*\n", re.M)


def screen(data):
    """What a terminal shows after `data`: carriage returns go back to the
    start of the line, ESC [ K clears to its end."""
    lines, line, col = [], [], 0
    i = 0
    while i < len(data):
        c = data[i:i + 1]
        if data.startswith(b"\x1b[K", i):
            del line[col:]
            i += 3
            continue
        if c == b"\r":
            col = 0
        elif c == b"\n":
            lines.append(b"".join(line))
            line, col = [], 0
        else:
            if col < len(line):
                line[col] = c
            else:
                line.append(c)
            col += 1
        i += 1
    lines.append(b"".join(line))
    return lines


def run(binary, folder, args, tty_err, tty_out, columns):
    """Runs the binary in `folder`, each of standard output and error a
    pseudo-terminal or a plain file; returns (status, stdout, stderr)."""
    ends = {}  # stream name -> (terminal master or file, is a terminal)
    child = {}
    for name, tty in (("out", tty_out), ("err", tty_err)):
        if tty:
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            ends[name] = (master, True)
            child[name] = slave
        else:
            f = tempfile.TemporaryFile()
            ends[name] = (f, False)
            child[name] = f
    proc = subprocess.Popen([binary] + args, cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=child["out"], stderr=child["err"])
    for name, (_, tty) in ends.items():
        if tty:
            os.close(child[name])
    got = {name: [] for name in ends}
    open_masters = {end: name for name, (end, tty) in ends.items() if tty}
    while open_masters:
        ready, _, _ = select.select(list(open_masters), [], [], 120)
        if not ready:
            proc.kill()
            break
        for m in ready:
            try:
                chunk = os.read(m, 65536)
            except OSError:  # EIO once the child has closed its side
                chunk = b""
            if chunk:
                got[open_masters[m]].append(chunk)
            else:
                os.close(m)
                del open_masters[m]
    status = proc.wait(timeout=120)
    result = {}
    for name, (end, tty) in ends.items():
        if tty:
            result[name] = b"".join(got[name]).replace(b"\r\n", b"\n")
        else:
            end.seek(0)
            result[name] = end.read()
            end.close()
    return status, result["out"], result["err"]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, examples = os.path.abspath(argv[1]), argv[2]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="parentage-progress-") as d:
        for f in ("input.txt", "param.txt"):
            shutil.copy(os.path.join(examples, f), d)
        # (arguments, stderr a terminal, stdout a terminal, line expected
        # (PLAIN: as plain lines), terminal width)
        cases = [
            ([], True, False, True, 200),
            ([], False, False, False, 200),
            (["--progress"], False, False, PLAIN, 200),
            (["--no-progress"], True, False, False, 200),
            ([], True, True, False, 200),  # console lines on that same screen
            (["-q"], True, True, True, 200),
            (["--set", "cal_prob=0"], True, False, True, 200),
            (["-t", "1"], True, False, True, 40),  # cut to the width: no wrapping
        ]
        for args, tty_err, tty_out, expected, columns in cases:
            name = "%s, stderr %s, stdout %s" % (" ".join(args) or "no option",
                                                 "tty" if tty_err else "file",
                                                 "tty" if tty_out else "file")
            start = time.monotonic()
            status, out, err = run(binary, d, args, tty_err, tty_out, columns)
            elapsed = time.monotonic() - start
            lines = LINE.findall(err)
            draws = DRAW.findall(err)
            problems = []
            if status != 0:
                problems.append("status %d" % status)
            if expected is PLAIN:
                draws = PLAIN.findall(err)
                if not draws:
                    problems.append("no plain progress line")
                if b"\x1b" in err or b"\r" in err:
                    problems.append("control characters in a file")
            elif expected and not (draws if columns >= 80 else lines):
                problems.append("no progress line")
            if any(len(line) >= columns for line in lines):
                problems.append("a line as wide as the terminal")
            if expected is False and b"\x1b" in err:
                problems.append("a progress line")
            # At most four draws a second, the first at the first offspring.
            if len(lines) > 2 + 4 * elapsed:
                problems.append("%d draws in %.2f s" % (len(lines), elapsed))
            for done, total, _ in draws:
                if not 0 < int(done) <= int(total) == 217:
                    problems.append("bad counts %s of %s" % (done, total))
            # Erased: what the screen shows holds no trace of it.
            if expected is not PLAIN and any(b"offspring," in line for line in screen(err)):
                problems.append("the line was not erased")
            if any(SUMMARY.match(line) for line in screen(err)) != tty_err:
                problems.append("summary line %s" % ("missing" if tty_err else "written"))
            if b"completed\n" not in out or b"\x1b" in out:
                problems.append("standard output changed")
            if problems:
                failures += 1
                print("FAIL %s: %s\n%r" % (name, "; ".join(problems), err[-600:]))
            else:
                print("ok   %s (%d draws)" % (name, len(lines)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
