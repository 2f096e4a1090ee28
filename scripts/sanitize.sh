#!/usr/bin/env bash
# The in-process tests under AddressSanitizer with UndefinedBehaviorSanitizer, the threaded ones
# under ThreadSanitizer, and every libFuzzer target for a bounded time (LUMO_FUZZ_SECONDS, 25 s
# each by default). Built with clang into build-asan/ and build-tsan/. scripts/test.sh runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/compiler-cache.sh"
isolated="$root/tests/support/run-isolated.sh"
fuzz_seconds="${LUMO_FUZZ_SECONDS:-25}"
fuzzers=(fuzz_http_request fuzz_plugin_state fuzz_settings_file fuzz_midi_input)

export LUMO_LANG=en
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
# Shards and fuzzers run in the background: an interrupted run stops them too.
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

# Line tables are all a sanitizer's report needs (file and line of each frame); full debug
# information made these builds slower (in one fresh run, 434 s against 368 s for AddressSanitizer's).
configure() {
    local dir="$1"; shift
    local flags="-O2 -gline-tables-only -DNDEBUG"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "$@" > /dev/null
}

# The in-process tests wait on sockets and clocks far more than they compute: they run in shards
# side by side (one more than the cores), each in a network namespace of its own, and their
# reports follow in order. Without network namespaces the shards would take each other's ports:
# then one shard runs them all.
shards=$(( $(nproc) + 1 ))
unshare --net --map-root-user true 2>/dev/null || shards=1
run_in_shards() {
    local pids=() status=0
    for ((shard = 0; shard < shards; shard++)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$isolated" "$@" > "$XDG_CONFIG_HOME/shard-$shard.log" 2>&1 &
        pids+=($!)
    done
    for ((shard = 0; shard < shards; shard++)); do
        wait "${pids[$shard]}" || status=1
        echo "-- shard $((shard + 1)) of $shards"
        cat "$XDG_CONFIG_HOME/shard-$shard.log"
    done
    return $status
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: in-process tests, fuzzers"
configure "$root/build-asan" "-DLUMO_SANITIZE=address,undefined,fuzzer-no-link" -DLUMO_BUILD_FUZZERS=ON
cmake --build "$root/build-asan" --target lumo_unit_tests "${fuzzers[@]}"
run_in_shards "$root/build-asan/tests/lumo_unit_tests" --gtest_brief=1

echo "== ThreadSanitizer: every in-process test but the allocation proof"
# ThreadSanitizer's runtime owns the allocator, so its build has no allocation hook to prove
# anything with; every other test runs, so a new threaded one is covered without a list.
configure "$root/build-tsan" -DLUMO_SANITIZE=thread
cmake --build "$root/build-tsan" --target lumo_unit_tests
run_in_shards "$root/build-tsan/tests/lumo_unit_tests" --gtest_brief=1 --gtest_filter='-RealTimeSafety.*'

# Room for a nest of 100,000 levels or a 512 KiB run in an XML file; for a request, a little more
# than the 16383 + 2048 bytes the buffer can hold. Without -len_control=0 libFuzzer would widen
# the room only slowly from the longest seed, and the mutator could build no deep nest in a short run.
declare -A max_len=([fuzz_http_request]=20480 [fuzz_plugin_state]=1048576 [fuzz_settings_file]=1048576)

# Each fuzzer keeps one core busy: as many run side by side as the machine has cores, each for
# its whole time. Their reports are printed in order once a round ends.
fuzz() {
    local fuzzer="$1" name="${1#fuzz_}"
    local corpus="$root/build-asan/fuzz-corpus/$name"
    mkdir -p "$corpus"
    local options=()
    [[ -f "$root/fuzz/dictionaries/$name.dict" ]] && options+=("-dict=$root/fuzz/dictionaries/$name.dict")
    [[ -n "${max_len[$fuzzer]:-}" ]] && options+=("-max_len=${max_len[$fuzzer]}" -len_control=0)
    "$isolated" "$root/build-asan/fuzz/$fuzzer" -max_total_time="$fuzz_seconds" -timeout=20 -print_final_stats=1 \
        "${options[@]}" -artifact_prefix="$root/build-asan/fuzz-$name-" "$corpus" "$root/fuzz/corpus/$name" 2>&1 \
        | grep -E "^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY)" || true
}

echo "== Fuzzers, ${fuzz_seconds} s each"
reports="$XDG_CONFIG_HOME/fuzz-reports"
mkdir -p "$reports"
side_by_side="$(nproc)"
for ((first = 0; first < ${#fuzzers[@]}; first += side_by_side)); do
    round=("${fuzzers[@]:first:side_by_side}")
    for fuzzer in "${round[@]}"; do
        fuzz "$fuzzer" > "$reports/$fuzzer" &
    done
    wait
    for fuzzer in "${round[@]}"; do
        echo "$fuzzer:"
        cat "$reports/$fuzzer"
    done
    # Crashes, leaks, time-outs and memory blow-ups fail the run; a "slow unit" (over 10 s, which a
    # busy machine can make of any input) is only reported by libFuzzer.
    found="$(find "$root/build-asan" -maxdepth 1 -type f -name 'fuzz-*' ! -name '*-slow-unit-*')"
    if [[ -n "$found" ]]; then
        echo "a fuzzer found a crash: $found" >&2
        exit 1
    fi
done
