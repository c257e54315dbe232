#!/usr/bin/env bash
# Fuzzes the PE reader for a bounded time (FUZZ_SECONDS, 40 by default) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, starting from
# the damaged images of its tests. A crash, a read outside the input or
# undefined behaviour fails the run and leaves the input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/fuzz
mkdir -p "$out/corpus"
flags=(-std=c++17 -g -O1 -Isrc -Itests -fno-sanitize-recover=all)
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined \
  src/image/pe_image.cc tests/fuzz/pe_image_fuzz.cc -o "$out/pe_image_fuzz"
clang++ "${flags[@]}" tests/support/pe_builder.cc tests/support/damaged_images.cc tests/fuzz/write_seeds.cc \
  -o "$out/write_seeds"
"$out/write_seeds" "$out/corpus"
# New inputs go to a scratch folder: the seeds stay what the tests hold.
rm -rf "$out/found" && mkdir -p "$out/found"
if ! "$out/pe_image_fuzz" -max_total_time="${FUZZ_SECONDS:-40}" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 "$out/found" "$out/corpus" >"$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz: the PE reader failed on an input (kept in $out/)" >&2
  exit 1
fi
tail -n 6 "$out/fuzz.log"
