"""Checks the runner's series across periods (index.json) against what
jack_iodelay and the program's ports showed at each period, and prints the
figures. Run by jack_test.sh with Debian's python3:

    series_check.py INDEX_JSON TICKS RUNS "PERIOD TOTAL EXTRA CAPTURE PLAYBACK"...

TOTAL is jack_iodelay's round trip (frames), EXTRA its extra loopback
latency, CAPTURE and PLAYBACK the latencies of the program's in_1 and out_1.
TICKS holds the trace's ticks lines, one per run in order, RUNS runs a
setting. Exits 1 on a disagreement, 2 where every setting that disagrees had
a late tick in one of its runs (a skipped or repeated cycle that may have
taken the impulse: worth another series), 0 when all agree.
"""
import json
import sys

ROUND_TRIP_TOLERANCE = 0.02  # samples
UNREPORTED_TOLERANCE = 1.0  # jack_iodelay prints its extra latency in whole frames, cut
PER_BUFFER_TOLERANCE = 0.001
FIXED_TOLERANCE = 0.05  # samples


def late_ticks(path, runs, setting):
    counts = []
    with open(path) as lines:
        for line in lines:
            fields = dict(f.split("=", 1) for f in line.split()[1:] if "=" in f)
            counts.append(int(fields.get("late", "0")))
    return counts[setting * runs:(setting + 1) * runs]


def figure(value):
    return "none" if value is None else "%.3f" % value


def off(value, truth, tolerance):
    return value is None or abs(value - truth) > tolerance


def least_squares(points):
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    k = sum((x - mx) * (y - my) for x, y in points) / sxx
    return k, my - k * mx


def main():
    index_path, ticks_path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    truth = []
    for item in sys.argv[4:]:
        period, total, extra, capture, playback = item.split()
        truth.append((int(period), float(total), int(extra), int(capture) + int(playback)))
    with open(index_path) as f:
        index = json.load(f)
    failures = []
    lost = []  # settings off after a late tick
    settings = index["settings"]
    if [s["bufferSamples"] for s in settings] != [t[0] for t in truth]:
        failures.append("the settings are %s" % [s["bufferSamples"] for s in settings])
        settings = []
    for number, (setting, (period, total, extra, stated)) in enumerate(zip(settings, truth)):
        entry = setting["inputs"][0]
        median = entry["roundTrip"]["median"]
        late = late_ticks(ticks_path, runs, number)
        line = "period %4d: round trip %s (jack_iodelay %.3f)" % (period, figure(median), total)
        if off(median, total, ROUND_TRIP_TOLERANCE):
            failures.append("%s: the round trip is off (late ticks in its runs: %s)" % (line, late))
            lost.append(any(late))
        unreported = entry["unreported"]
        if stated > 0:
            line += ", stated %d, unreported %s (jack_iodelay's extra %d)" % (stated, figure(unreported), extra)
            if entry["stated"] != stated or off(unreported, extra, UNREPORTED_TOLERANCE):
                failures.append(line + ": the unreported latency is off")
        else:
            # The ports state nothing, and the series ran without: then
            # jack_iodelay's extra latency is its whole round trip.
            line += ", nothing stated (jack_iodelay's extra %d)" % extra
            if unreported is not None or off(extra, total, UNREPORTED_TOLERANCE):
                failures.append(line + ": an unreported latency with nothing stated, or a stated one")
        print(line)
    k, c = least_squares([(t[0], t[1]) for t in truth])
    fits = [f for f in index["fit"] if f["input"] == 0]
    if len(fits) != 1:
        failures.append("%d fits for input 0" % len(fits))
    for fit in fits:
        k95 = fit["perBuffer95"] or 0.0
        c95 = fit["fixedSamples95"] or 0.0
        print("fit: k %.5f ± %.5f, c %.3f ± %.3f over %d points; jack_iodelay's line: k %.5f, c %.3f"
              % (fit["perBuffer"], k95, fit["fixedSamples"], c95, fit["points"], k, c))
        if off(fit["perBuffer"], k, k95 + PER_BUFFER_TOLERANCE):
            failures.append("the fit's k is off")
        if off(fit["fixedSamples"], c, c95 + FIXED_TOLERANCE):
            failures.append("the fit's c is off")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    if not failures:
        return 0
    return 2 if lost and all(lost) else 1


if __name__ == "__main__":
    sys.exit(main())
