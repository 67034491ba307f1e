#!/usr/bin/env bash
# Runs every fuzz_* target in BUILD_DIR/fuzz for SECONDS each, on a scratch copy of its seed
# corpus (so the committed seeds stay as they are). Fails on the first finding.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

shopt -s nullglob
targets=("$build_dir"/fuzz/fuzz_*)
ran=0
status=0
for target in "${targets[@]}"; do
    [[ -f $target && -x $target ]] || continue
    name=$(basename "$target")
    scratch=$(mktemp -d)
    mkdir -p "$scratch/corpus" "$scratch/artifacts"
    if [[ -d $root/fuzz/corpus/$name ]]; then
        cp -R "$root/fuzz/corpus/$name/." "$scratch/corpus/"
    fi
    echo "== $name for ${seconds}s"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" >"$scratch/log" 2>&1; then
        tail -n 12 "$scratch/log"
    else
        status=1
    fi
    findings=("$scratch"/artifacts/*)
    if [[ $status -ne 0 || ${#findings[@]} -gt 0 ]]; then
        tail -n 60 "$scratch/log"
        echo "FAILED: $name; inputs kept in $scratch/artifacts" >&2
        exit 1
    fi
    rm -rf "$scratch"
    ran=$((ran + 1))
done

if [[ $ran -eq 0 ]]; then
    echo "no fuzz_* targets in $build_dir/fuzz" >&2
    exit 1
fi
echo "all $ran fuzz targets clean"
