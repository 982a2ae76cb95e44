#!/bin/bash
# Fails unless the code the fuzz targets exercise, the program's core, the
# stand-in and the viewer's core, carries libFuzzer's coverage instrumentation: without it the
# fuzzers see only their own harness and explore blind.
#   check_instrumented.sh FUZZ_BUILD_FOLDER
set -uo pipefail
folder=$1
failures=0
for file in "$folder/src/libasioloop_core.a" "$folder/libbassasio.so" "$folder/view/libasioloop_view_core.a"; do
    if [ ! -f "$file" ]; then
        echo "FAIL: $file is missing"
        failures=$((failures + 1))
    elif ! grep -q '__sanitizer_cov_trace_cmp' <<<"$(nm "$file" 2>/dev/null)"; then
        echo "FAIL: $file has no coverage instrumentation"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "$folder: the program's core, the stand-in and the viewer's core are instrumented for the fuzzers"
exit $((failures > 0))
