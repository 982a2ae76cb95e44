#!/usr/bin/env bash
# Runs the benchmarks of a native build and prints one table: each figure of
# the program beside the limit for the same work, and how many times slower
# it is. Then the real-time headroom runs (headroom.sh).
#   bash bench/run_bench.sh build/native
# BENCH_REPETITIONS (default 3) sets the repetitions; medians are reported.
set -euo pipefail

build=${1:-build/native}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench=$build/asioloop_bench
program=$build/asioloop
repetitions=${BENCH_REPETITIONS:-3}
for exe in "$bench" "$program"; do
    [[ -x $exe ]] || { echo "$exe is missing: build first (cmake --build --preset native)" >&2; exit 1; }
done
source "$here/sim_run.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/asioloop-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"

echo "Running the micro-benchmarks ($repetitions repetitions each)..." >&2
ASIOLOOP_TEMP_DIR=$work/files "$bench" --benchmark_min_time=0.05 \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/bench.csv" --benchmark_out_format=csv >"$work/bench.log" 2>&1 ||
    { cat "$work/bench.log" >&2; exit 1; }

# The whole run: free-running clock, 8 inputs of 16 bits. At a real-time
# factor of 500, 2 s keep about 0.8 GB of values in memory and write about
# 2 GB of captures and report.
run_seconds=2
free_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
avail_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
rtf_list=""
if ((free_mb < 4096 || avail_mb < 2048)); then
    echo "Skipping the whole run: needs 4 GB free in $work (has $free_mb MB) and 2 GB of memory (has $avail_mb MB)" >&2
else
    echo "Running the program on the free-running simulated device..." >&2
    write_config "$work/freewheel.json" freewheel 48000 256 8 16 '"noise": 0,'
    for ((r = 0; r < repetitions; r++)); do
        run_program "$program" "$work/freewheel.json" "$run_seconds" "$work"
        bytes=$(awk '/^callbacks in 0:/ { sub("bytes=", "", $5); print $5 }' "$work/trace.txt")
        rtf_list+=" $(awk -v b="${bytes:-0}" -v s="$WAITED" 'BEGIN { printf "%.1f", b / 2 / (48000 * s) }')"
    done
fi

awk -F, -v rtf="$rtf_list" '
    # CSV rows of the medians: "name_median",iterations,real,cpu,unit,bytes/s,items/s,...
    $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/min_time:[^\/]*/, "", name); sub(/\/real_time$/, "", name)
        items[name] = $7; bytes[name] = $6
    }
    function ns(name) { return items[name] > 0 ? 1e9 / items[name] : 0 }
    function row(what, measured, limit, slower) {
        printf "%-34s %-22s %-40s %8s\n", what, measured, limit, slower
    }
    function ratio(a, b) { return b > 0 ? sprintf("%.1fx", a / b) : "-" }
    # A speed as a fraction of the limit'"'"'s, against the least it may be.
    function goal(a, b, least) {
        if (a <= 0 || b <= 0) return "-"
        return sprintf("%.2f× (goal ≥ %s×: %s)", a / b, least, a / b >= least ? "met" : "NOT met")
    }
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n == 0 ? "" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
    }
    END {
        row("figure", "measured", "limit", "slower")
        row("------", "--------", "-----", "------")
        split("playbackProc captureProc", procs, " ")
        for (p = 1; p <= 2; p++)
            for (w = 2; w <= 4; w++)
                for (s = 32; s <= 2048; s *= 2) {
                    key = s "/" w
                    a = ns("BM_" procs[p] "/" key); b = ns("BM_memcpy/" key)
                    row(sprintf("%-13s %4d x %d B", procs[p], s, w), sprintf("%.3f ns/sample", a),
                        sprintf("memcpy %.3f ns/sample", b), ratio(a, b))
                }
        a = items["BM_analysePeaks"] / 1e6; b = items["BM_plainScan"] / 1e6; c = items["BM_blockScan"] / 1e6
        row("analysePeaks 8 x 1M", sprintf("%.0f M values/s", a), sprintf("plain scan %.0f M values/s", b), ratio(b, a))
        row("analysePeaks 8 x 1M", sprintf("%.0f M values/s", a), sprintf("vectorised scan %.0f M values/s", c), ratio(c, a))
        a = bytes["BM_writeSampleReport"] / 1e6; b = bytes["BM_reportLimit"] / 1e6
        row("writeSampleReport 8 x 1M", sprintf("%.0f MB/s", a), sprintf("to_chars + big writes %.0f MB/s", b), ratio(b, a))
        a = items["BM_viewAnalysis"] / 1e6; b = items["BM_viewReport"] / 1e6
        row("viewer analysis 8 x 1M rows", sprintf("%.1f M rows/s", a), sprintf("reading the report %.1f M rows/s", b),
            ratio(b, a))
        a = items["BM_viewAnalysisHum"] / 1e6; b = items["BM_viewAnalysis"] / 1e6
        row("viewer analysis, hum on all 8", sprintf("%.1f M rows/s", a), sprintf("without hum %.1f M rows/s", b),
            ratio(b, a))
        a = ns("BM_humFeed"); b = ns("BM_viewAnalysis") / 8
        row("hum estimate: feeding 1M values", sprintf("%.2f ns/value", a),
            sprintf("whole analysis %.2f ns/value", b), b > 0 ? sprintf("%.2fx", a / b) : "-")
        a = items["BM_humFinish"] > 0 ? 1e3 / items["BM_humFinish"] : 0
        row("hum estimate: search and fit", sprintf("%.1f ms/input", a), "8192 slots, once per input", "-")
        a = bytes["BM_viewReport"] / 1e6; b = bytes["BM_viewReadLimit"] / 1e6
        row("viewer reading 8 x 1M rows", sprintf("%.0f MB/s", a), sprintf("bytes + line ends %.0f MB/s", b), ratio(b, a))
        a = items["BM_viewReportCaptures"] / 1e6; b = items["BM_viewReport"] / 1e6
        row("viewer with 24-bit captures 8 x 1M", sprintf("%.1f M rows/s", a), sprintf("the report alone %.1f M rows/s", b),
            ratio(b, a))
        a = items["BM_viewReportCapturesWavs"] / 1e6
        row("viewer with captures and --wav", sprintf("%.1f M rows/s", a), sprintf("the report alone %.1f M rows/s", b),
            ratio(b, a))
        a = items["BM_viewAnalysis"] / 1e6; b = items["BM_viewAnalysisNoHumEstimate"] / 1e6
        row("viewer analysis, hum estimate on", sprintf("%.1f M rows/s", a), sprintf("the estimate off %.1f M rows/s", b),
            goal(a, b, 0.85))
        a = bytes["BM_viewReadRows"] / 1e6; b = bytes["BM_viewFromChars"] / 1e6
        row("viewer reading rows, no figures", sprintf("%.0f MB/s", a), sprintf("std::from_chars loop %.0f MB/s", b),
            goal(a, b, 0.8))
        m = median(rtf)
        if (m == "") row("whole run, freewheel 8 x 16 bit", "skipped", "goal RTF 500", "-")
        else row("whole run, freewheel 8 x 16 bit", sprintf("RTF %.0f", m), "goal RTF 500", ratio(500, m))
        print ""
        print "Medians of the repetitions, from wall-clock time. \"slower\" is measured cost over the limit'"'"'s;"
        print "where a row names a goal, it is the measured speed over the limit'"'"'s, and the least it may be."
        if (items["BM_newMemory"] > 0)
            printf "Writing fresh memory (page faults included) costs %.2f ns per 2-byte value here: captureProc keeps\n" \
                   "every value in new memory, made ready by a helper thread while the device runs.\n", ns("BM_newMemory")
        if (m != "") print "Whole-run real-time factors:" rtf " (samples of input 0 over 48000 x seconds waited)."
    }' "$work/bench.csv"

