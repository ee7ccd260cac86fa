#!/usr/bin/env python3
"""Printing a 20,000-line file of mixed Japanese and ASCII text: `zmsetprinter
print` (PDF into the virtual spooler) against paps (PostScript) and against the
plain cairo + pango loop, the limit for our stack; then a text of 20,000 long
lines, most of them wrapped, against the loop wrapping each line with its
layout; then single lines of growing length. Writes a Markdown section.

usage: print_compare.py BUILD_DIR OUT.md [--runs N]"""

import argparse
import atexit
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as bl  # noqa: E402
import textgen  # noqa: E402

FACE = "IPAPGothic"   # the printer canvas's face: IPA's proportional gothic
SIZE_PT = 16
MARGINS_MM = (20, 30, 20, 25)  # left, top, right, bottom
PT_PER_MM = 72 / 25.4
LINES = 20000
SCALING = (2500, 5000, 10000, 20000)


def linear_fit(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return slope, my - slope * mx


def zm_has_print(zm):
    if not os.access(zm, os.X_OK):
        return False
    out = subprocess.run([zm, "--help"], capture_output=True, text=True).stdout
    return any(l.split()[:1] == ["print"] for l in out.splitlines())


class Zm:
    def __init__(self, zm, work):
        self.zm = zm
        self.spool = os.path.join(work, "spool")
        self.state = os.path.join(work, "state")
        os.makedirs(self.spool, exist_ok=True)
        os.makedirs(self.state, exist_ok=True)
        self.last_size = 0
        self.last_pages = None

    def env(self):
        return {"PRINTSYS_BACKEND": "virtual", "PRINTSYS_SPOOL_DIR": self.spool,
                "PRINTSYS_STATE_DIR": self.state, "PRINTSYS_PRINTERS": "", "LC_ALL": "C.UTF-8"}

    def __call__(self, text, extra=(), timeout=600):
        for f in glob.glob(os.path.join(self.spool, "*")):
            os.remove(f)
        r = bl.run_once([self.zm, "print"] + list(extra) + [text], env=self.env(),
                        timeout=timeout)
        pdfs = glob.glob(os.path.join(self.spool, "*.pdf"))
        if len(pdfs) != 1:
            raise RuntimeError("zmsetprinter print left %d PDF files in the spool" % len(pdfs))
        self.last_size = os.path.getsize(pdfs[0])
        self.last_pages = bl.pdf_pages(pdfs[0])
        return r


class Loop:
    def __init__(self, exe, work, wrap=False):
        self.exe = exe
        self.wrap = wrap
        self.out = os.path.join(work, "loop-wrap.pdf" if wrap else "loop.pdf")
        self.last_size = 0
        self.last_pages = None
        self.last_stats = {}

    def __call__(self, text, timeout=600):
        m = ",".join(str(x) for x in MARGINS_MM)
        r = bl.run_once([self.exe, "--font", FACE, "--size", str(SIZE_PT), "--margins", m]
                        + (["--wrap"] if self.wrap else []) + [text, self.out], timeout=timeout)
        self.last_size = os.path.getsize(self.out)
        self.last_pages = bl.pdf_pages(self.out)
        words = r.stdout.split()
        self.last_stats = dict(zip(words[0::2], (int(w) for w in words[1::2])))
        return r


class Paps:
    def __init__(self, work):
        self.out = os.path.join(work, "paps.ps")
        self.last_size = 0
        self.last_pages = None

    def __call__(self, text, timeout=600):
        l, t, r_, b = (round(x * PT_PER_MM) for x in MARGINS_MM)
        r = bl.run_once(["paps", "--font=%s %d" % (FACE, SIZE_PT), "--paper=a4",
                         "--left-margin=%d" % l, "--top-margin=%d" % t,
                         "--right-margin=%d" % r_, "--bottom-margin=%d" % b, text],
                        stdout_path=self.out, timeout=timeout)
        self.last_size = os.path.getsize(self.out)
        with open(self.out, "rb") as f:
            self.last_pages = sum(1 for line in f if line.startswith(b"%%Page:"))
        return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)

    zm_exe = os.path.join(a.build, "tools", "zmsetprinter")
    loop_exe = os.path.join(a.build, "bench", "cairo_pango_loop")
    md = ["## Printing %s lines" % format(LINES, ","), ""]
    md.append("The text is generated (deterministic, numbered lines of mixed Japanese and "
              "ASCII, none wider than the printable width). All three draw it on A4 in %s %d pt "
              "with margins of %d, %d, %d and %d mm (left, top, right, bottom). Each figure is "
              "the median of %d alternating runs of the whole process after one warm-up round; "
              "peak memory is the maximum resident set size from `/usr/bin/time`."
              % (FACE, SIZE_PT, *MARGINS_MM, a.runs))
    md.append("")

    work = tempfile.mkdtemp(prefix="zmbench-print-")
    atexit.register(shutil.rmtree, work, True)
    text = os.path.join(work, "text-%d.txt" % LINES)
    textgen.write(text, LINES)

    commands = []
    loop = Loop(loop_exe, work) if os.access(loop_exe, os.X_OK) else None
    paps = Paps(work) if bl.have("paps") else None
    zm = Zm(zm_exe, work) if zm_has_print(zm_exe) else None
    if zm:
        commands.append(("zmsetprinter print", lambda: zm(text)))
    else:
        md.append("- Skipped `zmsetprinter print`: this build's zmsetprinter has no `print` "
                  "command yet.")
    if loop:
        commands.append(("cairo + pango loop", lambda: loop(text)))
    else:
        md.append("- Skipped the cairo + pango loop: %s was not built." % loop_exe)
    if paps:
        commands.append(("paps (PostScript)", lambda: paps(text)))
    else:
        md.append("- Skipped paps: it is not installed (scripts/setup.sh --bench installs it).")
    if md[-1] != "":
        md.append("")
    if len(commands) < 2:
        md.append("Nothing to compare.")
        open(a.out, "w").write("\n".join(md) + "\n")
        return

    bl.log("print: %s" % ", ".join(n for n, _ in commands))
    res = bl.alternate(commands, a.runs)
    outputs = {"zmsetprinter print": zm, "cairo + pango loop": loop, "paps (PostScript)": paps}
    rows = []
    for name, _ in commands:
        o = outputs[name]
        lo, hi = bl.spread(res[name])
        rows.append([name, bl.ms(bl.med_wall(res[name])), "%s – %s" % (bl.ms(lo), bl.ms(hi)),
                     "%.1f MB" % bl.med_peak_mb(res[name]), "%.0f KB" % (o.last_size / 1024),
                     o.last_pages])
    md.append(bl.table(["command", "median", "range", "peak memory", "output", "pages"], rows))
    md.append("")

    targets = []
    if zm and loop:
        t_zm, t_loop = bl.med_wall(res["zmsetprinter print"]), bl.med_wall(res["cairo + pango loop"])
        targets.append(["time, zmsetprinter / loop", "≤ 1.00×", bl.ratio(t_zm, t_loop),
                        bl.verdict(t_zm <= 1.0 * t_loop)])
        targets.append(["PDF size, zmsetprinter / loop", "≤ 1.50×",
                        bl.ratio(zm.last_size, loop.last_size),
                        bl.verdict(zm.last_size <= 1.5 * loop.last_size)])
    if zm and paps:
        t_zm, t_paps = bl.med_wall(res["zmsetprinter print"]), bl.med_wall(res["paps (PostScript)"])
        targets.append(["time, zmsetprinter / paps", "< 1.00×", bl.ratio(t_zm, t_paps),
                        bl.verdict(t_zm < t_paps)])
    if zm:
        peak = bl.med_peak_mb(res["zmsetprinter print"])
        targets.append(["peak memory, zmsetprinter", "< 64 MB", "%.1f MB" % peak,
                        bl.verdict(peak < 64)])
    if loop and paps:
        t_loop, t_paps = bl.med_wall(res["cairo + pango loop"]), bl.med_wall(res["paps (PostScript)"])
        targets.append(["time, loop / paps (for reference)", "—", bl.ratio(t_loop, t_paps), ""])
    if targets:
        md.append(bl.table(["measure", "target", "figure", ""], targets))
        md.append("")

    # Linearity: the marginal cost per 1,000 lines between consecutive sizes
    # stays flat when printing cost grows linearly.
    scaled = [(n, c) for n, c in (("zmsetprinter print", zm), ("cairo + pango loop", loop)) if c]
    texts = {}
    for n in SCALING:
        texts[n] = os.path.join(work, "text-%d.txt" % n)
        textgen.write(texts[n], n)
    bl.log("print: scaling over %s lines" % (SCALING,))
    cmds = [("%s@%d" % (name, n), (lambda c=c, n=n: c(texts[n]))) for n in SCALING
            for name, c in scaled]
    sres = bl.alternate(cmds, a.runs)
    md.append("Cost against the number of lines (median of %d runs; marginal cost = extra time "
              "per 1,000 extra lines since the previous size, flat when the cost is linear):"
              % a.runs)
    md.append("")
    rows = []
    for name, _ in scaled:
        prev = None
        for n in SCALING:
            t = bl.med_wall(sres["%s@%d" % (name, n)])
            pk = bl.med_peak_mb(sres["%s@%d" % (name, n)])
            marg = "—" if prev is None else bl.ms((t - prev[1]) / (n - prev[0]) * 1000)
            rows.append([name, format(n, ","), bl.ms(t), marg, "%.1f MB" % pk])
            prev = (n, t)
    md.append(bl.table(["command", "lines", "median", "marginal per 1,000 lines", "peak memory"],
                       rows))
    md.append("")
    if zm:
        ts = [bl.med_wall(sres["zmsetprinter print@%d" % n]) for n in SCALING]
        slope, intercept = linear_fit(SCALING, ts)
        worst = max(abs(t - (intercept + slope * n)) for n, t in zip(SCALING, ts)) / ts[-1]
        # Growth beyond linear shows as a dearer last step than the one before.
        prev_step = (ts[-2] - ts[-3]) / (SCALING[-2] - SCALING[-3])
        last_step = (ts[-1] - ts[-2]) / (SCALING[-1] - SCALING[-2])
        growth = last_step / prev_step
        md.append("Linearity of `zmsetprinter print`: the least-squares line through the four "
                  "medians is %s + %s per 1,000 lines, no median farther from it than %.1f %% "
                  "of the 20,000-line time; the step from 10,000 to 20,000 lines costs %s per "
                  "line against %s from 5,000 to 10,000 (%s; target: linear, taken as "
                  "0.80× to 1.25×) — %s."
                  % (bl.ms(intercept), bl.ms(slope * 1000), worst * 100,
                     "%.1f µs" % (last_step * 1e6), "%.1f µs" % (prev_step * 1e6),
                     bl.ratio(last_step, prev_step), bl.verdict(0.8 <= growth <= 1.25)))
        md.append("")
    if zm and os.access(loop_exe, os.X_OK):
        md += long_lines_section(a, Zm(zm_exe, work), Loop(loop_exe, work, wrap=True), work)
    if zm:
        md += line_length_section(a, Zm(zm_exe, work), work)
    if zm and loop and paps:
        md += half_wrapped_section(a, zm_exe, loop_exe, work)
    if zm:
        md += large_file_section(zm_exe, work)
    open(a.out, "w").write("\n".join(md) + "\n")


