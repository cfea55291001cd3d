#!/usr/bin/env python3
"""What the Python layer adds to libvorlan's calls.

Times Vorlan-p-I verification and Vorlan-p-III signing through the package
and, in the same process and run, the same C calls made directly from C++
(vorlan._vorlan._direct). Rounds of the two alternate, so the machine's state
weighs on both alike; each round is one batch of calls, and the medians of the
rounds are compared, and so are the fastest rounds (load from elsewhere only
ever slows a round down). Signing is deterministic on both sides with the same
list of rnd values, so both make exactly the same signing attempts.

    python3 python/benchmarks/overhead.py [--rounds N]
"""

import argparse
import os
import statistics
import time

import vorlan
from vorlan._vorlan import _direct

# The targets: what the Python layer may add, relative to C.
TARGETS = {"Vorlan-p-I verify": 0.03, "Vorlan-p-III sign": 0.01}


def python_verify(s, sig, msg, pk, count):
    verify = s.verify
    t0 = time.perf_counter_ns()
    for _ in range(count):
        verify(sig, msg, pk)
    return time.perf_counter_ns() - t0


def python_sign(s, msg, sk, rnds):
    sign = s.sign
    t0 = time.perf_counter_ns()
    for rnd in rnds:
        sign(msg, sk, rnd=rnd)
    return time.perf_counter_ns() - t0


def spread(xs):
    return (max(xs) - min(xs)) / statistics.median(xs)


def compare(name, python_round, c_round, per_round, rounds):
    py_ns, c_ns = [], []
    python_round(), c_round()  # warm up
    for i in range(rounds):
        # Alternate which side goes first, so neither always follows the other.
        if i % 2:
            py_ns.append(python_round()), c_ns.append(c_round())
        else:
            c_ns.append(c_round()), py_ns.append(python_round())
    py, c = statistics.median(py_ns) / per_round, statistics.median(c_ns) / per_round
    overhead = py / c - 1
    fastest = min(py_ns) / min(c_ns) - 1
    verdict = "meets" if overhead < TARGETS[name] else "misses"
    print(f"{name:18s} median per call: C {c / 1000:8.1f} us, Python {py / 1000:8.1f} us: "
          f"overhead {overhead * 100:+6.2f} % ({verdict} the target < {TARGETS[name] * 100:.0f} %); "
          f"fastest rounds {fastest * 100:+6.2f} %; "
          f"round spread C {spread(c_ns) * 100:.1f} %, Python {spread(py_ns) * 100:.1f} %")
    return overhead


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=31, help="rounds per side (default 31)")
    args = parser.parse_args()
    print(f"vorlan {vorlan.library_version}, {args.rounds} rounds per side, pid {os.getpid()}")

    p1 = vorlan.p1
    pk, sk = p1.keypair(seed=bytes(32))
    msg = bytes(range(32))
    sig = p1.sign(msg, sk, rnd=bytes(32))
    count = 100
    compare("Vorlan-p-I verify",
            lambda: python_verify(p1, sig, msg, pk, count),
            lambda: _direct.verify_ns(p1, sig, msg, pk, count),
            count, args.rounds)

    p3 = vorlan.p3
    pk, sk = p3.keypair(seed=bytes(32))
    rnds = [i.to_bytes(32, "little") for i in range(50)]
    compare("Vorlan-p-III sign",
            lambda: python_sign(p3, msg, sk, rnds),
            lambda: _direct.sign_ns(p3, msg, sk, rnds),
            len(rnds), args.rounds)


if __name__ == "__main__":
    main()
