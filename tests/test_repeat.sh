#!/bin/bash
# Runs the suite's cases whose names match REGEX, N times in a row, on a
# machine kept as busy as CI's: beside the cases, LOAD processes spin on the
# processors (CI runs two cases at once on two cores, so one case's
# neighbour is another case). Each pass's output is kept; a summary names
# every case that failed and in how many passes.
#   test_repeat.sh BUILD_FOLDER N REGEX LOAD
set -uo pipefail
build=$1
passes=$2
regex=$3
load=$4

# A folder per loop, so that loops over different cases can run at once.
logs=$build/test-repeat/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$logs"

spinners=()
stop_spinners() {
    [ ${#spinners[@]} -gt 0 ] && kill "${spinners[@]}" 2>/dev/null
    wait 2>/dev/null
}
trap stop_spinners EXIT
for ((k = 0; k < load; k++)); do
    bash -c 'while :; do :; done' &
    spinners+=($!)
done

declare -A failed=()
cases=0
start=$SECONDS
for ((pass = 1; pass <= passes; pass++)); do
    log=$logs/pass-$pass.log
    began=$SECONDS
    ctest --test-dir "$build" -R "$regex" --output-on-failure -j 2 --timeout 300 >"$log" 2>&1
    names=$(awk '/^The following tests FAILED:/ { listed = 1; next }
                 listed && $2 == "-" { print $3 }' "$log")
    cases=$(sed -n 's/^.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log")
    for name in $names; do failed[$name]=$((${failed[$name]:-0} + 1)); done
    echo "pass $pass of $passes: ${cases:-no} cases, $(wc -w <<<"$names") failed ($((SECONDS - began)) s)" \
        "$(tr '\n' ' ' <<<"$names")"
done

echo "--- $passes passes of ${cases:-no} cases matching '$regex', $load spinning beside them, in $((SECONDS - start)) s"
if [ ${#failed[@]} -eq 0 ]; then
    echo "no failure"
    exit 0
fi
for name in "${!failed[@]}"; do echo "${failed[$name]} of $passes passes failed: $name"; done | sort -rn
echo "each pass's output: $logs/pass-N.log"
exit 1
