#!/usr/bin/env python3
"""Quiet output for `make test`: one line per build and per test program, the
failures in full, and a closing line over everything that ran.

  testrun.py build LABEL -- COMMAND...   runs a build; its output only when it fails
  testrun.py ctest LABEL DIR [JOBS]      runs the tests of build folder DIR
  testrun.py record LABEL DIR -- COMMAND...
                                         runs COMMAND with its output shown and
                                         records whether it passed (the fuzz run)
  testrun.py summary DIR...              the closing line over the records in DIR...

A program that runs as one ctest test (it starts a server once for all its
cases) reports its cases through GoogleTest's XML (DIR/testrun-cases/TEST.xml);
they count one by one, skips and failures included.

Each run leaves a record (DIR/testrun-LABEL.json) for the summary. With
ZM_TEST_DEFER=1 (set by `make test`) a failed test run still exits 0, so the
remaining runs happen; the summary then exits 1.
"""
import json
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from collections import OrderedDict


def record_path(folder, label):
    return os.path.join(folder, "testrun-" + label.replace(" ", "-") + ".json")


def save_record(folder, label, record):
    os.makedirs(folder, exist_ok=True)
    with open(record_path(folder, label), "w", encoding="utf-8") as f:
        json.dump(record, f)


def finish(failed):
    if failed and os.environ.get("ZM_TEST_DEFER") != "1":
        return 1
    return 0


def build(label, command):
    start = time.monotonic()
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    took = time.monotonic() - start
    if proc.returncode != 0:
        sys.stdout.write(proc.stdout.decode("utf-8", "replace"))
        print(f"build {label}: FAILED after {took:.0f} s")
        return proc.returncode
    print(f"build {label}: ok ({took:.0f} s)")
    return 0


def skip_reason(output):
    # GoogleTest prints "file:line: Skipped" and the reason on the next lines.
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for nxt in lines[i + 1:]:
                if nxt.startswith("[  SKIPPED ]"):
                    break
                reason.append(nxt.strip())
            return " ".join(r for r in reason if r) or "no reason given"
    return "no reason given"


