#!/usr/bin/env python3
"""Makes zmsetprinter's man page and bash completion from the tool's own
--help texts, so neither can say other than the tool.

Usage: helpdocs.py TOOL COMPLETION-TEMPLATE OUT-DIR
Writes OUT-DIR/zmsetprinter.1, zmsetprinter.1.gz and zmsetprinter.bash.

The man page holds `zmsetprinter --help` whole under DESCRIPTION and each
`zmsetprinter COMMAND --help` whole in a section of its own under COMMANDS,
line for line (no-fill mode). The completion takes the commands, their
options and sub-commands, and the keys of the commands that take KEY=VALUE,
from the same texts."""

import gzip
import os
import re
import subprocess
import sys


def help_text(tool, *args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return subprocess.run([tool, *args, "--help"], check=True, capture_output=True,
                          env=env).stdout.decode("utf-8")


def commands_of(general):
    """The command names listed under 'commands:' in --help."""
    names = []
    lines = general.split("\n")
    start = lines.index("commands:") + 1
    for line in lines[start:]:
        if not line.strip():
            break
        names.append(line.split()[0])
    if not names:
        sys.exit("helpdocs: --help lists no commands")
    return names


def usage_lines(text):
    """The usage paragraph's lines, without 'usage: ' and 'zmsetprinter '."""
    para = text.split("\n\n", 1)[0].split("\n")
    out = []
    for line in para:
        line = line.strip()
        line = re.sub(r"^usage: ", "", line)
        line = re.sub(r"^zmsetprinter ", "", line)
        out.append(line)
    return out


def roff_line(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def verbatim(text):
    body = text[:-1] if text.endswith("\n") else text
    return [".nf"] + [roff_line(line) for line in body.split("\n")] + [".fi"]


def man_page(version, general, details):
    summary = general.split("\n\n")[1].replace("\n", " ")
    summary = re.sub(r"\s*\([^)]*\)", "", summary).rstrip(".")
    out = [
        '.TH ZMSETPRINTER 1 "" "%s" "User Commands"' % roff_line(version),
        ".SH NAME",
        "zmsetprinter \\- " + roff_line(summary[0].lower() + summary[1:]),
        ".SH SYNOPSIS",
        ".nf",
    ]
    for name, text in details:
        out += [roff_line("zmsetprinter " + u) for u in usage_lines(text)]
    out += ["zmsetprinter \\-\\-help | \\-\\-version"]
    out += [".fi", ".SH DESCRIPTION"] + verbatim(general) + [".SH COMMANDS"]
    for name, text in details:
        out += [".SS " + roff_line(name)] + verbatim(text)
    return "\n".join(out) + "\n"


OPTION = re.compile(r"(--[a-z][a-z-]*)(?: ([A-Z][A-Z_,]*|[a-z]+(?:\|[a-z]+)+))?")


def completion(template, general, details):
    names = [n for n, _ in details]
    options, valued, choices, subs, keys = {}, {}, {}, {}, {}
    for name, text in details:
        usage = usage_lines(text)
        opts, vals = ["--help"], []
        for line in usage:
            for opt, arg in OPTION.findall(line):
                if opt not in opts:
                    opts.append(opt)
                if arg and opt not in vals:
                    vals.append(opt)
                    if "|" in arg:
                        choices[opt] = arg.replace("|", " ")
            words = line.split()
            if len(words) > 1 and words[0] == name and re.fullmatch(r"[a-z]+", words[1]):
                subs.setdefault(name, []).append(words[1])
        options[name] = opts
        valued[name] = vals
        if any("KEY=VALUE" in line for line in usage):
            section = text.split("keys, applied in the order given:\n", 1)
            if len(section) == 2:
                found = []
                for line in section[1].split("\n"):
                    m = re.match(r"  ([a-z]+)=(\S+)", line)
                    if not m:
                        break
                    found.append(m.group(1))
                    if "|" in m.group(2):
                        choices[m.group(1)] = m.group(2).replace("|", " ")
                keys[name] = found

    def assoc(var, table):
        rows = " ".join('[%s]="%s"' % (k, " ".join(v) if isinstance(v, list) else v)
                        for k, v in sorted(table.items()))
        return "_zmsetprinter_%s=(%s)" % (var, rows)

    data = "\n".join([
        '_zmsetprinter_commands="%s"' % " ".join(names),
        "declare -gA " + assoc("options", options),
        "declare -gA " + assoc("valued", valued),
        "declare -gA " + assoc("choices", choices),
        "declare -gA " + assoc("subcommands", subs),
        "declare -gA " + assoc("keys", keys),
    ])
    with open(template, encoding="utf-8") as f:
        text = f.read()
    if "@TABLES@" not in text:
        sys.exit("helpdocs: the completion template has no @TABLES@")
    return text.replace("@TABLES@", data)


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, template, out = sys.argv[1:]
    general = help_text(tool)
    version = subprocess.run([tool, "--version"], check=True, capture_output=True,
                             text=True).stdout.strip()
    details = [(name, help_text(tool, name)) for name in commands_of(general)]
    page = man_page(version, general, details)
    write(os.path.join(out, "zmsetprinter.1"), page)
    with open(os.path.join(out, "zmsetprinter.1.gz.tmp"), "wb") as raw:
        # No name or time in the header: the same page gives the same bytes.
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as z:
            z.write(page.encode("utf-8"))
    os.replace(os.path.join(out, "zmsetprinter.1.gz.tmp"), os.path.join(out, "zmsetprinter.1.gz"))
    write(os.path.join(out, "zmsetprinter.bash"), completion(template, general, details))


if __name__ == "__main__":
    main()
