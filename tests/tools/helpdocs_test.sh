#!/usr/bin/env bash
# The man page says what --help says, command by command, and the bash
# completion offers the tool's commands, options, keys and the names of the
# printers and papers on this machine.
# Usage: helpdocs_test.sh TOOL MAN-PAGE.gz COMPLETION   (as built or as packaged)
set -uo pipefail
tool=$1
man=$2
completion=$3
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS= PRINTSYS_SPOOL_DIR=$work/spool \
  PRINTSYS_STATE_DIR=$work/state XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
unset CUPS_SERVER

# --- the man page -----------------------------------------------------------
# The text of the no-fill block after the line HEADING, roff escapes undone.
block() {
  gzip -dc "$man" | awk -v h="$1" '
    $0 == h { found = 1; next }
    found && $0 == ".nf" { inside = 1; next }
    inside && $0 == ".fi" { exit }
    inside {
      sub(/^\\&/, "")
      gsub(/\\-/, "-")
      gsub(/\\e/, "\\")
      print
    }'
}

commands=$("$tool" --help | awk '/^commands:$/ { on = 1; next } on && NF == 0 { exit } on { print $1 }')
[[ -n $commands ]] || fail "--help lists no commands"
diff <("$tool" --help) <(block ".SH DESCRIPTION") >"$work/diff" ||
  { fail "the man page's DESCRIPTION is not 'zmsetprinter --help':"; cat "$work/diff" >&2; }
for c in $commands; do
  diff <("$tool" "$c" --help) <(block ".SS $c") >"$work/diff" ||
    { fail "the man page's section '$c' is not 'zmsetprinter $c --help':"; cat "$work/diff" >&2; }
done
sections=$(gzip -dc "$man" | sed -n 's/^\.SS //p')
[[ $sections == "$commands" ]] || fail "the man page's sections ($sections) are not the commands"

# --- the bash completion ----------------------------------------------------
# shellcheck source=/dev/null
source "$completion" || fail "the completion does not load"
complete -p zmsetprinter >/dev/null 2>&1 || fail "the completion registers nothing for zmsetprinter"

# Completes the line (its words, the last one being completed) as bash
# would with '=' among the word breaks, and gives COMPREPLY joined by '|'.
completes() {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zmsetprinter zmsetprinter "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local IFS='|'
  printf '%s' "${COMPREPLY[*]}"
}
expect() { # EXPECTED WORDS...
  local want=$1 got
  shift
  got=$(completes "$@")
  [[ $got == "$want" ]] || fail "completing '$*': got '$got', want '$want'"
}

expect "show|set|save" s
expect "printers|print" pr
expect "--help|--version" --
expect "--printer" show --pr
expect "--settings|--save-default" set --s
expect "--help|--to" convert --
expect "text|binary" convert --to ''
expect "add|delete" form ''
expect "paper=|papername=" set pap
expect "orientation=" save out.zps or
expect "portrait|landscape" set orientation =
expect "landscape" set orientation = l
# Printer names, spaces and all, as the tool lists them.
expect "Office Color MFP" show --printer Off
expect "Label Printer" print memo.txt --printer "'Lab"
expect "Draft Laser" set --printer = Dr
# Paper and bin names of the printer the line names, else of the default one.
expect "A4|A3|A5" set papername = A
expect "B5 (JIS)" set --printer "'Office Color MFP'" papername = B
expect "Manual Feed" save x.zps --printer "Office\ Color\ MFP" binname = M
label=$(completes set --printer "'Label Printer'" papername = '')
[[ -n $label && $label != *A4* ]] ||
  fail "Label Printer's papers are not its own: '$label'"
[[ $label == $("$tool" show --json --printer 'Label Printer' |
  sed -n '/"PaperList": \[/,/\]/ s/^ *"\(.*\)",\{0,1\}$/\1/p' | paste -sd '|') ]] ||
  fail "Label Printer's papers are not those show lists: '$label'"
# show takes no keys, so none is offered.
expect "" show pap

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "man page: $(wc -w <<<"$commands") command sections match --help; completion: all cases pass"
