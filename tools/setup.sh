#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, each from its one list:
#   tools/setup.sh run      the main job: building and running qvswitch and
#                           qvprinter (tools/packages/run.list)
#   tools/setup.sh debian   building the Debian packages: debian/control's
#                           Build-Depends, and build-essential, which
#                           dpkg-buildpackage always asks for
#   tools/setup.sh lint     checking the built packages (tools/packages/lint.list)
#   tools/setup.sh test     the tests, CI and the package check (tools/packages/test.list)
#   tools/setup.sh          all four
# Quick when everything is present; needs root (or sudo) only when something
# is missing. It says one line per step; apt's output goes to a log that is
# shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "setup: $*" >&2; }
fail() { say "failed: $*"; exit 1; }

purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(run debian lint test)
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    run | debian | lint | test) ;;
    *) fail "no purpose '$purpose' (run, debian, lint or test)" ;;
  esac
done

# Those of the packages that a purpose's list names (words; '#' starts a
# comment) that are not installed, into the array `missing`. A word
# `a|b` is met by any of them, installed or provided by an installed
# package; when none is, the first is installed.
find_missing() {
  local list="tools/packages/$1.list" listed names installed provided word p met
  [ -r "$list" ] || fail "cannot read $list"
  read -r -d '' -a listed < <(sed -e 's/#.*//' "$list") || true
  names=("${listed[@]//|/ }")
  read -r -a names <<<"${names[*]}"
  installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "${names[@]}" 2>/dev/null || true)"
  provided=""
  if [[ "${listed[*]}" == *"|"* ]]; then
    provided=" $(dpkg-query -W -f='${db:Status-Status} ${Provides},\n' 2>/dev/null |
      sed -n -e 's/^installed //p' | tr ',' '\n' | sed -e 's/(.*)//' -e 's/ //g' | tr '\n' ' ')"
  fi
  missing=()
  for word in "${listed[@]}"; do
    met=""
    for p in ${word//|/ }; do
      if [[ "$installed" == *" $p:installed "* || "$provided" == *" $p "* ]]; then
        met=1
        break
      fi
    done
    [ -n "$met" ] || missing+=("${word%%|*}")
  done
}

# Whether debian/control's build dependencies, build-essential among them,
# are met: the very check dpkg-buildpackage makes.
debian_met() {
  command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps >/dev/null 2>&1
}

declare -A wanted=()
order=()
want() { [ -n "${wanted[$1]:-}" ] || order+=("$1"); wanted[$1]=1; }
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    debian) debian_met || want debian ;;
    *)
      find_missing "$purpose"
      [ ${#missing[@]} -eq 0 ] || want "$purpose"
      ;;
  esac
done
[ ${#order[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "packages are missing and installing them needs root: run this as root, or install sudo"
  sudo=(sudo)
fi

log="$(mktemp "${TMPDIR:-/tmp}/orvolink-setup.XXXXXX.log")"
# Runs one step with its output in the log; a failure shows the log's end.
quietly() {
  local what=$1
  shift
  echo "+ $*" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "$what; the whole log is $log"
  fi
}

export DEBIAN_FRONTEND=noninteractive
# Without --no-install-recommends the spooler pulls in systemd and service
# discovery daemons. A package manager busy elsewhere is waited for, not a failure.
apt=("${sudo[@]}" apt-get -y --no-install-recommends -o DPkg::Lock::Timeout=300)

say "updating the package lists (apt-get update)"
quietly "apt-get update" "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update

# How many packages an install would add (dependencies too), from apt's own
# plan, into `planned`; a plan apt cannot make (an unknown package) fails.
plan() {
  local what=$1 out
  shift
  echo "+ $* (planned)" >>"$log"
  if ! out="$("${apt[@]}" -s "$@" 2>&1)"; then
    echo "$out" >>"$log"
    tail -n 30 "$log" >&2
    fail "$what; the whole log is $log"
  fi
  planned="$(grep -c '^Inst ' <<<"$out" || true)"
}

for purpose in "${order[@]}"; do
  case "$purpose" in
    debian)
      # apt reads debian/control itself and adds build-essential, as
      # dpkg-buildpackage does: the list is only ever written in one place.
      plan "installing debian/control's Build-Depends" build-dep ./
      say "installing $planned packages to build the Debian packages (Build-Depends)"
      quietly "installing debian/control's Build-Depends" "${apt[@]}" build-dep ./
      debian_met || {
        dpkg-checkbuilddeps >&2 || true
        fail "debian/control's build dependencies are still not met"
      }
      ;;
    *)
      find_missing "$purpose"
      case "$purpose" in
        run) why="to build and run the programs" ;;
        lint) why="to check the Debian packages" ;;
        test) why="for the tests and CI" ;;
      esac
      plan "installing tools/packages/$purpose.list" install "${missing[@]}"
      say "installing $planned packages $why ($purpose.list)"
      quietly "installing tools/packages/$purpose.list" "${apt[@]}" install "${missing[@]}"
      ;;
  esac
done
rm -f "$log"
