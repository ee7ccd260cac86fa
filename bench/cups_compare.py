#!/usr/bin/env python3
"""CUPS on a private server with 1, 2, 10 and 200 queues: `zmsetprinter printers`
against `lpstat -e` and `zmsetprinter show --printer Q` against
`lpoptions -p Q -l` (whole processes, alternating, with peak memory), one
property write at each size in one process (and at 2 and 200 queues side by
side, on two servers at once), PrinterList against
cupsGetDests2 in one process, and the number of requests the CUPS back end
sends for each step, counted from the server's access log.

usage: cups_compare.py BUILD_DIR OUT.md [--runs N]"""

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as bl  # noqa: E402
import cups_server  # noqa: E402
import delay_proxy  # noqa: E402
import textgen  # noqa: E402

QUEUE_COUNTS = (1, 2, 10, 200)
# Peak resident memory of ours against the peer's, at most.
MEMORY_RATIO = 1.3


def zm_commands(zm):
    out = subprocess.run([zm, "--help"], capture_output=True, text=True).stdout
    return {l.split()[0] for l in out.splitlines() if l.startswith("  ") and l.split()}


def log_ops(lines):
    return [l.split()[-2] if len(l.split()) >= 2 else "?" for l in lines]


def ops_summary(ops):
    c = collections.Counter(ops)
    return ", ".join("%s × %d" % (k, v) if v > 1 else k for k, v in c.items()) or "none"


def counted(server, argv, env):
    before = len(server.settled_log_lines())
    p = subprocess.run(argv, env=server.client_env(env), capture_output=True, text=True)
    lines = server.settled_log_lines()[before:]
    return p, log_ops(lines)


def step_times(server, cups_requests, queue, env, runs, cups_server_address):
    """Median wall time of each step of cups_requests over RUNS runs."""
    times, counts = collections.defaultdict(list), {}
    for _ in range(runs):
        e = server.client_env(env)
        e["CUPS_SERVER"] = cups_server_address
        p = subprocess.run([cups_requests, server.access_log(), queue], env=e,
                           capture_output=True, text=True)
        if p.returncode != 0:
            return None, None
        for line in p.stdout.splitlines():
            step, count, _, ms = (line.split("\t") + ["", "", "", ""])[:4]
            if ms:
                times[step].append(float(ms) / 1000.0)
                counts[step] = count
    return {k: bl.median(v) for k, v in times.items()}, counts


def far_away(server, cups_requests, queue, env, runs):
    """The steps of cups_requests here and through a 20 ms delaying proxy."""
    near, counts = step_times(server, cups_requests, queue, env, runs, server.env["CUPS_SERVER"])
    proxy = delay_proxy.DelayProxy(server.port)
    try:
        far, _ = step_times(server, cups_requests, queue, env, runs, "127.0.0.1:%d" % proxy.port)
    finally:
        proxy.stop()
    if not near or not far:
        return []
    return [[step, counts[step], bl.ms(near[step]), bl.ms(far[step])] for step in near if step in far]