def long_lines_section(a, zm, loop, work):
    md = ["## Printing %s long lines" % format(LINES, ","), ""]
    text = os.path.join(work, "long-%d.txt" % LINES)
    textgen.write(text, LINES, long=True)
    bl.log("print: long lines")
    res = bl.alternate([("zmsetprinter print", lambda: zm(text)),
                        ("cairo + pango loop, wrapping", lambda: loop(text))], a.runs)
    st = loop.last_stats
    share = st.get("wrapped", 0) / max(1, st.get("lines", 1))
    md.append("The text is generated: lines of 20 to 100 characters, Japanese words run "
              "together and English words between spaces, of which %.0f %% are wider than the "
              "printable width (the loop makes %s lines into %s). Same face, size, margins and "
              "paper as above; the loop gives each line one pango layout as wide as the "
              "printable area, wrapping with `PANGO_WRAP_WORD_CHAR`, and places its lines one by "
              "one. Medians of %d alternating runs after one warm-up round."
              % (share * 100, format(st.get("lines", 0), ","), format(st.get("printed", 0), ","),
                 a.runs))
    md.append("")
    rows = []
    for name, o in (("zmsetprinter print", zm), ("cairo + pango loop, wrapping", loop)):
        lo, hi = bl.spread(res[name])
        rows.append([name, bl.ms(bl.med_wall(res[name])), "%s – %s" % (bl.ms(lo), bl.ms(hi)),
                     "%.1f MB" % bl.med_peak_mb(res[name]), "%.0f KB" % (o.last_size / 1024),
                     o.last_pages])
    md.append(bl.table(["command", "median", "range", "peak memory", "output", "pages"], rows))
    md.append("")
    t_zm = bl.med_wall(res["zmsetprinter print"])
    t_loop = bl.med_wall(res["cairo + pango loop, wrapping"])
    md.append(bl.table(["measure", "target", "figure", ""], [
        ["lines wider than the printable width", "≥ 50 %", "%.0f %%" % (share * 100),
         bl.verdict(share >= 0.5)],
        ["time, zmsetprinter / wrapping loop", "≤ 1.10×", bl.ratio(t_zm, t_loop),
         bl.verdict(t_zm <= 1.1 * t_loop)],
        ["PDF size, zmsetprinter / wrapping loop", "≤ 1.50×", bl.ratio(zm.last_size, loop.last_size),
         bl.verdict(zm.last_size <= 1.5 * loop.last_size)]]))
    md.append("")
    return md


