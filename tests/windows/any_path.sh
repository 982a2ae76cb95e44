#!/bin/bash
# The Windows viewer and runner with folders named as Windows users' folders
# are: letters of code page 1252, letters beyond it, and a character beyond
# UTF-16's first plane. Each name is one case of the same shape: the viewer
# beside a report in such a folder, in a console too, its page written
# elsewhere, its reports named by a wildcard, the stand-in's configuration in
# such a folder, and the runner, itself in such a folder, with --out such a
# folder, in a console for the first name. Every path must arrive, open, be
# made and be shown exactly as given.
#   any_path.sh WINE BUILD_FOLDER WINEPREFIX
set -uo pipefail
wine=$1
build=$2
export WINEPREFIX=$3 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ASIOSIM_CONFIG= ASIOSIM_TRACE=
# Wine turns the command line and file names to UTF-16 by the locale's
# encoding; the prefix's own code page stays 1252.
export LC_ALL=C.UTF-8

names=("Mes résultats" "Œuvre" "Łódź" "🎧 take 2")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
programFiles=$WINEPREFIX/drive_c/temp
failures=0
fail() {
    echo "FAIL [$name]: $*"
    failures=$((failures + 1))
}

# A path as a Windows program under Wine sees it: on drive Z:.
windows() {
    local path="Z:$1"
    echo "${path//\//\\}"
}

# A small report of two inputs, an impulse on each, in the program's layout.
report() {
    printf 'Max Abs 30000(sample 60)\tMax Abs 20000(sample 61)\t\r\nPosition\tvalues\r\n'
    local j a b
    for ((j = 0; j < 200; j++)); do
        a=$((j * 7 % 5 - 2))
        b=$((j * 3 % 5 - 2))
        ((j == 60)) && a=30000
        ((j == 61)) && b=20000
        printf '%d\t%d\t%d\t\r\n' "$j" "$a" "$b"
    done
}

# Runs a Windows program, for two minutes at most; its output, without CR,
# in $out, its status in $status.
run() {
    out=$(timeout -k 5 120 "$wine" "$@" 2>&1 | tr -d '\r')
    status=${PIPESTATUS[0]}
    [ "$status" = 124 ] && fail "waited 120 s for $1 to end; it printed: $out"
}

# The same in a console: a terminal of its own (script), which Wine gives
# the program as its console, shown in the locale's UTF-8, wide enough that
# no line is wrapped. Its output in $out, without CR.
runInConsole() {
    local command
    command=$(printf '%q ' timeout -k 5 120 "$wine" "$@")
    out=$(script -qec "stty cols 1000 rows 50; $command" /dev/null </dev/null | tr -d '\r')
}

