"""Shared pieces of the whole-process comparisons: alternating runs, medians,
peak memory from /usr/bin/time, and the Markdown the report is made of."""

import os
import signal
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


class Run:
    def __init__(self, wall_s, peak_kb, stdout):
        self.wall_s = wall_s
        self.peak_kb = peak_kb
        self.stdout = stdout


def run_once(argv, env=None, cwd=None, stdout_path=None, timeout=600):
    """Runs argv once under /usr/bin/time; wall time is taken here, around the
    whole process, so every command pays the same fork and exec."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        cmd = [TIME, "-f", "%M", "-o", tf.name] + list(argv)
        out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
        try:
            start = time.perf_counter()
            # A session of its own, so that a command past its time is ended
            # with everything it started, not only the timer.
            p = subprocess.Popen(cmd, env=full_env, cwd=cwd, stdout=out,
                                 stderr=subprocess.PIPE, start_new_session=True)
            try:
                stdout_data, stderr_data = p.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.communicate()
                raise
            wall = time.perf_counter() - start
            p.stdout, p.stderr = stdout_data, stderr_data
        finally:
            if stdout_path:
                out.close()
        if p.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), p.returncode,
                                                        p.stderr.decode(errors="replace")[-800:]))
        lines = [l for l in open(tf.name).read().split("\n") if l.strip()]
        peak = int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0
    return Run(wall, peak, p.stdout.decode(errors="replace") if p.stdout else "")


def alternate(commands, runs, warmup=1, balanced=False):
    """commands: list of (name, callable returning a Run). Runs them A B C A B C
    ... runs times after warmup rounds; returns {name: [Run, ...]}. Balanced
    runs every other round in reverse (A B C C B A ...), so that no command
    always follows the same one: for commands of a few milliseconds against a
    server, what ran just before weighs on the figure."""
    results = {name: [] for name, _ in commands}
    for r in range(warmup + runs):
        order = commands[::-1] if balanced and r % 2 else commands
        for name, fn in order:
            res = fn()
            if r >= warmup:
                results[name].append(res)
        log("  round %d/%d done" % (r + 1, warmup + runs))
    return results


def median(values):
    return statistics.median(values)


def med_wall(runs):
    return median([r.wall_s for r in runs])


def med_peak_mb(runs):
    return median([r.peak_kb for r in runs]) / 1024.0


def spread(runs):
    w = sorted(r.wall_s for r in runs)
    return w[0], w[-1]


def ms(s):
    return "%.1f ms" % (s * 1000.0)


def ratio(a, b):
    return "%.2f×" % (a / b) if b else "n/a"


def verdict(ok):
    return "met" if ok else "**missed**"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join(" --- " for _ in header) + "|"]
    for r in rows:
        out.append("| " + " | ".join(str(c) for c in r) + " |")
    return "\n".join(out)


def have(program):
    return shutil.which(program) is not None


def pdf_pages(path):
    try:
        out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    except FileNotFoundError:
        return None
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None
