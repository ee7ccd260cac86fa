#!/usr/bin/env python3
"""Start-up to the first paint: the demo (zmdemo) against a bare Qt window with
the same two widgets and the same file, both under one Xvfb started here.

"First paint" is the moment the program's first frame has been painted and
handed to the X server: each program, when ZM_FIRST_PAINT is set, prints
"first-paint NS" (the monotonic clock) from a zero timer queued by its window's
first paint event, after a round trip to the server, and quits. Start-up is
that stamp minus the monotonic time just before the process was started.

usage: startup_compare.py BUILD_DIR OUT.md [--runs N]"""

import argparse
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as bl  # noqa: E402
import textgen  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def start_once(exe, cwd, display, spool):
    env = dict(os.environ)
    env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "ZM_FIRST_PAINT": "1",
                "PRINTSYS_BACKEND": "virtual", "PRINTSYS_SPOOL_DIR": spool,
                "PRINTSYS_STATE_DIR": spool, "LC_ALL": "C.UTF-8"})
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        t0 = time.monotonic_ns()
        p = subprocess.run([bl.TIME, "-f", "%M", "-o", tf.name, exe], env=env, cwd=cwd,
                           capture_output=True, text=True, timeout=60)
        lines = [l for l in open(tf.name).read().split("\n") if l.strip()]
        peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    stamp = None
    for line in p.stdout.splitlines():
        if line.startswith("first-paint "):
            stamp = int(line.split()[1])
    if p.returncode != 0 or stamp is None:
        raise RuntimeError("%s reported no first paint (exit %d): %s"
                           % (os.path.basename(exe), p.returncode, p.stderr[-500:]))
    return bl.Run((stamp - t0) / 1e9, peak, p.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    a.runs = max(a.runs, 15)  # cheap runs, and start-up wanders most

    demo = os.path.join(a.build, "app", "zmdemo")
    bare = os.path.join(a.build, "bench", "bare_window")
    md = ["## Start-up to first paint", ""]
    md.append(__doc__.split("usage:")[0].split("\n\n", 1)[1].strip().replace("\n", " "))
    md.append("")

    missing = []
    if not os.access(bare, os.X_OK):
        missing.append("the bare Qt window was not built (Qt 6 missing)")
    if not os.access(demo, os.X_OK):
        missing.append("the demo program zmdemo is not built yet")
    if not shutil.which("Xvfb"):
        missing.append("Xvfb is not installed")
    if missing:
        md.append("Skipped: " + "; ".join(missing) + ".")
        open(a.out, "w").write("\n".join(md) + "\n")
        return

    work = tempfile.mkdtemp(prefix="zmbench-startup-")
    atexit.register(shutil.rmtree, work, True)
    run = os.path.join(work, "run")
    os.makedirs(run)
    spool = os.path.join(work, "spool")
    os.makedirs(spool)
    test_txt = os.path.join(REPO, "Test.txt")
    if os.path.exists(test_txt):
        shutil.copy(test_txt, os.path.join(work, "Test.txt"))
        what = "the repository's Test.txt"
    else:
        textgen.write(os.path.join(work, "Test.txt"), 200)
        what = "200 generated lines"
    x = Xvfb()
    try:
        try:
            start_once(demo, run, x.display, spool)
        except RuntimeError as e:
            md.append("Skipped: the demo does not report its first paint (ZM_FIRST_PAINT): %s" % e)
            open(a.out, "w").write("\n".join(md) + "\n")
            return
        bl.log("start-up: zmdemo against bare_window")
        res = bl.alternate([("zmdemo", lambda: start_once(demo, run, x.display, spool)),
                            ("bare Qt window", lambda: start_once(bare, run, x.display, spool))],
                           a.runs)
    finally:
        x.stop()
    md.append("Both show %s; %d alternating runs after one warm-up round." % (what, a.runs))
    md.append("")
    rows = []
    for name in ("zmdemo", "bare Qt window"):
        lo, hi = bl.spread(res[name])
        rows.append([name, bl.ms(bl.med_wall(res[name])), "%s – %s" % (bl.ms(lo), bl.ms(hi)),
                     "%.1f MB" % bl.med_peak_mb(res[name])])
    md.append(bl.table(["program", "median to first paint", "range", "peak memory"], rows))
    md.append("")
    t_demo, t_bare = bl.med_wall(res["zmdemo"]), bl.med_wall(res["bare Qt window"])
    md.append(bl.table(["measure", "target", "figure", ""],
                       [["start-up, zmdemo / bare Qt window", "≤ 1.00×", bl.ratio(t_demo, t_bare),
                         bl.verdict(t_demo <= t_bare)]]))
    md.append("")
    open(a.out, "w").write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()
