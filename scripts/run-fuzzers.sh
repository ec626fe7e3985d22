#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while, starting from
# its corpus in fuzz/corpus/NAME (read only: new inputs go to a temporary folder).
# usage: run-fuzzers.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANDREL_WITH_GUI=OFF -DVANDREL_FUZZ=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
targets=$(cmake --build build-fuzz --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p')
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi
cmake --build build-fuzz -j"$(nproc)" --target $targets
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in $targets; do
  name=${target#fuzz_}
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  echo "== $target for ${seconds}s"
  exe=$(find build-fuzz -type f -name "$target" -perm -u+x | head -n 1)
  "$exe" -max_total_time="$seconds" -print_final_stats=0 "$scratch/$name" "fuzz/corpus/$name" \
    2>"$scratch/$name.log" || { tail -n 60 "$scratch/$name.log"; exit 1; }
  tail -n 2 "$scratch/$name.log"
done
