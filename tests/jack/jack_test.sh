#!/bin/bash
# Runs the real program on a private JACK server and checks what it
# measures. SERVER is `jackd` (jackd2 with the dummy driver, no realtime) or
# `pipewire` (a headless PipeWire with a null sink, the program and the JACK
# tools under pw-jack). Usage:
#
#   jack_test.sh SERVER roundtrip PERIOD ASIOLOOP  the looped impulse lands where jack_iodelay measures
#   jack_test.sh SERVER failures ASIOLOOP          a taken name, no server, a connection that fails
#   jack_test.sh SERVER shutdown ASIOLOOP          the server dies during the run
#   jack_test.sh SERVER interrupt ASIOLOOP         JACK's threads block CTRL+C; the program still takes it
#   jack_test.sh SERVER bufsize ASIOLOOP           the server's buffer size changes during the run
#   jack_test.sh pipewire quantum ASIOLOOP         another client holds the graph at its own quantum
#   jack_test.sh SERVER series ASIOLOOP REPEAT LATENT
#                                                  the runner's series across periods, each against jack_iodelay
#
# Each run starts its own server under a name of its own (PipeWire in a
# runtime folder of its own, with its own session bus), and stops it and
# every other process it started on the way out, whatever happens. Every
# wait is bounded. Where PipeWire cannot start, the run says why and exits
# with 77, which the suite counts as skipped.
set -u

server=$1
mode=$2
shift 2
period=256
if [ "$mode" = roundtrip ]; then
    period=$1
    shift
fi
asioloop=$1
repeat=${2:-}
latent_client=${3:-}
rate=48000

work=$(mktemp -d "${TMPDIR:-/tmp}/asioloop-jack.XXXXXX")
jackd_pid=""
jackd_sync=""
session_pid=""
iodelay_pid=""
program_pid=""
latent_pid=""
runner_pid=""

# What differs between the servers: the loops from out_1 to in_1 and from
# out_2 to in_2, the server's playback ports, the loop for jack_iodelay, a
# name that a client of the server already has, and a server that is not
# there. jackd2 carries a client's output straight to its own input;
# PipeWire carries nothing on such a link, so there the loops pass through
# the null sink, whose monitor ports give back what it plays, one quantum
# later.
case "$server" in
jackd)
    export JACK_DEFAULT_SERVER="asioloop-test-$$"
    loop_1='["asioloop:out_1", "asioloop:in_1"]'
    loop_2='["asioloop:out_2", "asioloop:in_2"]'
    playback=(system:playback_1 system:playback_2)
    iodelay_loop=(jack_delay:out jack_delay:in)
    taken=system
    absent="$JACK_DEFAULT_SERVER-absent"
    jack=()
    ;;
pipewire)
    sink="asioloop-null"
    loop_1="[\"asioloop:out_1\", \"$sink:playback_FL\"], [\"$sink:monitor_FL\", \"asioloop:in_1\"]"
    loop_2="[\"asioloop:out_2\", \"$sink:playback_FR\"], [\"$sink:monitor_FR\", \"asioloop:in_2\"]"
    playback=("$sink:playback_FL" "$sink:playback_FR")
    iodelay_loop=(jack_delay:out "$sink:playback_FL" "$sink:monitor_FL" jack_delay:in)
    taken=$sink
    absent="asioloop-absent-$$" # a PipeWire socket name
    jack=(pw-jack)
    ;;
*)
    echo "unknown server $server" >&2
    exit 1
    ;;
esac

