#!/usr/bin/env bash
# Runs each fuzzer for a bounded time (seconds, default 30) from the committed
# seeds; a crash, hang or sanitizer report fails the run and leaves its input in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
scripts/install-deps.sh
scripts/build.sh fuzz >/dev/null
mkdir -p build/fuzz/artifacts
passed=0
failed=0
for target in StrToInt:strtoint Channel:channel Stream:stream Pair:pair Session:session HttpHead:httphead; do
  fuzzer="${target%%:*}Fuzzer"
  seeds="fuzz/corpus/${target##*:}"
  work=$(mktemp -d)
  # New inputs go to a scratch corpus; the committed seeds are only read.
  if build/fuzz/fuzz/"$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix=build/fuzz/artifacts/"$fuzzer"- "$work" "$seeds" > build/fuzz/"$fuzzer".log 2>&1; then
    echo "$fuzzer: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' build/fuzz/"$fuzzer".log | awk '{print $2}') runs, no fault"
    passed=$((passed + 1))
  else
    echo "$fuzzer: FAULT, see build/fuzz/$fuzzer.log"
    tail -n 40 build/fuzz/"$fuzzer".log
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
