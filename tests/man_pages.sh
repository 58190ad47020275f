#!/usr/bin/env bash
# The manual pages format without a single warning, have the sections a
# user looks for, and describe every option letter that each program
# accepts. The accepted letters are found by asking the built programs
# themselves: a letter is accepted when the program does not answer
# "Unrecognized option" to it.
#   tests/man_pages.sh <source folder> <build folder> [project program] [rastplot program]
set -uo pipefail
source_dir=$1
build_dir=$2
declare -A programs=([project]=${3:-$build_dir/project/project} [rastplot]=${4:-$build_dir/rastplot/rastplot})
failures=0
checks=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }

for tool in groff mandoc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh test installs it)" >&2; exit 1; }
done

# Letters that the usage text names: the synopsis (from "usage:" to the
# first empty line) and the option that starts each line of the rest.
usage_letters() {
  "$1" 2>&1 </dev/null | awk '
    /usage:/ { synopsis = 1 }
    synopsis && /^[[:space:]]*$/ { synopsis = 0 }
    synopsis {
      line = $0
      while (match(line, /(^|[ \t[])-[A-Za-z:]/)) {
        print substr(line, RSTART + RLENGTH - 1, 1)
        line = substr(line, RSTART + RLENGTH)
      }
    }
    !synopsis && /^\t *-[A-Za-z:]/ {
      # "-X -Y shift ..." names two options at once.
      for (i = 1; i <= NF && $i ~ /^-[A-Za-z:]/; i++) print substr($i, 2, 1)
    }' | sort -u
}

# Letters the program accepts, and the bare "-" (written as "dash").
accepted_letters() {
  local program=$1 letter answer
  for letter in {A..Z} {a..z} :; do
    answer=$(timeout 20 "$program" "-$letter" 2>&1 >/dev/null </dev/null)
    grep -q "Unrecognized option -$letter" <<<"$answer" || echo "$letter"
  done
  answer=$(timeout 20 "$program" - 2>&1 >/dev/null </dev/null)
  grep -q "Unrecognized option" <<<"$answer" || echo dash
}

for name in project rastplot; do
  page=$source_dir/man/$name.1
  program=${programs[$name]}
  [ -f "$page" ] || { fail "$page is missing"; continue; }

  # Formatting: not one warning from groff (every warning enabled) or mandoc.
  for device in ps utf8; do
    check
    warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1) || fail "groff -T$device failed on $name.1"
    [ -z "$warnings" ] || fail "groff -T$device warns about $name.1:"$'\n'"$warnings"
  done
  check
  warnings=$(mandoc -Tlint "$page" 2>&1)
  [ -z "$warnings" ] || fail "mandoc -Tlint warns about $name.1:"$'\n'"$warnings"

  check
  head -n 1 "$page" | grep -q "^\.TH ${name^^} 1 " || fail "$name.1 does not begin with .TH ${name^^} 1"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"INPUT FORMAT"' '"OUTPUT FORMAT"' '"EXIT STATUS"' ENVIRONMENT EXAMPLES NOTES '"SEE ALSO"'; do
    check
    grep -qx "\.SH $section" "$page" || fail "$name.1 has no section $section"
  done

  # The options as a reader sees them: the tags of the OPTIONS section,
  # which start 7 columns in.
  options=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p')
  accepted=$(accepted_letters "$program")
  usage=$(usage_letters "$program")
  check
  [ "$(wc -w <<<"$accepted")" -ge 10 ] || fail "$name accepts only [$accepted]: the probe cannot be right"
  for letter in $usage; do
    check
    grep -qx -- "$letter" <<<"$accepted" || fail "$name's usage names -$letter, which it does not accept"
  done
  for letter in $accepted; do
    check
    if [ "$letter" = dash ]; then
      grep -Eq '^ {7}-( |$)' <<<"$options" || fail "$name.1 does not describe the bare -"
    else
      grep -Eq -- "^ {7}-$letter" <<<"$options" || fail "$name.1 does not describe -$letter"
    fi
  done
done

# The environment that project reads is documented.
for variable in ZEM_THREADS ZEM_SORT_MEMORY TMPDIR; do
  check
  sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$source_dir/man/project.1" | grep -qx "\.B $variable" ||
    fail "project.1 does not describe $variable"
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
