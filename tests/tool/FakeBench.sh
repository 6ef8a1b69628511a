#!/bin/sh
# A stand-in for a build of zavrine-bench, for the tests of ab: it behaves as the name it
# is called by says (the tests link it under those names), the way a broken build or a
# wrong file can. ZAVRINE_FAKE_REAL names the real tool, for the names that run it.
ulimit -c 0
case "$(basename "$0")" in
  garbage) echo "Segmentation fault (core dumped)? no, just text" ;;
  empty) ;;
  fail)
    echo "zavrine-bench: --frobnicate: unknown option" >&2
    exit 1
    ;;
  crash) kill -SEGV $$ ;;
  hang)
    # A grandchild too, which must end with the group.
    sleep 600 &
    echo $! >"$ZAVRINE_FAKE_PIDFILE"
    wait
    ;;
  other-work) exec "$ZAVRINE_FAKE_REAL" "$@" --size 8x8 ;;
  leave-behind)
    # A process of its group that lets go of the output and outlives it.
    sleep 600 >/dev/null 2>&1 &
    echo $! >"$ZAVRINE_FAKE_PIDFILE"
    exec "$ZAVRINE_FAKE_REAL" "$@"
    ;;
  hangup-parent)
    # As a terminal's hangup reaches the process that runs it.
    kill -HUP "$PPID"
    exec "$ZAVRINE_FAKE_REAL" "$@"
    ;;
  crash-after-report)
    "$ZAVRINE_FAKE_REAL" "$@"
    kill -SEGV $$
    ;;
  many-kernels)
    # A hostile report: twenty thousand kernels.
    awk 'BEGIN { printf "{\"report\": \"zavrine-bench run\", \"size\": [16, 16], \"view\": [-2.25, 0.75, -1.5, 1.5], "
                 printf "\"runs\": 1, \"warmup\": 0, \"threads\": 1, \"context\": {}, \"kernels\": {"
                 for (i = 0; i < 20000; ++i) printf "%s\"k%d\": {\"ms\": [1], \"iterations\": 1}", i ? ", " : "", i
                 print "}}" }'
    ;;
  other-tool) echo '{"context": {}, "benchmarks": []}' ;;
  base | slower | fewer-iterations | more-passes)
    # Canned reports of one pass of sse at 16x16: 10 ms for base, 12 for slower, built
    # otherwise; fewer-iterations did other work, and more-passes times three passes.
    ms=10 compiler="GNU 12.2.0" iterations=1000
    [ "$(basename "$0")" = slower ] && ms=12 compiler="Clang 14.0.6"
    [ "$(basename "$0")" = fewer-iterations ] && iterations=999
    [ "$(basename "$0")" = more-passes ] && ms="10, 10, 10"
    cat <<JSON
{"report": "zavrine-bench run", "size": [16, 16], "view": [-2.25, 0.75, -1.5, 1.5], "runs": 1, "warmup": 0,
 "threads": 1, "kernels": {"sse": {"ms": [$ms], "iterations": $iterations}}, "warnings": [],
 "context": {"compiler": "$compiler", "flags": "-O2", "build_type": "Release", "version": "1.0.0"}}
JSON
    ;;
  *)
    echo "FakeBench.sh: no such part: $0" >&2
    exit 64
    ;;
esac