MEMORY_CAP_MIB = 30
FIVE_MB_TIMEOUT_S = 120


def half_wrapped_section(a, zm_exe, loop_exe, work):
    """Every other line wider than the printable width: 20,000 lines against
    paps and the wrapping loop, then 200,000 lines, one 5 MB line and three
    collated copies for time and peak memory."""
    md = ["## Printing lines of which half wrap", ""]
    texts = {}
    for n in (20000, 200000):
        texts[n] = os.path.join(work, "half-%d.txt" % n)
        textgen.write_lines(texts[n], textgen.half_wrapped(n))
    five = os.path.join(work, "five-mb-line.txt")
    words = " ".join(textgen.long_lines(100000)).encode()
    while len(words) < 5 * 1000 * 1000:
        words += b" " + words
    with open(five, "wb") as f:
        f.write(words[:5 * 1000 * 1000].decode("utf-8", "ignore").encode() + b"\n")
    zm, paps = Zm(zm_exe, work), Paps(work)
    loop = Loop(loop_exe, work, wrap=True)
    bl.log("print: 20,000 lines, half wrapping")
    names = ("zmsetprinter print", "paps (PostScript)", "cairo + pango loop, wrapping")
    objs = dict(zip(names, (zm, paps, loop)))
    res = bl.alternate([(n, (lambda o=objs[n]: o(texts[20000]))) for n in names], a.runs)
    st = loop.last_stats
    share = st.get("wrapped", 0) / max(1, st.get("lines", 1))
    md.append("Every other line of the 20,000-line text above is replaced by one of 70 to 100 "
              "characters (Japanese words run together, English words between spaces): %.0f %% "
              "of the lines are wider than the printable width (the wrapping loop makes %s lines "
              "into %s). Same face, size, margins and paper; paps wraps lines itself. Medians "
              "of %d alternating runs after one warm-up round; peak memory in MiB."
              % (share * 100, format(st.get("lines", 0), ","), format(st.get("printed", 0), ","),
                 a.runs))
    md.append("")
    rows = []
    for n in names:
        lo, hi = bl.spread(res[n])
        rows.append([n, bl.ms(bl.med_wall(res[n])), "%s – %s" % (bl.ms(lo), bl.ms(hi)),
                     "%.1f MiB" % bl.med_peak_mb(res[n]), objs[n].last_pages])
    md.append(bl.table(["command", "median", "range", "peak memory", "pages"], rows))
    md.append("")
    t = {n: bl.med_wall(res[n]) for n in names}
    targets = [
        ["time, zmsetprinter / paps", "≤ 0.50×", bl.ratio(t[names[0]], t[names[1]]),
         bl.verdict(t[names[0]] <= 0.5 * t[names[1]])],
        ["time, zmsetprinter / wrapping loop", "≤ 0.60×", bl.ratio(t[names[0]], t[names[2]]),
         bl.verdict(t[names[0]] <= 0.6 * t[names[2]])],
        ["peak memory, zmsetprinter", "< %d MiB" % MEMORY_CAP_MIB,
         "%.1f MiB" % bl.med_peak_mb(res[names[0]]),
         bl.verdict(bl.med_peak_mb(res[names[0]]) < MEMORY_CAP_MIB)]]

    # The long runs: fewer rounds, the same alternation.
    runs = max(1, min(a.runs, 3))
    bl.log("print: 200,000 lines, half wrapping")
    big = bl.alternate([(n, (lambda o=objs[n]: o(texts[200000], timeout=1800))) for n in names],
                       runs, warmup=0)
    bl.log("print: one 5 MB line")
    # The peers may take far longer on one line than on many: each gets
    # FIVE_MB_TIMEOUT_S a run, and one that does not finish is said to.
    one = {}
    for n in names:
        one[n] = []
        for _ in range(runs):
            try:
                one[n].append(objs[n](five, timeout=FIVE_MB_TIMEOUT_S))
            except subprocess.TimeoutExpired:
                one[n] = None
                break
    collated = os.path.join(work, "three-collated.zps")
    bl.run_once([zm_exe, "save", collated, "copies=3", "collate=1"], env=zm.env())
    bl.log("print: three collated copies of 20,000 lines")
    copies = bl.alternate([("copies", lambda: zm(texts[20000], ["--settings", collated]))], runs,
                          warmup=0)
    md.append("The same text at 200,000 lines (%.1f MB), and one line of 5,000,000 bytes (the "
              "long-line text run together; the wrapping loop gives it one layout), medians of "
              "%d alternating runs without a warm-up; then the 20,000 lines in three collated "
              "copies (%s pages)."
              % (os.path.getsize(texts[200000]) / 1e6, runs, zm.last_pages))
    md.append("")
    rows = []
    for label, r, n in [("200,000 lines", big, nm) for nm in names] + \
            [("one 5 MB line", one, nm) for nm in names] + \
            [("20,000 lines, 3 collated copies", copies, "copies")]:
        shown = "zmsetprinter print --settings (3 collated)" if n == "copies" else n
        if r[n] is None:
            rows.append([label, shown, "not done in %d s" % FIVE_MB_TIMEOUT_S, "—"])
            continue
        rows.append([label, shown, bl.ms(bl.med_wall(r[n])), "%.1f MiB" % bl.med_peak_mb(r[n])])
    md.append(bl.table(["text", "command", "median", "peak memory"], rows))
    md.append("")
    tb = {n: bl.med_wall(big[n]) for n in names}
    targets += [
        ["200,000 lines: time, zmsetprinter / paps", "≤ 0.50×", bl.ratio(tb[names[0]], tb[names[1]]),
         bl.verdict(tb[names[0]] <= 0.5 * tb[names[1]])],
        ["200,000 lines: time, zmsetprinter / wrapping loop", "≤ 0.60×",
         bl.ratio(tb[names[0]], tb[names[2]]), bl.verdict(tb[names[0]] <= 0.6 * tb[names[2]])],
    ]
    t5 = bl.med_wall(one[names[0]])
    for n, limit in ((names[1], 0.5), (names[2], 0.6)):
        label = "one 5 MB line: time, zmsetprinter / %s" % (
            "paps" if n == names[1] else "wrapping loop")
        if one[n] is None:
            # A peer that did not finish took longer than the limit: the
            # ratio is at most this.
            targets.append([label, "≤ %.2f×" % limit, "< %.3f×" % (t5 / FIVE_MB_TIMEOUT_S),
                            bl.verdict(t5 <= limit * FIVE_MB_TIMEOUT_S)])
        else:
            tp = bl.med_wall(one[n])
            targets.append([label, "≤ %.2f×" % limit, bl.ratio(t5, tp), bl.verdict(t5 <= limit * tp)])
    for label, r, n in (("200,000 lines", big, names[0]), ("one 5 MB line", one, names[0]),
                        ("3 collated copies", copies, "copies")):
        pk = bl.med_peak_mb(r[n])
        targets.append(["%s: peak memory, zmsetprinter" % label, "< %d MiB" % MEMORY_CAP_MIB,
                        "%.1f MiB" % pk, bl.verdict(pk < MEMORY_CAP_MIB)])
    md.append(bl.table(["measure", "target", "figure", ""], targets))
    md.append("")
    return md


