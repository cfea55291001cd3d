#!/usr/bin/env python3
"""What the Python layer adds to libvorlan's calls.

Times Vorlan-p-I verification and Vorlan-p-III signing through the package
and, in the same run, the same C calls made directly from C++ by
vorlan_call_timing (bench/call_timing.cpp, built with the benchmarks), which
runs beside this process. Rounds of the two alternate, each one batch of
calls; the overhead is the median of the ratios of neighbouring rounds, which
met the machine in the same state. Signing is deterministic on both sides
with the same list of rnd values, so both make exactly the same attempts.

    python3 python/benchmarks/overhead.py --call-timing build/release/bench/vorlan_call_timing [--rounds N]
"""

import argparse
import os
import statistics
import subprocess
import time

import vorlan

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


class CallTiming:
    """vorlan_call_timing, running: one request per call, its nanoseconds back."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ns(self, *words):
        self.process.stdin.write(" ".join(w.hex() if isinstance(w, bytes) else str(w) for w in words) + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise SystemExit(f"vorlan_call_timing ended with status {self.process.wait()}")
        return int(answer)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def quartiles(xs):
    q = statistics.quantiles(xs, n=4)
    return q[0], q[2]


def compare(name, python_round, c_round, per_round, rounds):
    py_ns, c_ns = [], []
    python_round(), c_round()  # warm up
    for i in range(rounds):
        # Alternate which side goes first, so neither always follows the other.
        if i % 2:
            py_ns.append(python_round()), c_ns.append(c_round())
        else:
            c_ns.append(c_round()), py_ns.append(python_round())
    # Each pair of neighbouring rounds met the machine in the same state: the
    # median of their ratios is robust against rounds that other work slowed.
    ratios = [p / c for p, c in zip(py_ns, c_ns)]
    overhead = statistics.median(ratios) - 1
    low, high = quartiles(ratios)
    py, c = statistics.median(py_ns) / per_round, statistics.median(c_ns) / per_round
    verdict = "meets" if overhead < TARGETS[name] else "misses"
    print(f"{name:18s} per call: C {c / 1000:8.1f} us, Python {py / 1000:8.1f} us (medians); "
          f"overhead {overhead * 100:+6.2f} % ({verdict} the target < {TARGETS[name] * 100:.0f} %), "
          f"quartiles {(low - 1) * 100:+.2f} % .. {(high - 1) * 100:+.2f} %")
    return overhead


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=201, help="rounds per side (default 201)")
    parser.add_argument("--call-timing", required=True, help="the vorlan_call_timing program")
    args = parser.parse_args()
    print(f"vorlan {vorlan.library_version}, {args.rounds} rounds per side, pid {os.getpid()}")
    direct = CallTiming(args.call_timing)

    p1 = vorlan.p1
    pk, sk = p1.keypair(seed=bytes(32))
    msg = bytes(range(32))
    sig = p1.sign(msg, sk, rnd=bytes(32))
    count = 20
    compare("Vorlan-p-I verify",
            lambda: python_verify(p1, sig, msg, pk, count),
            lambda: direct.ns("verify", "p1", count, sig, msg, pk),
            count, args.rounds)

    p3 = vorlan.p3
    pk, sk = p3.keypair(seed=bytes(32))
    rnds = [i.to_bytes(32, "little") for i in range(10)]
    sk_bytes = bytes(memoryview(sk))  # the fixed seed's key: nothing to keep secret
    compare("Vorlan-p-III sign",
            lambda: python_sign(p3, msg, sk, rnds),
            lambda: direct.ns("sign", "p3", msg, sk_bytes, *rnds),
            len(rnds), args.rounds)
    direct.close()


if __name__ == "__main__":
    main()