def gtest_cases(path):
    """The cases of a GoogleTest XML report: (name, status, text) with status
    passed, skipped or failed; None when the report cannot be read."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None
    cases = []
    for case in root.iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        failures = case.findall("failure")
        if failures:
            text = "\n".join(f.text or f.get("message") or "" for f in failures)
            cases.append((name, "failed", text))
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped = case.find("skipped")
            reason = (skipped.get("message") if skipped is not None else "") or ""
            # GoogleTest's message is "file:line\nreason"; the reason is enough.
            reason = reason.split("\n", 1)[-1].strip() or "no reason given"
            cases.append((name, "skipped", reason))
        elif case.get("status") == "notrun":
            cases.append((name, "skipped", "disabled"))
        else:
            cases.append((name, "passed", ""))
    return cases


def run_ctest(label, folder, jobs):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    program_of = {}
    if listing.returncode == 0:
        for test in json.loads(listing.stdout).get("tests", []):
            command = test.get("command") or [test["name"]]
            program_of[test["name"]] = os.path.basename(command[0])
    folder = os.path.abspath(folder)
    junit = os.path.join(folder, "testrun-junit.xml")
    if os.path.exists(junit):
        os.remove(junit)
    # Programs that run as one ctest test report their own cases here
    # (GTEST_OUTPUT, set where the tests are declared).
    cases_dir = os.path.join(folder, "testrun-cases")
    if os.path.isdir(cases_dir):
        for name in os.listdir(cases_dir):
            os.remove(os.path.join(cases_dir, name))
    start = time.monotonic()
    proc = subprocess.run(["ctest", "-j", str(jobs), "--output-junit", junit], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    took = time.monotonic() - start
    if not os.path.exists(junit):
        sys.stdout.write(proc.stdout.decode("utf-8", "replace"))
        print(f"tests {label}: ctest gave no results")
        save_record(folder, label, {"ran": 0, "skipped": [], "failed": ["ctest itself"]})
        return finish(True)

    programs = OrderedDict()
    failures, skipped = [], []
    for case in ET.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        program = program_of.get(name, "tests")
        p = programs.setdefault(program, {"passed": 0, "skipped": 0, "failed": 0, "time": 0.0})
        p["time"] += float(case.get("time") or 0)
        output = (case.findtext("system-out") or "")
        status = case.get("status")
        inner = gtest_cases(os.path.join(cases_dir, name + ".xml"))
        if inner:
            # The program's own cases count, each as one; a program that
            # failed without a failed case (it crashed, say) fails as itself.
            for inner_name, inner_status, text in inner:
                p[inner_status] += 1
                if inner_status == "skipped":
                    skipped.append(f"{inner_name}: {text}")
                elif inner_status == "failed":
                    failures.append((inner_name, program, text))
            if (case.find("failure") is not None or status == "fail") and \
                    not any(s == "failed" for _, s, _ in inner):
                p["failed"] += 1
                failures.append((name, program, output))
            continue
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            p["skipped"] += 1
            skipped.append(f"{name}: {skip_reason(output)}")
        elif case.find("failure") is not None or status == "fail":
            p["failed"] += 1
            failures.append((name, program, output))
        else:
            p["passed"] += 1

    for program, p in sorted(programs.items()):
        parts = [f"{p['passed']} passed"]
        if p["skipped"]:
            parts.append(f"{p['skipped']} skipped")
        if p["failed"]:
            parts.append(f"{p['failed']} FAILED")
        print(f"tests {label}: {program}: {', '.join(parts)} ({p['time']:.1f} s)")
    for name, program, output in failures:
        print(f"\n---- FAILED {name} ({program}) ----")
        sys.stdout.write(output if output.endswith("\n") else output + "\n")
    failed = [f[0] for f in failures]
    if proc.returncode != 0 and not failures:
        # A fault no test case carries (a discovery error, say): ctest's own words.
        sys.stdout.write(proc.stdout.decode("utf-8", "replace")[-4000:])
        failed.append(f"ctest (exit status {proc.returncode})")
    if failed:
        print()
    ran = sum(p["passed"] + p["failed"] for p in programs.values())
    result = {"ran": ran, "skipped": skipped, "failed": failed, "time": took}
    save_record(folder, label, result)
    if os.environ.get("ZM_TEST_DEFER") != "1":
        print(closing_line(f"tests {label}", result["ran"], skipped, failed))
    return finish(bool(failed))


def record(label, folder, command):
    start = time.monotonic()
    code = subprocess.run(command).returncode
    save_record(folder, label, {"ran": 1, "skipped": [], "failed": [label] if code else [],
                                "time": time.monotonic() - start})
    return finish(code != 0)


def closing_line(head, ran, skipped, failed):
    line = f"{head}: {ran} ran, {len(skipped)} skipped"
    if skipped:
        line += " (" + "; ".join(skipped) + ")"
    line += f", {len(failed)} failed"
    if failed:
        line += ": " + ", ".join(failed)
    return line


def summary(folders):
    ran, skipped, failed = 0, [], []
    for folder in folders:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not (name.startswith("testrun-") and name.endswith(".json")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                r = json.load(f)
            where = os.path.basename(os.path.normpath(folder))
            ran += r["ran"]
            skipped += [f"{s} [{where}]" for s in r["skipped"]]
            failed += [f"{s} [{where}]" for s in r["failed"]]
    print(closing_line("make test", ran, skipped, failed))
    return 1 if failed else 0


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    what = argv[1]
    if what in ("build", "record"):
        if "--" not in argv:
            print(__doc__, file=sys.stderr)
            return 2
        cut = argv.index("--")
        head, command = argv[2:cut], argv[cut + 1:]
        if what == "build":
            return build(head[0], command)
        return record(head[0], head[1], command)
    if what == "ctest":
        return run_ctest(argv[2], argv[3], argv[4] if len(argv) > 4 else os.cpu_count())
    if what == "summary":
        return summary(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
