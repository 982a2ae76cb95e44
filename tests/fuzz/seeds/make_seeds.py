#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the cases of the unit tables:
fuzz_answer/ from the answers of tests/unit/answer_test.cpp, fuzz_callbacks/
from the capture cases of tests/unit/callbacks_test.cpp and the analysis
cases of tests/unit/results_test.cpp. Run it again after changing those
tables:  python3 tests/fuzz/seeds/make_seeds.py

Given a native build folder, it also writes fuzz_view/: real sample reports,
recorded by that build's program from the stand-in's devices below.
    python3 tests/fuzz/seeds/make_seeds.py build/native"""
import json
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))

# answer_test.cpp, kCases: the input of each case.
answers = [
    b"1\n", b"  \n\n\t 2\n", b"2abc\n", b"1 5\n", b"+7", b"-1\n", b"-4294967295", b"4294967295\n",
    b"000000000000000000003\n", b"4294967296\n", b"99999999999999999999x", b"abc\n", b"-x", b"3.5\n",
    b"0x10", b"4294967294", b"+-1", b"- 1", "\u0663\n".encode(), "\uff13".encode(), b"\r\n\f\v5\r\n",
    b"", b"\n\n  ",
]

# fuzz_callbacks reads: a byte choosing the width (2 + b % 3), a byte
# choosing the inputs (1 + b % 3), then calls: a byte (a multiple of 4 for
# playback, else input b % inputs), two bytes of length (high first), and for
# an input the buffer's bytes. Calls here: ("play", length) or (k, buffer).
def capture_seed(width, inputs, calls):
    data = bytes([width - 2, inputs - 1])
    for which, buffer in calls:
        if which == "play":
            data += bytes([0, buffer >> 8, buffer & 0xFF])
            continue
        what = next(b for b in range(1, 256) if b % 4 != 0 and b % inputs == which)
        data += bytes([what, len(buffer) >> 8, len(buffer) & 0xFF]) + bytes(buffer)
    return data

def values16(values):
    out = []
    for v in values:
        out += [v & 0xFF, (v >> 8) & 0xFF]
    return out

callbacks = {
    # callbacks_test.cpp, KeepsTheTwoMostSignificantBytesOfEverySample
    "capture-16-bit": capture_seed(2, 1, [(0, [0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80])]),
    "capture-24-bit": capture_seed(3, 1, [(0, [0x01, 0x02, 0x03, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x10, 0x20, 0x30])]),
    "capture-32-bit": capture_seed(4, 1, [(0, [0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80])]),
    "capture-trailing-fragment": capture_seed(3, 1, [(0, [0xFF, 0xFF, 0x7F, 0x12, 0x34])]),
    "capture-shorter-than-a-sample": capture_seed(4, 1, [(0, [0x01, 0x02, 0x03])]),
    # AppendsEveryCallInOrder
    "capture-calls-in-order": capture_seed(2, 1, [(0, [0x01, 0x00]), (0, []), (0, [0x02, 0x00, 0xFE, 0xFF])]),
    # playback: DeliversTheImpulseOnceThenSilence, with a capture after it
    "playback-then-capture": capture_seed(2, 1, [("play", 512), ("play", 512), (0, [0xFF, 0x7F])]),
    # results_test.cpp: the worked example, two inputs of different lengths
    "worked-example": capture_seed(2, 2, [(0, values16([0, 5, -7, 32767, 12])), (1, values16([1, -2, 3, 0]))]),
    # PeakMagnitudeAndFirstPosition
    "peak-minus-32768": capture_seed(2, 1, [(0, values16([3, -32768, 32767, -32768]))]),
    "peak-equal-magnitudes": capture_seed(2, 1, [(0, values16([0, 1, -5, 2, 5]))]),
    "peak-all-zero": capture_seed(2, 1, [(0, values16([0, 0, 0]))]),
    "peak-at-the-start": capture_seed(2, 1, [(0, values16([-9, 8, 7]))]),
    # AnEmptyListLeavesTheHeaderAndNoRows
    "one-empty-input": capture_seed(2, 2, [(1, values16([4, 5]))]),
}

for folder, seeds in (("fuzz_answer", {f"answer-{i:02d}": a for i, a in enumerate(answers)}),
                      ("fuzz_callbacks", callbacks)):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, folder, name), "wb") as f:
            f.write(data)

# fuzz_view: reports as the program writes them, short enough to fuzz: one
# device per input format (16, 24 and 32 bits), several inputs with routes
# of their own; then that last report cut in a row and in its header, and
# the report of a run that recorded no samples.
def view_device(name, fmt, inputs, routes, noise):
    return {"devices": [{
        "name": name, "clock": "freewheel", "bufferSamples": 32, "maxTicks": 6, "noise": noise, "seed": 3,
        "outputs": [{"format": fmt}, {"format": fmt}],
        "inputs": [{"format": fmt} for _ in range(inputs)],
        "routes": routes,
    }]}

def record(program, device):
    with tempfile.TemporaryDirectory() as work:
        config = os.path.join(work, "device.json")
        with open(config, "w") as f:
            json.dump(device, f)
        env = dict(os.environ, ASIOSIM_CONFIG=config, ASIOLOOP_TEMP_DIR=work)
        subprocess.run([program], input=b"1\n", env=env, check=True, stdout=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(work, "ASIO PCM.txt"), "rb") as f:
            return f.read()

if len(sys.argv) > 1:
    program = os.path.join(sys.argv[1], "asioloop")
    reports = {
        "report-16-bit": record(program, view_device("16", 16, 1, [{"from": 0, "to": 0, "latency": 40}], 0.0005)),
        "report-24-bit": record(program, view_device("24", 17, 2, [{"from": 0, "to": 0, "latency": 60.25},
                                                                   {"from": 1, "to": 1, "latency": 71, "gain": -0.5}],
                                                     0.0002)),
        "report-32-bit": record(program, view_device("32", 18, 3, [{"from": 0, "to": 0, "latency": 33, "gain": 1.0},
                                                                   {"from": 0, "to": 2, "latency": 90, "gain": 0.01}],
                                                     0.0)),
        "report-several-inputs": record(program, view_device("4", 18, 4, [{"from": 0, "to": k, "latency": 20 + 30 * k}
                                                                          for k in range(3)], 0.001)),
    }
    whole = reports["report-several-inputs"]
    reports["report-cut-in-a-row"] = whole[:len(whole) * 2 // 3]
    reports["report-cut-in-the-header"] = whole[:30]
    reports["report-of-no-samples"] = b"Max Abs 0(sample -1)\tMax Abs 0(sample -1)\t\r\nPosition\tvalues\r\n"
    os.makedirs(os.path.join(here, "fuzz_view"), exist_ok=True)
    for name, data in reports.items():
        with open(os.path.join(here, "fuzz_view", name), "wb") as f:
            f.write(data)