LARGE_MB = 50


def large_file_section(zm_exe, work):
    """Peak memory printing a 50 MB file, named and through standard input:
    print reads either as a stream (a pipe through a temporary copy)."""
    md = ["## Memory for a %d MB file" % LARGE_MB, ""]
    block = os.path.join(work, "block.txt")
    textgen.write(block, LINES)
    big = os.path.join(work, "large.txt")
    with open(block, "rb") as f:
        chunk = f.read()
    with open(big, "wb") as f:
        written = 0
        while written < LARGE_MB * 1000 * 1000:
            f.write(chunk)
            written += len(chunk)
    size_mb = os.path.getsize(big) / (1024 * 1024)
    zm = Zm(zm_exe, work)
    env = {"PRINTSYS_BACKEND": "virtual", "PRINTSYS_SPOOL_DIR": zm.spool,
           "PRINTSYS_STATE_DIR": zm.state, "PRINTSYS_PRINTERS": "", "LC_ALL": "C.UTF-8"}
    bl.log("print: a %d MB file" % LARGE_MB)
    one = os.path.join(work, "one-line.txt")
    with open(one, "w") as f:
        f.write("one line\n")
    base = bl.run_once([zm_exe, "print", one], env=env).peak_kb / 1024
    rows, targets = [["zmsetprinter print (one line, for the base)", "—", "%.1f MiB" % base, "—",
                      1]], []
    # One run each: the peak barely varies, and a run takes most of a minute.
    for name, argv in (("zmsetprinter print FILE", [zm_exe, "print", big]),
                       ("zmsetprinter print - (from a pipe)",
                        ["sh", "-c", 'cat "$1" | "$2" print -', "sh", big, zm_exe])):
        for f in glob.glob(os.path.join(zm.spool, "*")):
            os.remove(f)
        r = bl.run_once(argv, env=env, timeout=1800)
        peak = r.peak_kb / 1024
        pdfs = glob.glob(os.path.join(zm.spool, "*.pdf"))
        pages = bl.pdf_pages(pdfs[0]) if len(pdfs) == 1 else "—"
        rows.append([name, bl.ms(r.wall_s), "%.1f MiB" % peak, "%.2f×" % (peak / size_mb), pages])
        targets.append(["peak memory, %s" % name, "< %d MiB" % MEMORY_CAP_MIB, "%.1f MiB" % peak,
                        bl.verdict(peak < MEMORY_CAP_MIB)])
    md.append("The 20,000-line text above repeated to %.1f MB, printed once each way on the "
              "default virtual printer; peak memory is the maximum resident set size from "
              "`/usr/bin/time` (for the pipe, the larger of `cat` and the tool); the "
              "target asks that it stay flat, whatever the file's size." % size_mb)
    md.append("")
    md.append(bl.table(["command", "time", "peak memory", "peak / file size", "pages"], rows))
    md.append("")
    md.append(bl.table(["measure", "target", "figure", ""], targets))
    md.append("")
    return md