# Ends a process of ours: politely, then for certain after SECONDS (5).
end_process() {  # pid [seconds]
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq $((${2:-5} * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Ends the PipeWire session: its daemons first, so that dbus-run-session
# ends its bus itself, then whatever is left in the session's process group.
end_session() {
    local pid
    for pid in $(cat "$work/session.pids" 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    for _ in $(seq 50); do
        kill -0 "$session_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 -- "-$session_pid" 2>/dev/null
    wait "$session_pid" 2>/dev/null
    session_pid=""
}

# jackd2 is given longer: one killed outright stays in its registry of
# servers, which holds eight, and in synchronous mode it waits some seconds
# for a client that went without closing.
cleanup() {
    for pid in "$runner_pid" "$program_pid" "$iodelay_pid" "$latent_pid"; do
        [ -n "$pid" ] && end_process "$pid"
    done
    [ -n "$jackd_pid" ] && end_process "$jackd_pid" 20
    [ -n "$session_pid" ] && end_session
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($server $mode): $*" >&2
    for f in out.txt err.txt trace jackd.log pipewire.log wireplumber.log iodelay.txt; do
        [ -f "$work/$f" ] && { echo "--- $f" >&2; tr '\r' '\n' <"$work/$f" | tail -n 30 >&2; }
    done
    exit 1
}

skip() {
    echo "SKIP ($server $mode): $*"
    exit 77
}

# Polls until the command succeeds, for LIMIT seconds of the clock at most
# (not a count of polls, which a loaded machine stretches); fails where the
# limit passes.
wait_until() {  # limit command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# A JACK tool, under pw-jack on PipeWire, for ten seconds at most.
jack_tool() { timeout -k 1 10 "${jack[@]}" "$@"; }

start_server() {
    case "$server" in
    jackd)
        jackd --no-realtime ${jackd_sync:+-S} -d dummy -r "$rate" -p "$period" >"$work/jackd.log" 2>&1 &
        jackd_pid=$!
        jack_wait -w -t 30 >/dev/null 2>&1 || fail "waited 30 s for jackd to come up; its log ends: $(tail -n 1 "$work/jackd.log")"
        ;;
    pipewire) start_pipewire ;;
    esac
}

# PipeWire and WirePlumber on a session bus of their own, with a runtime
# folder of their own and no user configuration, in a process group of
# their own (setsid) that end_session ends. No sound card: the graph runs
# the null sink made here. Every client asks for PERIOD frames.
start_pipewire() {
    export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
    export PIPEWIRE_QUANTUM="$period/$rate"
    unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # shellcheck disable=SC2016 # expanded by the session's shell
    setsid dbus-run-session -- bash -c '
        pipewire >"$0/pipewire.log" 2>&1 &
        daemon=$!
        echo $daemon >>"$0/session.pids"
        # WirePlumber connects to the socket: it starts once the socket is
        # there, within the 30 s the test gives the daemon.
        for _ in $(seq 300); do
            [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
            kill -0 $daemon 2>/dev/null || exit 1
            sleep 0.1
        done
        wireplumber >"$0/wireplumber.log" 2>&1 &
        echo $! >>"$0/session.pids"
        wait' "$work" >"$work/session.log" 2>&1 &
    session_pid=$!
    # A daemon that ends cannot run here: skipped. One that is only slow,
    # on a loaded machine, is waited for.
    wait_until 30 socket_or_session_gone
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || {
        kill -0 "$session_pid" 2>/dev/null && fail "waited 30 s for PipeWire's socket; its log ends: $(tail -n 1 "$work/pipewire.log")"
        skip "PipeWire did not start: $(tail -n 1 "$work/pipewire.log")"
    }
    timeout 30 pw-cli create-node adapter "{ factory.name = support.null-audio-sink node.name = $sink
        media.class = Audio/Sink audio.position = [ FL FR ] object.linger = true }" >"$work/null-sink.log" 2>&1 ||
        skip "PipeWire made no null sink: $(tail -n 1 "$work/null-sink.log")"
    wait_until 30 sink_ports_shown ||
        fail "waited 30 s for the null sink's ports under pw-jack; jack_lsp lists: $(jack_tool jack_lsp 2>&1 | tr '\n' ' ')"
}

socket_or_session_gone() { [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || ! kill -0 "$session_pid" 2>/dev/null; }
sink_ports_shown() { jack_tool jack_lsp 2>/dev/null | grep -qx "$sink:monitor_FR"; }

stop_server() {
    case "$server" in
    jackd)
        end_process "$jackd_pid" 20
        jackd_pid=""
        ;;
    pipewire) kill "$(head -n 1 "$work/session.pids")" ;; # the daemon, not the session
    esac
}

# A device looping out_1 to in_1 (16-bit) and out_2 to in_2 (32-bit). With
# padding, eight more outputs are wired to the server's playback ports
# first, so that the loops are made several cycles (at 32 frames) after the
# client's cycles have begun.
write_config() {  # file [extra keys] [connections of out_2] [padding]
    local second=${3:-$loop_2}
    local outputs='{"name": "out_1", "format": 16}, {"name": "out_2", "format": 18}'
    local connections=""
    if [ -n "${4:-}" ]; then
        for n in 1 2 3 4 5 6 7 8; do
            outputs+=", {\"name\": \"pad_$n\"}"
            connections+="[\"asioloop:pad_$n\", \"${playback[0]}\"], [\"asioloop:pad_$n\", \"${playback[1]}\"], "
        done
    fi
    cat >"$1" <<EOF
{"devices": [{"name": "JACK loop", "backend": "jack"$2,
  "outputs": [$outputs],
  "inputs": [{"name": "in_1", "format": 16}, {"name": "in_2", "format": 18}],
  "connections": [$connections$loop_1, $second]}]}
EOF
}

# Starts the program in the background with the answer for the seconds. A
# script's background jobs ignore SIGINT; env gives the program the default
# back, as a console would.
start_program() {  # config seconds
    rm -rf "$work/files" "$work/trace"
    mkdir "$work/files"
    printf '%s\n' "$2" | ASIOLOOP_TEMP_DIR="$work/files" ASIOSIM_CONFIG="$1" ASIOSIM_TRACE="$work/trace" \
        env --default-signal=INT "${jack[@]}" "$asioloop" >"$work/out.txt" 2>"$work/err.txt" &
    program_pid=$!
}

program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }

# Waits for the program to end by itself (60 s at most, or the seconds
# given), and keeps its exit status.
wait_program() {
    wait_until "${1:-60}" program_gone ||
        fail "the program did not end within ${1:-60} s; the trace's last line: $(tail -n 1 "$work/trace" 2>/dev/null)"
    wait "$program_pid"
    status=$?
    program_pid=""
}

run_program() {  # config seconds
    start_program "$1" "$2"
    wait_program
}

trace_shows_or_program_gone() { grep -qx -- "$1" "$work/trace" 2>/dev/null || program_gone; }

wait_for_trace() {  # pattern
    wait_until 30 trace_shows_or_program_gone "$1" && grep -qx -- "$1" "$work/trace" ||
        fail "waited 30 s for the trace to show '$1'; $(program_gone && echo "the program ended, ")its last line is" \
            "'$(tail -n 1 "$work/trace" 2>/dev/null)'"
}

# SIGINT is bit 2 of the process's caught signals: the program takes it
# only for the length of its wait.
takes_sigint() {
    local mask
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$program_pid/status" 2>/dev/null)
    [ -n "$mask" ] && (((16#$mask) & 2))
}

wait_for_the_wait() {
    wait_until 30 eval 'takes_sigint || program_gone' && ! program_gone ||
        fail "waited 30 s for the program to take SIGINT in its wait; $(program_gone && echo "it ended; ")the" \
            "trace's last line is '$(tail -n 1 "$work/trace" 2>/dev/null)'"
}

capture_size() { stat -c %s "$work/files/ASIO.Channel(Output).$1.pcm" 2>/dev/null || echo 0; }

# Waits until input 0 (16-bit) and input 1 (32-bit) have reached their
# capture files up to the second period's end: the loop's impulse, played
# at the first sample, comes back in the second period. (The program writes
# the files in blocks: the first block shows well over two periods.)
wait_for_the_impulse_back() {
    local input bytes
    for input in 0:2 1:4; do
        bytes=$((2 * period * ${input#*:}))
        wait_until 30 eval '[ "$(capture_size "${input%:*}")" -ge "$bytes" ] || program_gone' && ! program_gone ||
            fail "waited 30 s for capture ${input%:*} to hold two periods ($bytes bytes); it holds" \
                "$(capture_size "${input%:*}") bytes$(program_gone && echo ", and the program ended")"
    done
}

trace_has() { grep -qx -- "$1" "$work/trace" || fail "the trace lacks: $1"; }

# Standard error holds exactly this one line (an extended regular expression).
error_line_is() {
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -qxE -- "$1" "$work/err.txt" ||
        fail "standard error is not the one line $1"
}

report_line1() { head -n 1 "$work/files/ASIO PCM.txt" 2>/dev/null; }

# The frames jack_iodelay measures for a loop of its own on this server,
# along the path the program's loops take. With `keep`, it goes on running.
measure_with_iodelay() {  # [keep]
    "${jack[@]}" stdbuf -o0 jack_iodelay >"$work/iodelay.txt" 2>&1 &
    iodelay_pid=$!
    local n
    for ((n = 0; n < ${#iodelay_loop[@]}; n += 2)); do
        wait_until 30 jack_tool jack_connect "${iodelay_loop[n]}" "${iodelay_loop[n + 1]}" 2>/dev/null ||
            fail "waited 30 s to connect ${iodelay_loop[n]} to ${iodelay_loop[n + 1]} for jack_iodelay"
    done
    wait_until 30 iodelay_agrees ||
        fail "waited 30 s for two equal figures from jack_iodelay; it printed: $(tr '\r' '\n' <"$work/iodelay.txt" | tail -n 3 | tr '\n' ' ')"
    [ "${1:-}" = keep ] && return 0
    end_process "$iodelay_pid"
    iodelay_pid=""
}

# Measured to a fraction of a frame ("31.999 frames"): rounded. On PipeWire
# the first figure, taken as the loop comes up, can be off, so the figure
# counts once two measurements in a row agree. Of that measurement the
# total is also kept as printed (frames, three decimals), and the extra
# loopback latency, which jack_iodelay prints unsigned (a negative one wraps).
iodelay_agrees() {
    local figures
    figures=$(tr '\r' '\n' <"$work/iodelay.txt" |
        awk '$2 == "frames" && /total roundtrip latency/ {
                 frames = int($1 + 0.5)
                 if (n++ && frames == previous) { agreed = 1; total = $1; next }
                 previous = frames
             }
             agreed && /extra loopback latency/ {
                 extra = $4 >= 2147483648 ? $4 - 4294967296 : $4
                 print frames, total, extra; exit
             }')
    read -r iodelay_frames iodelay_total iodelay_extra <<<"$figures"
    [ -n "$iodelay_frames" ]
}

# Microseconds with one decimal, as the trace writes them.
period_us() {
    local tenths=$(((period * 10000000 + rate / 2) / rate))
    echo "$((tenths / 10)).$((tenths % 10))"
}

field() {  # line key: the value of key=... in a trace line
    sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"
}

# The series across periods (mode `series`). As a user would, the test
# changes the server's period when the runner says which buffer size to
# choose, while the program's settings panel waits for it.
series_periods=(64 128 256 512 1024)
series_runs=2
latent=600 # frames that latent_client delays by, and reports: both ways, more than the largest period, as a driver's stated round trip always is

set_period() {  # frames
    if [ "$server" = pipewire ]; then
        timeout 10 pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null || fail "pw-metadata failed"
    else
        jack_tool jack_bufsize "$1" >/dev/null 2>&1 || fail "jack_bufsize $1 failed"
    fi
}

# On jackd2 the loop passes through latent_client, which delays by $latent
# frames and says so in its ports' latencies, so that the program's ports
# state a round trip (a direct loop states none, and a zero round trip
# cannot be stated). On PipeWire it passes the null sink, whose ports state
# none: there PipeWire 0.3.65 now and then never lists a link to
# latent_client, and at the first link gave the ports 292 frames for 200.
start_series_loop() {
    if [ "$server" = pipewire ]; then
        series_loop="[\"asioloop:out_1\", \"$sink:playback_FL\"], [\"$sink:monitor_FL\", \"asioloop:in_1\"]"
        return
    fi
    "$latent_client" "$latent" >"$work/latent.log" 2>&1 &
    latent_pid=$!
    wait_until 30 eval 'jack_tool jack_lsp 2>/dev/null | grep -qx latent:output' ||
        fail "waited 30 s for latent_client's ports; its log ends: $(tail -n 1 "$work/latent.log")"
    series_loop='["asioloop:out_1", "latent:input"], ["latent:output", "asioloop:in_1"]'
    iodelay_loop=(jack_delay:out latent:input latent:output jack_delay:in)
}

write_series_config() {
    cat >"$work/series.json" <<EOF
{"devices": [{"name": "JACK loop", "backend": "jack",
  "outputs": [{"name": "out_1", "format": 16}], "inputs": [{"name": "in_1", "format": 16}],
  "connections": [$series_loop]}]}
EOF
}

# The latency of a port as jack_lsp -l shows it: its range's maximum.
port_latency() {  # port capture|playback
    jack_tool jack_lsp -l "$1" | awk -v kind="$2" '$2 == kind && $3 == "latency" { print $(NF - 2) }' | tail -n 1
}

# The truth at one period, apart from the runner: the period is set as in
# the series; the program runs once, its panel waiting for the period, while
# jack_lsp reads its ports' latencies (what the driver states: in_1's capture
# latency and out_1's playback latency); then, with the program gone,
# jack_iodelay measures the same loop.
measure_period() {  # frames
    period=$1
    set_period "$period"
    printf '%s\n' "$period" >"$work/panel.txt"
    start_program "$work/series.json" 3600
    wait_for_trace "BASS_ASIO_Start(0, 32) = 1"
    wait_for_the_wait
    # jackd2 gives the ports their latencies a moment after the
    # connections; those of its loop are above 0.
    if [ "$server" = jackd ]; then
        wait_until 10 eval '[ "$(port_latency asioloop:in_1 capture)" -gt 0 ] &&
            [ "$(port_latency asioloop:out_1 playback)" -gt 0 ]' ||
            fail "asioloop's ports show no latency: $(jack_tool jack_lsp -l asioloop | tr '\n\t' '  ')"
    fi
    captured=$(port_latency asioloop:in_1 capture)
    played=$(port_latency asioloop:out_1 playback)
    kill -INT "$program_pid"
    wait_program 30
    [ "$status" -eq 0 ] && [ ! -s "$work/err.txt" ] || fail "the run at $period frames failed (exit status $status)"
    trace_has "panel: $rate/$period, the server's"
    [ "$(field "$(grep '^ticks: ' "$work/trace")" period_us)" = "$(period_us)" ] ||
        fail "the run at $period frames: $(grep '^ticks: ' "$work/trace")"
    measure_with_iodelay
    truth+=("$period $iodelay_total $iodelay_extra $captured $played")
    echo "period $period: jack_iodelay $iodelay_total frames, extra $iodelay_extra;" \
        "asioloop's ports: in_1 capture $captured, out_1 playback $played"
}

runner_gone() { ! kill -0 "$runner_pid" 2>/dev/null; }

# The runner over every period, in the background; at each "Setting i of n"
# line the test sets the period, as the user would while the panel shows.
run_series() {  # [stated list]
    local n=${#series_periods[@]} i line
    : >"$work/panel.txt"
    for period in "${series_periods[@]}"; do
        for _ in $(seq "$series_runs"); do echo "$period" >>"$work/panel.txt"; done
    done
    rm -rf "$work/series" "$work/files" "$work/trace"
    mkdir "$work/files"
    ASIOLOOP_TEMP_DIR="$work/files" ASIOSIM_CONFIG="$work/series.json" ASIOSIM_TRACE="$work/trace" \
        "${jack[@]}" "$repeat" --runs "$series_runs" --seconds 1 --rate "$rate" \
        --settings "$(IFS=,; echo "${series_periods[*]}")" ${1:+--stated "$1"} --out "$work/series" \
        --program "$asioloop" </dev/null >"$work/out.txt" 2>"$work/err.txt" &
    runner_pid=$!
    for ((i = 1; i <= n; i++)); do
        line="Setting $i of $n: choose a buffer size of ${series_periods[i - 1]} samples"
        wait_until 120 eval 'grep -q "^$line" "$work/out.txt" || runner_gone' && grep -q "^$line" "$work/out.txt" ||
            fail "waited for the runner to say '$line'"
        set_period "${series_periods[i - 1]}"
    done
    wait_until 120 runner_gone || fail "the runner did not end within 120 s of its last setting"
    wait "$runner_pid"
    status=$?
    runner_pid=""
}

series() {
    [ -x /usr/bin/python3 ] || skip "Debian's /usr/bin/python3 is needed to read index.json"
    [ -x "$repeat" ] && [ -x "$latent_client" ] || fail "no runner at '$repeat' or no client at '$latent_client'"
    # jackd2 in its synchronous mode waits for the clients in each cycle:
    # without realtime scheduling, on a busy machine, a client of the loop
    # that is slow to be woken then delays the cycle instead of missing it.
    jackd_sync=1
    start_server
    start_series_loop
    write_series_config
    export ASIOSIM_PANEL="$work/panel.txt"
    truth=()
    for p in "${series_periods[@]}"; do measure_period "$p"; done
    # The driver's stated round trip at each period, from the ports. Where
    # they state none (PipeWire's null sink) the runner would refuse a zero,
    # and the series runs without.
    stated=""
    for t in "${truth[@]}"; do
        read -r _ _ _ captured played <<<"$t"
        [ $((captured + played)) -gt 0 ] && stated+="${stated:+,}$captured+$played"
    done
    [ "$(tr ',' '\n' <<<"$stated" | grep -c .)" -eq "${#truth[@]}" ] || stated=""
    # A series whose only wrong figures follow late ticks (see roundtrip)
    # is run again, three series at most.
    for attempt in 1 2 3; do
        set_period 1024 # the series begins elsewhere: its first setting changes the period
        run_series "$stated"
        [ "$status" -eq 0 ] || fail "the runner's exit status is $status"
        [ "$(grep -c "^BASS_ASIO_ControlPanel() = 1$" "$work/trace")" -eq $((${#series_periods[@]} * series_runs)) ] ||
            fail "not every showing of the panel held"
        for p in "${series_periods[@]}"; do
            [ "$(grep -c "^panel: $rate/$p, the server's$" "$work/trace")" -eq "$series_runs" ] ||
                fail "the trace lacks $series_runs panel lines at $p frames"
        done
        grep '^ticks: ' "$work/trace" >"$work/ticks.txt"
        /usr/bin/python3 "$(dirname "$0")/series_check.py" "$work/series/index.json" "$work/ticks.txt" \
            "$series_runs" "${truth[@]}" 2>"$work/check.txt"
        verdict=$?
        [ "$verdict" -eq 0 ] && return 0
        [ "$verdict" -eq 2 ] && [ "$attempt" -lt 3 ] || break
        echo "series $attempt: figures lost to late ticks; again"
        cat "$work/check.txt"
    done
    cat "$work/check.txt" >&2
    fail "the series disagrees with jack_iodelay"
}


case "$mode" in
roundtrip)
    start_server
    measure_with_iodelay
    write_config "$work/loop.json" "" "" padding
    expected=$(printf 'Max Abs 32767(sample %s)\tMax Abs 32767(sample %s)\t\r' "$iodelay_frames" "$iodelay_frames")
    # On a busy machine PipeWire's graph skips or repeats a cycle now and
    # then, at 64 frames several times a second; the trace counts those as
    # late ticks, and one that takes the impulse loses it. Such a run is
    # tried again, three runs at most. A wrong figure without a late tick
    # fails at once.
    for attempt in 1 2 3; do
        run_program "$work/loop.json" 1
        [ "$(report_line1)" = "$expected" ] && break
        late=$(field "$(grep '^ticks: ' "$work/trace")" late)
        if [ "${late:-0}" -eq 0 ] || [ "$attempt" -eq 3 ]; then break; fi
        echo "run $attempt: report line 1 is '$(report_line1 | cat -A)' after $late late ticks; again"
    done
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ -s "$work/err.txt" ] && fail "standard error is not empty"
    trace_has "BASS_ASIO_Start(0, 32) = 1"
    trace_has "BASS_ASIO_Stop() = 1"
    [ "$(report_line1)" = "$expected" ] ||
        fail "report line 1 is '$(report_line1 | cat -A)', jack_iodelay measured $iodelay_frames frames"
    # Every cycle delivered calls each callback once, with the server's period.
    ticks=$(grep '^ticks: ' "$work/trace")
    count=$(field "$ticks" count)
    [ "$(field "$ticks" period_us)" = "$(period_us)" ] || fail "ticks line: $ticks"
    [ "$count" -gt 0 ] || fail "no cycle delivered"
    for channel in "out 0:2" "out 1:4" "in 0:2" "in 1:4"; do
        line=$(grep "^callbacks ${channel%:*}: " "$work/trace")
        [ "$(field "$line" calls)" = "$count" ] || fail "$line against $count cycles"
        [ "$(field "$line" bytes)" = "$((count * period * ${channel#*:}))" ] || fail "$line"
    done
    for input in 0:2 1:4; do
        size=$(stat -c %s "$work/files/ASIO.Channel(Output).${input%:*}.pcm")
        [ "$size" -eq "$((count * period * ${input#*:}))" ] || fail "capture ${input%:*} holds $size bytes"
    done
    echo "$server, period $period: asioloop and jack_iodelay both measure $iodelay_frames frames"
    ;;

failures)
    start_server
    # The name of the dummy driver's client, or of the null sink. jackd2
    # refuses it; PipeWire opens the client, which then sees the name's ports.
    write_config "$work/taken.json" ", \"clientName\": \"$taken\""
    run_program "$work/taken.json" 1
    [ "$status" -eq 0 ] || fail "taken name: exit status $status"
    grep -q '^ Could not initialise audio$' "$work/out.txt" || fail "taken name: no message of the program"
    trace_has "BASS_ASIO_Init(0, 1) = 0"
    if [ "$server" = jackd ]; then
        why='the server refused it \(is the name taken\?\)'
    else
        why='another client has that name'
    fi
    error_line_is "asiosim: JACK: cannot open client \"$taken\" on the default server: $why"

    write_config "$work/absent.json" ", \"server\": \"$absent\""
    run_program "$work/absent.json" 1
    trace_has "BASS_ASIO_Init(0, 1) = 0"
    error_line_is "asiosim: JACK: cannot open client \"asioloop\" on server \"$absent\": no server is running"

    write_config "$work/unknown.json" "" '["asioloop:out_2", "nosuch:in"]'
    run_program "$work/unknown.json" 1
    [ "$status" -eq 0 ] || fail "failed connection: exit status $status"
    trace_has "BASS_ASIO_Start(0, 32) = 0"
    grep -q 'Could not start playback' "$work/out.txt" || fail "failed connection: no message of the program"
    error_line_is 'asiosim: JACK: cannot connect asioloop:out_2 to nosuch:in.*'
    [ "$(report_line1)" = "$(printf 'Max Abs 0(sample -1)\tMax Abs 0(sample -1)\t\r')" ] ||
        fail "failed connection: report line 1 is '$(report_line1 | cat -A)'"
    ;;

shutdown)
    start_server
    write_config "$work/loop.json" ""
    start_program "$work/loop.json" 3
    wait_for_trace "BASS_ASIO_Start(0, 32) = 1"
    wait_for_the_wait
    stop_server
    wait_program
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -qx "BASS_ASIO_Stop() = 1" "$work/trace" && fail "the run's 3 s ended before the client saw the server go"
    trace_has "BASS_ASIO_Stop() = 0"
    trace_has "BASS_ASIO_Free() = 1"
    grep -q 'Could not stop device' "$work/out.txt" || fail "no message of the program"
    error_line_is 'asiosim: JACK: the server shut down during the run.*'
    report_line1 | grep -q '^Max Abs' || fail "no report"
    ;;

interrupt)
    start_server
    write_config "$work/loop.json" ""
    start_program "$work/loop.json" 3600
    wait_for_trace "BASS_ASIO_Start(0, 32) = 1"
    wait_for_the_wait
    wait_for_the_impulse_back
    # SIGINT is bit 2 of a thread's mask: blocked in every thread but the
    # main one, where the program's handler must still get it.
    threads=0
    for task in /proc/"$program_pid"/task/*; do
        blocked=$((16#$(sed -n 's/^SigBlk:[[:space:]]*//p' "$task/status") & 2))
        if [ "${task##*/}" = "$program_pid" ]; then
            [ "$blocked" -eq 0 ] || fail "the main thread blocks SIGINT"
        else
            [ "$blocked" -ne 0 ] || fail "thread ${task##*/} ($(cat "$task/comm")) takes SIGINT"
            threads=$((threads + 1))
        fi
    done
    [ "$threads" -gt 0 ] || fail "no JACK thread"
    kill -INT "$program_pid"
    wait_program 30
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ -s "$work/err.txt" ] && fail "standard error is not empty"
    trace_has "BASS_ASIO_Stop() = 1"
    trace_has "BASS_ASIO_Free() = 1"
    # The loop's figure, unless a late tick took the impulse (see roundtrip).
    ticks=$(grep '^ticks: ' "$work/trace")
    late=$(field "$ticks" late)
    [ "$(report_line1)" = "$(printf 'Max Abs 32767(sample %s)\tMax Abs 32767(sample %s)\t\r' "$period" "$period")" ] ||
        [ "${late:-0}" -gt 0 ] || fail "report line 1 is '$(report_line1 | cat -A)' after $(field "$ticks" count) ticks"
    ;;

bufsize)
    start_server
    write_config "$work/loop.json" ""
    start_program "$work/loop.json" 3
    wait_for_trace "BASS_ASIO_Start(0, 32) = 1"
    wait_for_the_wait
    if [ "$server" = pipewire ]; then
        # What `pw-jack jack_bufsize 512` does, but that tool can exit before
        # the setting reaches the server (one time in eight here).
        timeout 10 pw-metadata -n settings 0 clock.force-quantum 512 >/dev/null || fail "pw-metadata failed"
    else
        jack_tool jack_bufsize 512 >/dev/null 2>&1 || fail "jack_bufsize failed"
    fi
    wait_program
    [ "$status" -eq 0 ] || fail "exit status $status"
    trace_has "BASS_ASIO_Stop() = 1"
    [ -s "$work/err.txt" ] || fail "the run's 3 s ended before a cycle at the new size"
    error_line_is "asiosim: JACK: the server's buffer size changed from 256 to 512 frames during the run; [1-9][0-9]* cycles delivered nothing"
    ;;

quantum)
    # jack_iodelay asks for 1024 frames and holds the graph there (pw-jack
    # locks the quantum a client asks for); the program asks for 256, which
    # libjack reports until the client is active, then runs at 1024.
    [ "$server" = pipewire ] || fail "a PipeWire case"
    start_server
    PIPEWIRE_QUANTUM="1024/$rate" measure_with_iodelay keep
    [ "$iodelay_frames" -eq 1024 ] || fail "jack_iodelay measured $iodelay_frames frames"
    # Its signal would add to the impulse in the sink; it stays in the graph.
    jack_tool jack_disconnect jack_delay:out "$sink:playback_FL" || fail "could not disconnect jack_iodelay"
    write_config "$work/loop.json" ""
    run_program "$work/loop.json" 1
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ -s "$work/err.txt" ] && fail "standard error is not empty"
    period=1024
    ticks=$(grep '^ticks: ' "$work/trace")
    [ "$(field "$ticks" period_us)" = "$(period_us)" ] || fail "ticks line: $ticks"
    late=$(field "$ticks" late)
    [ "$(report_line1)" = "$(printf 'Max Abs 32767(sample 1024)\tMax Abs 32767(sample 1024)\t\r')" ] ||
        [ "${late:-0}" -gt 0 ] || fail "report line 1 is '$(report_line1 | cat -A)'"
    ;;

series)
    series
    ;;

*)
    fail "unknown mode"
    ;;
esac
exit 0
