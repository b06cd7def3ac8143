#!/bin/sh
# Starts Helmsman from the installed layout of the build folder BUILD, in
# the first example's work directory, after saying what to do first.
#   run-example.sh BUILD           the steps, then Helmsman
#   run-example.sh --steps BUILD   the steps alone
set -e
steps_only=""
if [ "$1" = "--steps" ]; then
  steps_only=1
  shift
fi
build="$1"
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
main="$build/Kravenor"
work=$(ls -d "$main"/WKD* 2>/dev/null | head -n 1)
[ -n "$work" ] || work="$main/WKD01"
cat <<STEPS
Kravenor: Helmsman starts in $work.
First steps in Helmsman:
  1. File, then choose TANKS.QTL (the model the guide walks through).
  2. Preprocess, then Sequence.
  3. Start Casewright: set X in of F.Q[0] (the feed) to 1 and save.
  4. Compile, then Start Solver: it writes TANKS.TTR.
  5. Start Plotvane and attach TANKS.TTR.
Help in Helmsman opens the modeller's guide.
STEPS
[ -n "$steps_only" ] && exit 0
helmsman="$main/PGM/Helmsman"
if [ ! -x "$helmsman" ]; then
  echo "run-example: $helmsman is missing; build first (make run)" >&2
  exit 1
fi
cd "$work"
exec "$helmsman"
