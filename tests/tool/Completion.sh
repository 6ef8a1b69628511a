#!/usr/bin/env bash
# Completes command lines as bash does at a Tab, with the completion script the package
# installs, and compares what it offers with what a user should be offered.
# usage: Completion.sh COMPLETION-SCRIPT
set -u
# shellcheck source=/dev/null
source "$1"
failures=0

# offers LINE WORDS: typing LINE and Tab offers WORDS (space-separated, in order). A
# LINE ending in a space completes an empty word.
offers() {
  local line=$1 want=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zavrine_bench
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "'$line<Tab>' offers '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

offers "zavrine-bench k" "kernels"
offers "zavrine-bench kernels -" "--help"
offers "zavrine-bench render --kernel av" "avx2 avx512"
# A list of kernels: the word after the last comma, with the ones before it kept.
offers "zavrine-bench run --kernel fpu," "fpu,fpu fpu,sse fpu,sse2-packed fpu,avx2 fpu,avx512 fpu,best fpu,both"
offers "zavrine-bench run --kernel fpu,sse,avx" "fpu,sse,avx2 fpu,sse,avx512"
offers "zavrine-bench compare --kernels sse,b" "sse,best sse,both"
offers "zavrine-bench compare --kernel fpu,x" ""
# Threads: auto, or a number of the option's range.
offers "zavrine-bench render --threads a" "auto"
offers "zavrine-bench run --threads 25" "25 250 251 252 253 254 255 256"
offers "zavrine-bench compare --threads 0" ""
offers "zavrine-bench run --threads " "auto $(seq -s ' ' 1 256)"
offers "zavrine-bench run --runs " ""

echo "$failures failed"
[ "$failures" -eq 0 ]
