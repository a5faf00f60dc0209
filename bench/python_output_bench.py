#!/usr/bin/env python3
"""One-byte output calls from Python next to one output of the same bytes,
and the cost of one call next to a bare ctypes call of a C function that
does nothing (goal: within 3x).

    python_output_bench.py NOOP_LIBRARY [BYTES] [ROUNDS]

ORVOLINK_LIBRARY names the library; the package is imported from
PYTHONPATH (the build's wrapper sets both).
"""
import ctypes
import statistics
import sys
import time

import orvolink


def median_seconds(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    noop_path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    payload = bytes(range(256)) * (count // 256 + 1)
    one_byte = [payload[i:i + 1] for i in range(count)]
    whole = payload[:count]

    noop = ctypes.CDLL(noop_path)
    nothing = noop.orvo_bench_nothing
    nothing.argtypes = []
    nothing.restype = None
    nothing_invoke = noop.orvo_bench_nothing_invoke
    nothing_invoke.argtypes = orvolink.LIBRARY.cdll.orvo_invoke.argtypes
    nothing_invoke.restype = ctypes.c_int32

    with orvolink.OrvoComm() as comm:
        output = comm.output

        def one_byte_calls():
            comm.initialise_print_job()
            for b in one_byte:
                output(b)

        def one_call():
            comm.initialise_print_job()
            output(whole)

        # The library's own share: orvo_invoke through ctypes with the
        # arguments made once.
        lib = orvolink.LIBRARY.cdll
        invoke = lib.orvo_invoke
        value = orvolink._library.OrvoValue(orvolink._library.TEXT, 0, b"x", 1)
        ref = ctypes.byref(value)
        handle = comm._handle

        def bare_invokes():
            comm.initialise_print_job()
            for _ in range(count):
                invoke(handle, 0x6003006F, 1, ref, 1, None)

        def bare_nothing():
            for _ in range(count):
                nothing()

        def bare_nothing_invoke():
            for _ in range(count):
                nothing_invoke(handle, 0x6003006F, 1, ref, 1, None)

        rows = [
            ("output(), %d calls of 1 byte" % count, median_seconds(rounds, one_byte_calls), count),
            ("output(), 1 call of %d bytes" % count, median_seconds(rounds, one_call), 1),
            ("orvo_invoke through ctypes, %d calls" % count, median_seconds(rounds, bare_invokes), count),
            ("C function doing nothing, no arguments", median_seconds(rounds, bare_nothing), count),
            ("C function doing nothing, orvo_invoke's arguments", median_seconds(rounds, bare_nothing_invoke), count),
        ]
    print("python %s, liborvolink %s, median of %d rounds" % (sys.version.split()[0], orvolink.__version__, rounds))
    for what, seconds, calls in rows:
        print("  %-52s %9.3f ms  %8.0f ns a call" % (what, seconds * 1e3, seconds / calls * 1e9))
    per_call = rows[0][1] / count
    print("one output() call: %.1fx a bare call of nothing, %.1fx with orvo_invoke's arguments (goal: within 3x)"
          % (per_call / (rows[3][1] / count), per_call / (rows[4][1] / count)))
    print("10,000 one-byte calls take %.0fx one call of the same bytes" % (rows[0][1] / rows[1][1]))


if __name__ == "__main__":
    main()
