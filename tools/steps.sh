# Sourced by tools/run.sh and tools/test.sh: one line per step on standard
# error, and each step's own output (the build's, the tests') in a log the
# line names, shown when the step fails, or as it comes with --verbose.
#   steps_init PREFIX "$@"    takes --verbose off the arguments; the rest
#                             are left in the array `args`
#   step TEXT                 says what comes next
#   fail TEXT                 says what failed and ends the run with status 1
#   logged LOG COMMAND...     runs COMMAND with its output in LOG; its status
#   show_log LOG              the log as a person reads it: the build's
#                             progress lines left out, the rest as it is

steps_prefix=""
verbose=false
args=()
steps_init() {
  steps_prefix=$1
  shift
  for arg in "$@"; do
    case "$arg" in
      --verbose) verbose=true ;;
      *) args+=("$arg") ;;
    esac
  done
}

step() { echo "$steps_prefix: $*" >&2; }
fail() { echo "$steps_prefix: failed: $*" >&2; exit 1; }

logged() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  echo "+ $*" >"$log"
  if $verbose; then
    "$@" 2>&1 | tee -a "$log" >&2
    return "${PIPESTATUS[0]}"
  fi
  "$@" >>"$log" 2>&1
}

# make's and ninja's progress ("[ 42%] Building CXX object ...", "Automatic
# MOC and UIC for target ...") and ctest's lines of tests that passed say
# nothing about what went wrong.
show_log() {
  grep -v -E '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] |^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$1" >&2 || true
}