for k in "${!names[@]}"; do
    name=${names[$k]}

    # The viewer beside the report: the page and summary appear there, and
    # both show the report's path as it is.
    folder=$root/$name
    mkdir -p "$folder"
    report >"$folder/ASIO PCM.txt"
    reportPath=$(windows "$folder/ASIO PCM.txt")
    run "$build/asioloop-view.exe" "$reportPath"
    [ "$status" = 0 ] || fail "the viewer ended with $status: $out"
    [ "$out" = "Wrote ${reportPath%.txt}.html and ${reportPath%.txt}.json" ] || fail "the viewer said: $out"
    [ -f "$folder/ASIO PCM.html" ] && [ -f "$folder/ASIO PCM.json" ] || fail "no page and summary beside the report"
    grep -qsF "Report $reportPath," "$folder/ASIO PCM.html" || fail "the page does not show $reportPath"
    grep -qsF "\"report\": \"${reportPath//\\/\\\\}\"" "$folder/ASIO PCM.json" ||
        fail "the summary does not name $reportPath"

    # In a console the same line, the folder's name as it is. (Not a name
    # beyond UTF-16's first plane: Wine's console turns each half of such a
    # character into a character of its own.)
    if [[ $name != *🎧* ]]; then
        runInConsole "$build/asioloop-view.exe" "$reportPath"
        [[ $out == *"Wrote ${reportPath%.txt}.html and ${reportPath%.txt}.json"* ]] ||
            fail "the viewer said in a console: $out"
    fi

    # A wildcard in the report's name: every report it matches, in their
    # names' order; one that matches nothing is named.
    cp "$folder/ASIO PCM.txt" "$folder/ASIO PCM b.txt"
    run "$build/asioloop-view.exe" --out "$(windows "$root/wild-$k.html")" "$(windows "$folder")\\ASIO PCM*.txt"
    [ "$status" = 0 ] || fail "the viewer with ASIO PCM*.txt ended with $status: $out"
    reports=$(grep -o '"report": "[^"]*"' "$root/wild-$k.json" | tr '\n' '|')
    other=$(windows "$folder/ASIO PCM b.txt")
    [ "$reports" = "\"report\": \"${other//\\/\\\\}\"|\"report\": \"${reportPath//\\/\\\\}\"|" ] ||
        fail "ASIO PCM*.txt gave the reports $reports"
    rm "$folder/ASIO PCM b.txt"
    run "$build/asioloop-view.exe" "$(windows "$folder")\\nothing*.txt"
    [ "$status" = 1 ] && [ "$out" = "asioloop-view: no file matches $(windows "$folder")\\nothing*.txt" ] ||
        fail "a wildcard that matches nothing ended with $status: $out"

    # The page written elsewhere shows the report's path all the same.
    page=$root/elsewhere-$k.html
    run "$build/asioloop-view.exe" --out "$(windows "$page")" "$reportPath"
    [ "$status" = 0 ] || fail "the viewer with --out ended with $status: $out"
    grep -qsF "Report $reportPath," "$page" || fail "the page elsewhere does not show $reportPath"

    # The stand-in's configuration in a folder of that name: the device it
    # describes is the one the program lists.
    printf '{"devices": [{"name": "Configured device", "clock": "freewheel", "maxTicks": 10}]}' >"$folder/device.json"
    rm -rf "$programFiles"
    mkdir -p "$programFiles"
    printf '0\n' | ASIOSIM_CONFIG=$(windows "$folder/device.json") timeout -k 5 120 "$wine" \
        "$build/asioloop.exe" >"$root/asioloop.txt" 2>&1
    status=$?
    out=$(tr -d '\r' <"$root/asioloop.txt")
    [ "$status" = 0 ] || fail "asioloop with its configuration in the folder ended with $status: $out"
    grep -qxF "0	Configured device" <<<"$out" || fail "asioloop did not list the configured device: $out"

    # The runner from a folder of that name, which starts the program beside
    # it, into a new folder of that name: the run's files are moved there and
    # summarised.
    programs="$root/$name programs"
    mkdir -p "$programs"
    cp "$build/asioloop.exe" "$build/BASSASIO.dll" "$build/asioloop-repeat.exe" "$programs/"
    rm -rf "$programFiles"
    mkdir -p "$programFiles"
    runs="$root/$name runs"
    run "$programs/asioloop-repeat.exe" --runs 1 --seconds 1 --out "$(windows "$runs")"
    [ "$status" = 0 ] || fail "the runner ended with $status: $out"
    [[ $out == "run 1 of 1: input 0 549."* ]] || fail "the runner said: $out"
    for file in "ASIO PCM.txt" "ASIO.Channel(Output).0.pcm" "ASIO.Channel(Output).1.pcm"; do
        [ -f "$runs/run-01/$file" ] || fail "run-01 has no $file"
    done
    [ -z "$(ls -A "$programFiles")" ] || fail "files left in c:\\temp: $(ls "$programFiles")"
    grep -qsF "Report $(windows "$runs/run-01/ASIO PCM.txt")," "$runs/index.html" ||
        fail "the runner's page does not show its report"
    [ -f "$runs/index.json" ] || fail "the runner wrote no index.json"

    # In a console, the figures' ± and the folder's name as they are.
    if [ "$k" = 0 ]; then
        rm -rf "$runs" "$programFiles"
        mkdir -p "$programFiles"
        runInConsole "$programs/asioloop-repeat.exe" --runs 1 --seconds 1 --out "$(windows "$runs")"
        [[ $out == *"run 1 of 1: input 0 549."??" ± 0."* ]] || fail "the runner said in a console: $out"
        [[ $out == *"Wrote $(windows "$runs")\\index.html"* ]] || fail "the runner said in a console: $out"
    fi
done

mkdir -p "$programFiles"
echo "$failures failure(s) over ${#names[@]} names"
[ "$failures" = 0 ]