LINE_LENGTHS = (100000, 200000, 400000, 800000)


def line_length_section(a, zm, work):
    """One line of growing length, and a line of 100,000 tabs and a letter."""
    md = ["## Printing one very long line", ""]
    words = " ".join(textgen.long_lines(16000))
    texts = {}
    for n in LINE_LENGTHS:
        texts[n] = os.path.join(work, "one-line-%d.txt" % n)
        with open(texts[n], "w", encoding="utf-8") as f:
            f.write(words[:n] + "\n")
    tabs = os.path.join(work, "tabs.txt")
    with open(tabs, "w") as f:
        f.write("\t" * 100000 + "A\n")
    bl.log("print: one line of %s characters" % (LINE_LENGTHS,))
    cmds = [("%d" % n, (lambda n=n: zm(texts[n]))) for n in LINE_LENGTHS]
    cmds.append(("tabs", lambda: zm(tabs)))
    res = bl.alternate(cmds, a.runs)
    md.append("`zmsetprinter print` of a file holding one line (the long-line text above run "
              "together) of the given length; medians of %d alternating runs. The marginal "
              "cost stays flat when printing is linear in the line's length." % a.runs)
    md.append("")
    rows, prev, ts = [], None, []
    for n in LINE_LENGTHS:
        t = bl.med_wall(res["%d" % n])
        ts.append(t)
        marg = "—" if prev is None else bl.ms((t - prev[1]) / (n - prev[0]) * 1000)
        rows.append(["%s characters" % format(n, ","), bl.ms(t), marg,
                     "%.1f MB" % bl.med_peak_mb(res["%d" % n])])
        prev = (n, t)
    rows.append(["100,000 tabs and a letter", bl.ms(bl.med_wall(res["tabs"])), "—",
                 "%.1f MB" % bl.med_peak_mb(res["tabs"])])
    md.append(bl.table(["line", "median", "marginal per 1,000 characters", "peak memory"], rows))
    md.append("")
    steps = [(ts[i + 1] - ts[i]) / (LINE_LENGTHS[i + 1] - LINE_LENGTHS[i]) for i in range(len(ts) - 1)]
    growth = steps[-1] / steps[-2]
    md.append("The step from 400,000 to 800,000 characters costs %s per 1,000 characters "
              "against %s from 200,000 to 400,000 (%s; target: linear, taken as 0.80× to "
              "1.25×) — %s." % (bl.ms(steps[-1] * 1000), bl.ms(steps[-2] * 1000),
                                bl.ratio(steps[-1], steps[-2]), bl.verdict(0.8 <= growth <= 1.25)))
    md.append("")
    return md


if __name__ == "__main__":
    main()
