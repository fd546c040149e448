#!/bin/sh
# Replays each fuzz target's seed corpus, then fuzzes it for SECONDS, the targets side by side:
#   fuzz/run.sh BUILD SECONDS [TARGET...]   (targets: ini fwdat draw paths scenario hostile; default all)
# New inputs go to BUILD/corpus/TARGET, inputs that break a target to BUILD/artifacts. Each target
# is one process; the run takes SECONDS and a little, and fails when any target does.
set -eu
build=$1
seconds=$2
shift 2
targets=${*:-ini fwdat draw paths scenario hostile}
mkdir -p "$build/artifacts"

# One target: its seeds, then its fuzzing; the verdict goes to BUILD/TARGET.verdict, and the log's
# end with it when the target failed.
fuzz_one() {
  t=$1
  program=$build/fuzz_$t
  seeds=fuzz/$t/corpus
  log=$build/$t.log
  [ -x "$program" ] || { echo "no fuzz target $t"; return 1; }
  mkdir -p "$build/corpus/$t"
  # Options of the target's own, such as the largest input worth trying.
  flags=$(cat "fuzz/$t/flags" 2>/dev/null || true)
  if ! "$program" -runs=0 "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $t: a seed input fails"
    return 1
  fi
  # shellcheck disable=SC2086
  if ! "$program" $flags -max_total_time="$seconds" -timeout=10 -dict="fuzz/$t/$t.dict" \
      -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 "$build/corpus/$t" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $t: FAILED (input kept in $build/artifacts)"
    return 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/.*DONE .*exec\/s: \([0-9]*\).*/\1/p' "$log")
  echo "fuzz $t: $runs executions in ${seconds}s without a fault ($rate exec/s)"
}

pids=
for t in $targets; do
  fuzz_one "$t" >"$build/$t.verdict" 2>&1 &
  pids="$pids $!:$t"
done
failed=0
for entry in $pids; do
  if ! wait "${entry%%:*}"; then failed=1; fi
  cat "$build/${entry#*:}.verdict"
done
exit $failed
