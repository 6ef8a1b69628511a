#!/usr/bin/env bash
# Completes command lines as bash does at a Tab, with the completion script the package
# installs, and compares what it offers with what a user should be offered.
# usage: Completion.sh COMPLETION-SCRIPT
set -u
# shellcheck source=/dev/null
source "$1"
failures=0

# offers LINE WORDS: typing LINE and Tab offers WORDS (space-separated, in order), and
# prints nothing. A LINE ending in a space completes an empty word.
offers() {
  local line=$1 want=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  completes "$want" "${3:-}"
}
# offers_files LINE WORDS: the same, for file names, which come in the folder's order:
# WORDS sorted.
offers_files() { offers "$1" "$2" sorted; }
# completes WORDS [sorted]: what COMP_WORDS completes to, in order or sorted.
completes() {
  local want=$1
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local printed
  printed=$(_zavrine_bench 2>&1)
  _zavrine_bench >/dev/null 2>&1
  local got="${COMPREPLY[*]}"
  if [ "${2:-}" = sorted ] && [ "${#COMPREPLY[@]}" -gt 0 ]; then
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
  fi
  if [ "$got" != "$want" ] || [ -n "$printed" ]; then
    echo "'${COMP_WORDS[*]}<Tab>' offers '$got'${printed:+ and prints '$printed'}, not '$want'"
    failures=$((failures + 1))
  fi
}

offers "zavrine-bench k" "kernels"
offers "zavrine-bench kernels -" "--help"
offers "zavrine-bench render --kernel av" "avx2 avx512"
# A list of kernels: the word after the last comma, with the ones before it kept; only
# what the tool takes: no kernel twice, both alone, two kernels for compare.
offers "zavrine-bench run --kernel fpu," "fpu,sse fpu,sse2-packed fpu,avx2 fpu,avx512 fpu,best"
offers "zavrine-bench run --kernel fpu,sse,avx" "fpu,sse,avx2 fpu,sse,avx512"
offers "zavrine-bench run --kernel sse,sse" "sse,sse2-packed"
offers "zavrine-bench run --kernel b" "best both"
offers "zavrine-bench run --kernel both," ""
offers "zavrine-bench compare --kernels sse,b" "sse,best"
offers "zavrine-bench compare --kernel fpu,x" ""
offers "zavrine-bench compare --kernel fpu,sse," ""
# Threads: auto, or a number of the option's range.
offers "zavrine-bench render --threads a" "auto"
offers "zavrine-bench run --threads 25" "25 250 251 252 253 254 255 256"
offers "zavrine-bench compare --threads 0" ""
offers "zavrine-bench run --threads " "auto $(seq -s ' ' 1 256)"
offers "zavrine-bench run --runs " ""
# run's list of counts: the word after the last comma, with the ones before it kept;
# render and compare take one count.
offers "zavrine-bench run --threads 1,2,a" "1,2,auto"
offers "zavrine-bench run --threads 1,25" "1,25 1,250 1,251 1,252 1,253 1,254 1,255 1,256"
offers "zavrine-bench render --threads 1," ""

# File names as they are, whatever they hold and whatever the shell's glob options.
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch 'a[1].png' 'sp ace.png' a1.png 'sp ace.json'
for option in failglob nullglob; do
  shopt -s "$option"
  COMP_WORDS=(zavrine-bench render --out sp)
  completes "sp ace.png"
  COMP_WORDS=(zavrine-bench render --out 'a[')
  completes "a[1].png"
  COMP_WORDS=(zavrine-bench diff 'sp a')
  completes "sp ace.json"
  shopt -u "$option"
done
# A file whose name ends as the option's value says (FILE.svg, BASE.json; any case), and
# folders to go into; any file where the value is a FILE.
mkdir sub
touch p.svg P.SVG notes.txt r.json
offers_files "zavrine-bench run --plot " "P.SVG p.svg sub"
offers_files "zavrine-bench diff --plot " "P.SVG p.svg sub"
offers_files "zavrine-bench render --out " "a1.png a[1].png sp ace.png sub"
offers_files "zavrine-bench diff " "r.json sp ace.json sub"
offers_files "zavrine-bench diff r.json " "r.json sp ace.json sub"
offers_files "zavrine-bench run --export-json n" "notes.txt"

echo "$failures failed"
[ "$failures" -eq 0 ]
