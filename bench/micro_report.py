#!/usr/bin/env python3
"""Renders Google Benchmark JSON files as the micro-benchmark section of the
report, with the scale targets checked.

usage: micro_report.py OUT.md TITLE=FILE.json ..."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as bl  # noqa: E402

UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def fmt_ns(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def time_ns(b):
    return b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]


def render(title, path):
    md = ["### " + title, ""]
    data = json.load(open(path))
    rows, fits, skipped, by_name = [], [], [], {}
    unit = "per printer"
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            skipped.append("- Skipped `%s`: %s" % (b["name"], b.get("error_message", "")))
            continue
        agg = b.get("aggregate_name", "")
        if agg == "BigO":
            fits.append("`%s` fits %s × %s" % (
                b["name"].replace("_BigO", ""), fmt_ns(b["real_coefficient"] * UNIT_NS[b.get("time_unit", "ns")]),
                b.get("big_o", "?")))
            continue
        if agg == "RMS":
            fits[-1] += " (RMS %.0f%%)" % (b.get("rms", 0) * 100) if fits else ""
            continue
        if b.get("run_type") == "aggregate" and agg != "median":
            continue
        name = b.get("run_name", b["name"])
        per = b.get("per_printer", b.get("per_line"))
        unit = "per printer" if "per_printer" in b else "per line"
        by_name[name] = b
        rows.append(["`%s`" % name, fmt_ns(time_ns(b)),
                     fmt_ns(per * 1e9) if per is not None else ""])
    if rows:
        has_per = any(r[2] for r in rows)
        header = ["benchmark", "time"] + ([unit] if has_per else [])
        md.append(bl.table(header, [r if has_per else r[:2] for r in rows]))
        md.append("")
    if fits:
        md.append("Complexity fits over the sizes: " + "; ".join(fits) + ".")
        md.append("")
    md.extend(skipped)
    if skipped:
        md.append("")
    return md, by_name


def scale_targets(by_name):
    out = []
    w = by_name.get("BM_CopiesWrite")
    if w and "forms_reads_per_write" in w:
        n = w["forms_reads_per_write"]
        out.append(["forms store reads per `Copies` write (virtual printer)", "≤ 1",
                    "%.2f" % n, bl.verdict(n <= 1.0)])
    b = by_name.get("BM_PrinterList/10000")
    if b:
        t = time_ns(b)
        out.append(["`PrinterList` at 10,000 virtual printers", "≤ 10 ms", fmt_ns(t),
                    bl.verdict(t <= 10e6)])
    for name in ("BM_MatchLastPrinter", "BM_MatchNoPrinter"):
        small, big = by_name.get(name + "/1000"), by_name.get(name + "/10000")
        if small and big and small.get("per_printer") and big.get("per_printer"):
            r = big["per_printer"] / small["per_printer"]
            out.append(["`%s`: per-printer cost at 10,000 / at 1,000" % name,
                        "linear (≈ 1.00×, ≤ 1.25×)", "%.2f×" % r, bl.verdict(r <= 1.25)])
    return out


def main():
    out = sys.argv[1]
    md = ["## Micro-benchmarks", "",
          "Google Benchmark, wall time per iteration, the median of its repetitions. "
          "\"Per printer\" and \"per line\" divide by the number of installed printers or printed "
          "lines, so a flat column means linear growth.", ""]
    targets = []
    for arg in sys.argv[2:]:
        title, _, path = arg.partition("=")
        if not os.path.exists(path):
            why = open(path + ".skip").read().strip() if os.path.exists(path + ".skip") else \
                "%s was not run" % os.path.basename(path)
            md.append("### " + title)
            md.append("")
            md.append("Skipped: %s." % why)
            md.append("")
            continue
        sec, by_name = render(title, path)
        md.extend(sec)
        targets.extend(scale_targets(by_name))
    if targets:
        md.append("Targets:")
        md.append("")
        md.append(bl.table(["measure", "target", "figure", ""], targets))
        md.append("")
    open(out, "w").write("\n".join(md) + "\n")


if __name__ == "__main__":
    main()
