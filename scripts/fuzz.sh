#!/usr/bin/env bash
# Runs the fuzz targets of a QUENLOR_FUZZ build: each over its seed corpus, then for
# $QUENLOR_FUZZ_SECONDS (30 by default) more. The limits are the readers' budget: 2 s
# per input and 1 GB of memory, so a blow-up is a finding like a crash or a sanitizer
# report. A finding prints its reproducer and fails the run.
# Usage: scripts/fuzz.sh BUILD-DIR [TARGET...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: fuzz.sh BUILD-DIR [TARGET...]}" && pwd)
shift
seconds=${QUENLOR_FUZZ_SECONDS:-30}
[ -n "${ASAN_OPTIONS:-}" ] || source "$top/scripts/sanitizers/environment.sh"
limits=(-rss_limit_mb=1024 -malloc_limit_mb=1024 -timeout=2)
findings=$build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

report() { # target, log, artifact prefix
  echo "FUZZ FINDING in $1; its output ends:"
  tail -n 60 "$2"
  for f in "$3"*; do
    [ -f "$f" ] || continue
    echo "Reproducer: $f ($(stat -c %s "$f") bytes); run it again with:"
    echo "  $build/fuzz/$1 $f"
    echo "Its bytes in base64 (decode with: base64 -d > input):"
    head -c 65536 "$f" | base64 -w 100
  done
}

while read -r target corpus; do
  [ -n "$target" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx -- "$target"; then continue; fi
  bin=$build/fuzz/$target
  seeds=$build/fuzz/seeds/$corpus
  log=$work/$target.log
  prefix=$findings/$target-
  rm -f "$prefix"*
  mkdir -p "$work/$target"
  start=$(date +%s)
  if "$bin" "${limits[@]}" -artifact_prefix="$prefix" -runs=0 "$seeds" >"$log" 2>&1 &&
    "$bin" "${limits[@]}" -artifact_prefix="$prefix" -max_total_time="$seconds" -print_final_stats=1 \
      "$work/$target" "$seeds" >>"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "$target: $(ls "$seeds" | wc -l) seeds and $runs runs in $(($(date +%s) - start)) s, no finding"
  else
    report "$target" "$log" "$prefix"
    status=1
  fi
done <"$build/fuzz/targets.txt"
exit $status
