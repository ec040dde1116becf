#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Extra arguments go to
# ctest (for example: scripts/test.sh -L core).
#
# scripts/test.sh --tsan [ctest arguments] builds into build-tsan/ with
# ThreadSanitizer and runs the render, project, io, effects, platform, script
# and app labels there (or what the arguments select); any report fails its
# test. Tests whose computing script runs are stopped by a signal are skipped
# there: the sanitizer runs a signal's handler only at the thread's next call
# of a function it intercepts, and a loop in script code makes none.
#
# scripts/test.sh --sanitize [ctest arguments] builds into build-sanitize/ with
# AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included,
# every finding fatal) and runs the suite there. Leaks are suppressed only where
# they are allocated inside the Vulkan driver (scripts/lsan.supp), faults only
# inside a system library (scripts/asan.supp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--tsan" ]; then
  shift
  export VELMORA_BUILD_DIR="${VELMORA_BUILD_DIR:-$root/build-tsan}"
  export VELMORA_CMAKE_ARGS="-DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF"
  # The fault signals stay the program's (its fault road is under test): the
  # sanitizer reports no fault of its own and takes none a handler should see.
  # No sleep at a process's end (the checker's own second, meant to catch
  # races at exit): the program tests time the end after a signal.
  export TSAN_OPTIONS="atexit_sleep_ms=0:halt_on_error=1:second_deadlock_stack=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:suppressions=$root/scripts/tsan.supp"
  # The threaded areas: rendering, the model and its edits, media input and export, the effects,
  # the drawing and system layers under them, the script engines and the program itself.
  [ $# -eq 0 ] && set -- -L 'render|project|io|effects|platform|script|app'
elif [ "${1:-}" = "--sanitize" ]; then
  shift
  export VELMORA_BUILD_DIR="${VELMORA_BUILD_DIR:-$root/build-sanitize}"
  export VELMORA_CMAKE_ARGS="-DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF"
  # The fault signals stay the program's, as under --tsan: its fault road is
  # under test, and a child a module forks ends as it would without that road.
  # A fault where the program installed no handler still ends its test.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:suppressions=$root/scripts/asan.supp"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# The run's output is long and read from its end: a failed run repeats what
# its failed tests said at their failures after ctest's summary.
log=$(mktemp "${TMPDIR:-/tmp}/velmora-ctest-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure -j"${VELMORA_JOBS:-$(nproc)}" "$@" 2>&1 | tee "$log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "What the failed tests said where they failed:"
  grep -a -E -A4 ': Failure$|^FAILED|FAILED=|Failed   |Timeout|\*\*\*Exception|could not connect to display' "$log" | grep -a -v '^QStandardPaths' | tail -n 120 || true
fi
exit "$status"
