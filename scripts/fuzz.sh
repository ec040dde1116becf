#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz as libFuzzer programs (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) into build-fuzz/ and runs each,
# or the ones named, for a given time.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [-1] [-l] [-c] [TARGET...]
#     -t  seconds per target (default 600)
#     -j  targets run at the same time (default 1), each under nice
#     -1  one process a target, without leak checks (always so for the targets
#         that start the graphics device, see below)
#     -l  list the targets and stop
#     -c  check only that every source the targets link compiles with the fuzzing
#         compiler (a syntax check, no build and no run; CI runs it)
#
# The compiler is clang 14 (clang++-14), installed with its sanitizer runtimes
# when missing.
#
# A target runs in fork mode: libFuzzer's jobs are processes of their own, the
# run goes on after a finding and each job checks for leaks. A target that starts
# the graphics device would start it again in every job (most of a job's time)
# and meet the driver's own caches as leaks, so it runs in one process with leak
# checks off, started again after each finding until its time is over.
#
# The corpus of a target lives in build-fuzz/corpus/<target>/ and grows from run
# to run; it starts from tests/fuzz/seeds/<target>/, the kept inputs and files of
# the repository in the target's format. An input that crashes, hangs (10 s) or
# runs out of memory is copied to tests/fuzz/regressions/<target>/, where the
# normal build's tests run it (ctest -L fuzz): mend the fault, then commit it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=600
parallel=1
list=0
single=0
check=0
# The targets that start the graphics device.
device_targets=" script_calls "
while getopts "t:j:1lc" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    1) single=1 ;;
    l) list=1 ;;
    c) check=1 ;;
    *) sed -n '2,29p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

mapfile -t all < <(sed -n 's/^velmora_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
if [ "$list" = 1 ]; then printf '%s\n' "${all[@]}"; exit 0; fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "no fuzz target '$t' (scripts/fuzz.sh -l)"; exit 2; }
done

if [ "$check" = 1 ]; then
  "$root/scripts/setup.sh" clang-14
else
  "$root/scripts/setup.sh" clang-14 libclang-rt-14-dev
fi
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
fi
jobs="${VELMORA_JOBS:-$(nproc)}"

if [ "$check" = 1 ]; then
  # The build files again where the lists of sources changed since.
  ninja -C "$build" build.ninja > /dev/null
  # The files the build generates (embedded shaders, pictures), each made by its
  # own command (ninja would build the libraries its target links first), then
  # every source of the targets compiled as the build would, without its output.
  ninja -C "$build" -t targets all |
    awk -F': ' '$2 == "CUSTOM_COMMAND" && $1 !~ /^\// && $1 !~ /(^|\/)CMakeFiles\// { print $1 }' |
    xargs -r -d '\n' ninja -C "$build" -t commands -s > "$build/check-generate.txt"
  xargs -d '\n' -n 1 -P "$jobs" sh -c 'eval "$1" > /dev/null' sh < "$build/check-generate.txt" ||
    { echo "the files the fuzz targets' sources include were not all generated"; exit 1; }
  ninja -C "$build" -t inputs $(printf 'fuzz_%s ' "${targets[@]}") | grep -E '\.(c|cc|cpp)$' |
    python3 -c '
import json, shlex, sys
wanted = {line.strip() for line in sys.stdin}
for entry in json.load(open(sys.argv[1])):
    if entry["file"] not in wanted:
        continue
    words = shlex.split(entry["command"])
    if words[0].endswith("ccache"):
        words = words[1:]
    at = words.index("-o")
    words[at:at + 2] = ["-fsyntax-only", "-w"]
    print("cd", shlex.quote(entry["directory"]), "&&", shlex.join(words))
' "$build/compile_commands.json" > "$build/check-commands.txt"
  count="$(wc -l < "$build/check-commands.txt")"
  xargs -d '\n' -n 1 -P "$jobs" sh -c 'eval "$1"' sh < "$build/check-commands.txt" ||
    { echo "the fuzz targets' sources do not all compile with $(clang++-14 --version | head -1)"; exit 1; }
  echo "the $count sources of ${#targets[@]} fuzz targets compile with $(clang++-14 --version | head -1)"
  exit 0
fi

cmake --build "$build" -- -j"$jobs" $(printf 'fuzz_%s ' "${targets[@]}")

