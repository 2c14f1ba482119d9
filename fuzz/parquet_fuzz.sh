#!/usr/bin/env bash
# Builds the Parquet reader's libFuzzer target with clang and runs it for a bounded time.
#   fuzz/parquet_fuzz.sh [SECONDS]   (default 600)
# Seeds: small files of every variant our writer makes (when the peer tool of the tests is
# built), the Parquet files of the peer test when it has run (build/*/.../peer_files), and
# what the corpus folder kept from earlier runs (build/fuzz/parquet_corpus).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
out=$root/build/fuzz
corpus=$out/parquet_corpus
mkdir -p "$out" "$corpus"

sources=("$root"/src/formats/parquet/*.cpp "$root/fuzz/parquet_fuzz.cpp")
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "${sources[@]}" \
  $(pkg-config --cflags --libs libzstd snappy zlib liblz4 libbrotlidec) \
  -o "$out/parquet_fuzz"

for tool in "$root"/build/*/bin/formats_parquet_peer_tool; do
  [ -x "$tool" ] && "$tool" write "$corpus" 40 && break
done
for seed in "$root"/build/*/tests/formats/parquet/peer_files/*.parquet; do
  [ -f "$seed" ] && cp -n "$seed" "$corpus/" || true
done

"$out/parquet_fuzz" "$corpus" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1