def write_side_by_side(cups_bench, zm_env, rounds):
    """One property write's wall and CPU time (ms) at 2 and at 200 queues, on two
    servers running at once and measured in alternation, so that the machine's
    wandering load falls on both sizes alike. None when the write is skipped."""
    servers = {}
    try:
        for n in (2, 200):
            servers[n] = cups_server.CupsServer()
            servers[n].set_queue_count(n)
        got = {n: ([], []) for n in servers}
        order = [2, 200]
        for _ in range(rounds):
            for n in order:
                with tempfile.NamedTemporaryFile(suffix=".json") as jf:
                    subprocess.run([cups_bench, "--benchmark_filter=^BM_PropertyWrite_Cups$",
                                    "--benchmark_min_time=0.3", "--benchmark_repetitions=3",
                                    "--benchmark_report_aggregates_only=true",
                                    "--benchmark_out_format=json",
                                    "--benchmark_out=" + jf.name],
                                   env=servers[n].client_env(zm_env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                    data = json.load(open(jf.name))
                for b in data["benchmarks"]:
                    if b.get("error_occurred"):
                        return None
                    if b.get("aggregate_name") == "median":
                        got[n][0].append(b["real_time"])
                        got[n][1].append(b["cpu_time"])
            order.reverse()
        if not all(got[n][0] for n in got):
            return None
        return {n: (bl.median(got[n][0]), bl.median(got[n][1])) for n in got}
    finally:
        for s in servers.values():
            s.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    zm = os.path.join(build, "tools", "zmsetprinter")
    cups_bench = os.path.join(build, "bench", "cups_bench")
    cups_requests = os.path.join(build, "bench", "cups_requests")
    # Brought up to date first: cups_requests is left out of the build's
    # default targets, and a program left from an older build would measure
    # older code. One that does not build is left out of the report.
    for target in ("zmsetprinter", "cups_bench", "cups_requests"):
        built = subprocess.run(["cmake", "--build", build, "--target", target],
                               capture_output=True, text=True)
        if built.returncode != 0:
            print("cups_compare: %s does not build; left out" % target, file=sys.stderr)
            path = {"zmsetprinter": zm, "cups_bench": cups_bench}.get(target, cups_requests)
            if os.path.exists(path):
                os.remove(path)

    md = ["## CUPS", ""]
    if not shutil.which("cupsd") or not shutil.which("lpstat"):
        md.append("Skipped: cupsd or lpstat is not installed (scripts/setup.sh installs them).")
        open(a.out, "w").write("\n".join(md) + "\n")
        return
    md.append("A private cupsd (its own configuration, state and logs; a loopback port; "
              "every request written to its access log) with queues printing to /dev/null "
              "under a small PostScript printer description. `zmsetprinter` runs with "
              "`PRINTSYS_BACKEND=cups`. Whole-process figures are medians of %d alternating "
              "runs after one warm-up round, every other round in reverse order." % a.runs)
    md.append("")

    zm_env = {"PRINTSYS_BACKEND": "cups", "LC_ALL": "C.UTF-8"}
    server = cups_server.CupsServer()
    notes = []
    try:
        # Does this build's CUPS back end work at all?
        server.set_queue_count(1)
        p = subprocess.run([zm, "printers"], env=server.client_env(zm_env), capture_output=True,
                           text=True)
        zm_ok = p.returncode == 0 and "bench-000" in p.stdout
        if not zm_ok:
            notes.append("- Skipped `zmsetprinter printers` on CUPS: it fails on the private "
                         "server (%s)." % (p.stderr.strip().splitlines() or ["no output"])[-1])

        rows, show_rows, user_rows, targets, micro_rows = [], [], [], [], []
        # Run as root, the commands below also run as nobody, the way a user meets them.
        as_user = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                   if os.geteuid() == 0 and shutil.which("setpriv") else None)
        for n in QUEUE_COUNTS:
            bl.log("CUPS: %d queues" % n)
            server.set_queue_count(n)
            cmds = []
            if zm_ok:
                cmds.append(("zmsetprinter printers",
                             lambda: bl.run_once([zm, "printers"], env=dict(server.env, **zm_env))))
            cmds.append(("lpstat -e", lambda: bl.run_once(["lpstat", "-e"], env=server.env)))
            shown = "bench-000"
            if zm_ok:
                cmds.append(("zmsetprinter show",
                             lambda: bl.run_once([zm, "show", "--printer", shown],
                                                 env=dict(server.env, **zm_env))))
            cmds.append(("lpoptions -l", lambda: bl.run_once(["lpoptions", "-p", shown, "-l"],
                                                             env=server.env)))
            if as_user:
                # The same two as a user who is not root: libcups reads a queue's
                # printer description straight from the server's folder where it
                # can (mode 0640, root and lp), and fetches it otherwise, as we do.
                if zm_ok:
                    cmds.append(("zmsetprinter show, user",
                                 lambda: bl.run_once(as_user + [zm, "show", "--printer", shown],
                                                     env=dict(server.env, **zm_env))))
                cmds.append(("lpoptions -l, user",
                             lambda: bl.run_once(as_user + ["lpoptions", "-p", shown, "-l"],
                                                 env=server.env)))
            res = bl.alternate(cmds, a.runs, balanced=True)
            queues = "%d queue%s" % (n, "" if n == 1 else "s")
            for ours, peer, label, out in (
                    ("zmsetprinter printers", "lpstat -e", "`zmsetprinter printers` / `lpstat -e`",
                     rows),
                    ("zmsetprinter show", "lpoptions -l",
                     "`zmsetprinter show --printer Q` / `lpoptions -p Q -l`", show_rows)) + ((
                    ("zmsetprinter show, user", "lpoptions -l, user",
                     "`zmsetprinter show --printer Q` / `lpoptions -p Q -l` as a user",
                     user_rows),) if as_user else ()):
                t_lp, m_lp = bl.med_wall(res[peer]), bl.med_peak_mb(res[peer])
                row = [n, bl.ms(t_lp), "%.1f MB" % m_lp]
                if zm_ok:
                    t_zm, m_zm = bl.med_wall(res[ours]), bl.med_peak_mb(res[ours])
                    row += [bl.ms(t_zm), "%.1f MB" % m_zm, bl.ratio(t_zm, t_lp),
                            bl.ratio(m_zm, m_lp)]
                    targets.append(["%s, %s" % (label, queues), "≤ 1.00×",
                                    bl.ratio(t_zm, t_lp), bl.verdict(t_zm <= t_lp)])
                    targets.append(["peak memory, %s, %s" % (label, queues),
                                    "≤ %.2f×" % MEMORY_RATIO, bl.ratio(m_zm, m_lp),
                                    bl.verdict(m_zm <= MEMORY_RATIO * m_lp)])
                else:
                    row += ["skipped", "", "", ""]
                out.append(row)

            # In one process, against the same server.
            if os.access(cups_bench, os.X_OK):
                with tempfile.NamedTemporaryFile(suffix=".json") as jf:
                    subprocess.run([cups_bench, "--benchmark_min_time=0.5",
                                    "--benchmark_repetitions=5",
                                    "--benchmark_report_aggregates_only=true",
                                    "--benchmark_out_format=json", "--benchmark_out=" + jf.name],
                                   env=server.client_env(zm_env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                    data = json.load(open(jf.name))
                got, errors = {}, {}
                for b in data["benchmarks"]:
                    name = b.get("run_name", b["name"])
                    if b.get("error_occurred"):
                        errors[name] = b.get("error_message", "")
                    elif b.get("aggregate_name") == "median":
                        got[name] = b["real_time"] / 1000.0  # ms to s
                t_dests = got.get("BM_cupsGetDests2")
                t_list = got.get("BM_PrinterList_Cups")
                t_write = got.get("BM_PropertyWrite_Cups")
                micro_rows.append([n, bl.ms(t_list) if t_list else "skipped",
                                   bl.ms(t_dests) if t_dests else "skipped",
                                   bl.ratio(t_list, t_dests) if t_list and t_dests else "",
                                   "%.2f ms" % (t_write * 1000) if t_write else "skipped"])
                if n == 200 and t_list and t_dests:
                    targets.insert(0, ["`PrinterList` / `cupsGetDests2`, 200 queues", "≤ 0.25×",
                                       bl.ratio(t_list, t_dests),
                                       bl.verdict(t_list <= 0.25 * t_dests)])
                for name, msg in errors.items():
                    note = "- Skipped `%s`: %s" % (name, msg)
                    if note not in notes:
                        notes.append(note)

        md.append("Listing the queues, whole processes (time: median wall time; memory: "
                  "median peak resident set from `/usr/bin/time`):")
        md.append("")
        def head(peer, ours):
            return ["queues", peer, "memory", ours, "memory", "time ratio", "memory ratio"]
        md.append(bl.table(head("`lpstat -e`", "`zmsetprinter printers`"), rows))
        md.append("")
        md.append("Showing one queue's settings (`bench-000`), whole processes, the same runs:")
        md.append("")
        md.append(bl.table(head("`lpoptions -p Q -l`", "`zmsetprinter show --printer Q`"),
                           show_rows))
        md.append("")
        if user_rows:
            md.append("The same two run as a user who is not root (nobody, through `setpriv`), "
                      "in the same runs: lpoptions then fetches the queue's printer description "
                      "from the server as `show` does, where as root it reads the server's "
                      "copy (mode 0640) from the server's folder:")
            md.append("")
            md.append(bl.table(head("`lpoptions -p Q -l`", "`zmsetprinter show --printer Q`"),
                               user_rows))
            md.append("")
        if micro_rows:
            md.append("In one process (Google Benchmark, median of 5 repetitions): the "
                      "component's `PrinterList` through the CUPS back end against libcups' "
                      "`cupsGetDests2`, and one property write (`Copies`, alternating 2 and "
                      "3) on the bound queue `bench-001`:")
            md.append("")
            md.append(bl.table(["queues", "`PrinterList`", "`cupsGetDests2`", "ratio",
                                "one property write"], micro_rows))
            md.append("")
        if os.access(cups_bench, os.X_OK):
            side = write_side_by_side(cups_bench, zm_env, max(7, a.runs))
            if side:
                (w2, c2), (w200, c200) = side[2], side[200]
                md.append("One property write at 2 and at 200 queues side by side: two servers "
                          "at once, the write's benchmark run against each in turn (%d rounds, "
                          "the order swapped each round), medians of the rounds' medians; CPU "
                          "time is the writing thread's own:" % max(7, a.runs))
                md.append("")
                md.append(bl.table(["queues", "wall time", "CPU time"],
                                   [[2, "%.3f ms" % w2, "%.3f ms" % c2],
                                    [200, "%.3f ms" % w200, "%.3f ms" % c200]]))
                md.append("")
                for what, r in (("wall", w200 / w2), ("CPU", c200 / c2)):
                    targets.append(["one property write, 200 queues / 2 queues (%s time)" % what,
                                    "the same (≤ 1.10×)", "%.2f×" % r, bl.verdict(r <= 1.10)])

        # Requests, on a server of 10 queues.
        server.set_queue_count(10)
        queue = "bench-004"
        req_rows, far_rows = [], []
        if os.access(cups_requests, os.X_OK):
            p = subprocess.run([cups_requests, server.access_log(), queue],
                               env=server.client_env(zm_env), capture_output=True, text=True)
            if p.returncode == 0:
                for line in p.stdout.splitlines():
                    step, count, ops = (line.split("\t") + ["", ""])[:3]
                    req_rows.append([step, count, ops_summary(ops.split())])
                    if step.startswith("one property write"):
                        targets.append(["requests for one property write", "≤ 3", count,
                                        bl.verdict(int(count) <= 3)])
                    if step.startswith("binding"):
                        targets.append(["requests for binding a printer by name", "≤ 3", count,
                                        bl.verdict(int(count) <= 3)])
                far_rows = far_away(server, cups_requests, queue, zm_env, a.runs)
            else:
                notes.append("- Skipped the per-step request counts: cups_requests failed (%s)."
                             % (p.stderr.strip().splitlines() or ["no output"])[-1])
        else:
            notes.append("- Skipped the per-step request counts (PrinterList, binding, one "
                         "property write): cups_requests does not build yet.")
        commands = zm_commands(zm) if zm_ok else set()
        work = tempfile.mkdtemp(prefix="zmbench-cupsreq-")
        text = os.path.join(work, "text.txt")
        textgen.write(text, 100)
        whole = [("`zmsetprinter printers` (whole process)", "printers", [zm, "printers"]),
                 ("`zmsetprinter show` (whole process)", "show",
                  [zm, "show", "--printer", queue]),
                 ("`zmsetprinter set copies=2` (whole process)", "set",
                  [zm, "set", "--printer", queue, "copies=2"]),
                 ("`zmsetprinter print` of 100 lines (whole process)", "print",
                  [zm, "print", "--printer", queue, text])]
        for label, cmd, argv in whole:
            if cmd not in commands:
                notes.append("- Skipped the requests of `zmsetprinter %s`: %s." % (
                    cmd, "the command does not exist yet" if zm_ok else "the CUPS back end "
                    "does not work yet"))
                continue
            p, ops = counted(server, argv, zm_env)
            if p.returncode != 0:
                notes.append("- `zmsetprinter %s` failed on CUPS: %s" % (
                    cmd, (p.stderr.strip().splitlines() or ["no output"])[-1]))
                continue
            req_rows.append([label, len(ops), ops_summary(ops)])
            most = {"printers": 2, "show": 4}.get(cmd)
            if most:
                targets.append(["requests for `zmsetprinter %s` (whole process)" % cmd,
                                "≤ %d" % most, len(ops), bl.verdict(len(ops) <= most)])
        p, ops = counted(server, ["lpstat", "-e"], {})
        req_rows.append(["`lpstat -e`, for comparison", len(ops), ops_summary(ops)])
        md.append("Requests sent to the server (10 queues), from its access log:")
        md.append("")
        md.append(bl.table(["step", "requests", "operations"], req_rows))
        md.append("")
        if far_rows:
            md.append("The same steps in one process against the server 20 ms away (a proxy on "
                      "this machine holding every chunk 10 ms in each direction), median of %d "
                      "runs, each on a fresh back end:" % a.runs)
            md.append("")
            md.append(bl.table(["step", "requests", "here", "20 ms away"], far_rows))
            md.append("")
        shutil.rmtree(work, ignore_errors=True)
    finally:
        server.stop()

    if targets:
        md.append(bl.table(["measure", "target", "figure", ""], targets))
        md.append("")
    md.extend(notes)
    if notes:
        md.append("")
    open(a.out, "w").write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()