# Seeds taken from the repository: files in each target's own format.
seed() {
  local target="$1" corpus="$2"
  case "$target" in
    ini|style) cp "$root"/data/*.conf "$corpus/" ;;
    language) cp "$root"/data/Language/*.vml2 "$corpus/" ;;
    hlsl) for f in "$root"/media/shaders/*.hlsl "$root"/media/shaders/*.hlsli; do
            { printf '\0'; cat "$f"; } > "$corpus/$(basename "$f")"; done ;;
    spirv_reflect) python3 - "$build/generated/media/shaders" "$corpus" <<'PY'
import pathlib, re, struct, sys
# The built-in shaders, embedded as arrays of words in generated headers.
for header in pathlib.Path(sys.argv[1]).glob("*.h"):
    words = [int(w, 16) for w in re.findall(r"0x([0-9a-fA-F]{8})", header.read_text())]
    if words:
        (pathlib.Path(sys.argv[2]) / header.stem).write_bytes(struct.pack("<%dI" % len(words), *words))
PY
    ;;
    font_gsub) python3 - "$corpus" <<'PY'
import glob, struct, sys, pathlib
# GSUB tables of installed fonts (the first face of collections).
for i, path in enumerate(sorted(glob.glob("/usr/share/fonts/**/*.tt[fc]", recursive=True) +
                                glob.glob("/usr/share/fonts/**/*.otf", recursive=True))[:40]):
    data = pathlib.Path(path).read_bytes()
    base = struct.unpack(">I", data[12:16])[0] if data[:4] == b"ttcf" else 0
    count = struct.unpack(">H", data[base + 4:base + 6])[0]
    for k in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[base + 12 + 16 * k:base + 28 + 16 * k])
        if tag == b"GSUB" and length < 200000:
            (pathlib.Path(sys.argv[1]) / f"gsub-{i}").write_bytes(data[offset:offset + length])
PY
    ;;
  esac
}

# The targets' %AppData% is in memory where a tmpfs is: a target that saves a
# settings file syncs it, which on a busy disk costs seconds an input.
data="$build/data"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  data="$(mktemp -d /dev/shm/velmora-fuzz-XXXXXX)"
  trap 'rm -rf "$data"' EXIT
fi
mkdir -p "$build/findings" "$data"
run() {
  local target="$1"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  local kept="$root/tests/fuzz/regressions/$target"
  mkdir -p "$corpus" "$findings"
  # Findings of earlier runs were kept then: counting them again would report
  # this run's faults wrongly.
  rm -f "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-* "$findings"/slow-unit-*
  if [ -z "$(ls -A "$corpus")" ]; then
    seed "$target" "$corpus" || true
    [ -d "$root/tests/fuzz/seeds/$target" ] && cp "$root/tests/fuzz/seeds/$target"/* "$corpus/" 2>/dev/null || true
  fi
  [ -d "$kept" ] && cp "$kept"/* "$corpus/" 2>/dev/null || true
  local dict=()
  [ -f "$root/tests/fuzz/$target.dict" ] && dict=("-dict=$root/tests/fuzz/$target.dict")
  local mode=fork
  [ "$single" = 1 ] || [[ "$device_targets" == *" $target "* ]] && mode=one
  echo "fuzzing $target for ${seconds}s, $mode process (log: $findings/fuzz.log)"
  local options=(-timeout=10 -rss_limit_mb=4096 -max_len=131072 -artifact_prefix="$findings/" -print_final_stats=1
                 "${dict[@]}")
  : > "$findings/fuzz.log"
  if [ "$mode" = fork ]; then
    # Fork mode goes on after a finding, so one run reports every fault it meets.
    (cd "$findings" && XDG_DATA_HOME="$data/$target" LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" \
        nice -n 10 "$build/bin/fuzz_$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" "${options[@]}" "$corpus" >> fuzz.log 2>&1) || true
  else
    # One process stops at its first finding: it starts again on the grown corpus
    # (the finding is in the findings folder, not the corpus) for the time left.
    local end=$((SECONDS + seconds)) left
    local before
    while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
      before="$(ls "$findings" | grep -cE '^(crash|timeout|oom)-' || true)"
      (cd "$findings" && XDG_DATA_HOME="$data/$target" ASAN_OPTIONS=detect_leaks=0 \
          nice -n 10 "$build/bin/fuzz_$target" -detect_leaks=0 \
          -max_total_time="$left" "${options[@]}" "$corpus" >> fuzz.log 2>&1) && break
      # An input of the corpus that fails (a kept one not mended yet) would stop
      # every start at once: it leaves the corpus (findings are named by their SHA-1).
      # Ended without a finding (stopped from outside): done.
      [ "$(ls "$findings" | grep -cE '^(crash|timeout|oom)-' || true)" -gt "$before" ] || break
      local newest hash
      newest="$(ls -t "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* 2>/dev/null | head -1 || true)"
      hash="${newest##*-}"
      (cd "$corpus" && sha1sum -- * 2>/dev/null | awk -v h="$hash" '$1 == h { print $2 }' | xargs -r rm -f --)
    done
  fi
  local count=0
  for f in "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-*; do
    [ -f "$f" ] || continue
    mkdir -p "$kept"
    if [ ! -f "$kept/$(basename "$f")" ]; then
      cp "$f" "$kept/"
      echo "  $target: kept tests/fuzz/regressions/$target/$(basename "$f")"
    fi
    count=$((count + 1))
  done
  # Inputs of every process started (each counts its own from its "INFO: Seed" line), the last coverage.
  local inputs coverage
  inputs="$(awk '/^INFO: Seed:/ { total += last; last = 0 } /^#[0-9]+:?[ \t]/ { last = substr($1, 2) + 0 }
                 END { print total + last }' "$findings/fuzz.log")"
  coverage="$(grep -E '^#[0-9]+:?[[:space:]]' "$findings/fuzz.log" | tail -1 | grep -o 'cov: [0-9]*' || true)"
  echo "$target: ${seconds}s, $inputs inputs, $coverage, $count findings"
}

running=0
for t in "${targets[@]}"; do
  run "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n; running=$((running - 1)); fi
done
wait