# The viewer's memory does not grow with the report: the same 8 inputs over
# 1 and 4 million rows.
view=$build/asioloop-view
if [[ -x $view && -x /usr/bin/time ]]; then
    for rows in 1000000 4000000; do
        awk -v rows="$rows" 'BEGIN {
            printf "Max Abs 32766(sample 549)\t"; for (k = 1; k < 8; k++) printf "Max Abs 0(sample -1)\t"; printf "\r\n"
            printf "Position\tvalues\r\n"
            for (j = 0; j < rows; j++) printf "%d\t%d\t0\t0\t0\t0\t0\t0\t0\t\r\n", j, j == 549 ? 32766 : 0
        }' >"$work/rows-$rows.txt"
        kb=$(/usr/bin/time -f %M "$view" --out "$work/rows-$rows.html" "$work/rows-$rows.txt" 2>&1 >/dev/null | tail -1)
        echo "asioloop-view on 8 inputs x $rows rows: peak memory $((kb / 1024)) MB"
    done
fi

# Over many runs memory grows by each run's figures only: 100 reports of 16
# inputs and 51,000 rows each (four distinct ones, each given 25 times),
# against the goal of 64 MB and a page of 8 MB.
if [[ -x $view && -x /usr/bin/time ]]; then
    reports=()
    for seed in 1 2 3 4; do
        awk -v seed="$seed" -v inputs=16 -v rows=51000 -v at=$((540 + seed)) 'BEGIN {
            srand(seed)
            for (k = 0; k < inputs; k++) printf "Max Abs 30000(sample %d)\t", at + k
            printf "\r\nPosition\tvalues\r\n"
            for (j = 0; j < rows; j++) {
                printf "%d\t", j
                for (k = 0; k < inputs; k++) {
                    d = j - at - k
                    v = d == 0 ? 30000 : d == -1 ? 9000 : d == 1 ? 12000 : d == 2 ? -4000 : int(rand() * 7) - 3
                    printf "%d\t", v
                }
                printf "\r\n"
            }
        }' >"$work/series-$seed.txt"
    done
    for ((r = 0; r < 100; r++)); do reports+=("$work/series-$((r % 4 + 1)).txt"); done
    measured=$(/usr/bin/time -f "%M %e" "$view" --out "$work/series.html" "${reports[@]}" 2>&1 >/dev/null | tail -1)
    read -r kb seconds <<<"$measured"
    page_kb=$(($(stat -c %s "$work/series.html") / 1024))
    echo "asioloop-view on 100 reports of 16 inputs x 51000 rows: peak memory $((kb / 1024)) MB (goal 64)," \
         "page $((page_kb / 1024)).$((page_kb % 1024 * 10 / 1024)) MB (goal 8), $seconds s"
fi

echo
bash "$here/headroom.sh" "$build"
