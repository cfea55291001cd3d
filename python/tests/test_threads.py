"""Calls into the library let go of the GIL, so Python threads run them in
parallel: two threads doing n calls each must take well under twice the time
of one thread doing n. Measured and printed; asserted only loosely, against a
negative control that holds the GIL for the same work."""

import io
import os
import threading
import time

import pytest

import vorlan

# Two threads that are serialised take twice as long as one; in parallel,
# about as long. The bound sits between the two, well clear of both.
SERIAL_BOUND = 1.5


def cores() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


def wall_time(work, threads: int) -> float:
    start = threading.Barrier(threads + 1)

    def run():
        start.wait()
        work()

    workers = [threading.Thread(target=run) for _ in range(threads)]
    for w in workers:
        w.start()
    start.wait()
    t0 = time.perf_counter()
    for w in workers:
        w.join()
    return time.perf_counter() - t0


def ratio(work, pairs: int = 5) -> float:
    """Two threads' time over one thread's, from alternating runs added up:
    load from elsewhere (the machine may be shared) then weighs on both."""
    one = two = 0.0
    for _ in range(pairs):
        one += wall_time(work, 1)
        two += wall_time(work, 2)
    return two / one


def repeated(call, seconds: float = 0.08):
    """Work of about `seconds` on one thread: call, as often as that takes."""
    times, t0 = 0, time.perf_counter()
    while time.perf_counter() - t0 < seconds:
        call()
        times += 1

    def work():
        for _ in range(times):
            call()
    return work


def busy_python(iterations):
    def work():
        total = 0
        for i in range(iterations):
            total += i * i
    return work


needs_two_cores = pytest.mark.skipif(cores() < 2, reason="needs two cores")


def spare_cores() -> float:
    """Cores not taken by the machine's other work (1-minute load average)."""
    return cores() - os.getloadavg()[0]


@needs_two_cores
@pytest.mark.parametrize("operation", ["verify", "sign", "keypair", "verify_batch", "verify_prepared",
                                       "public_key_verify", "verify_file", "verify_file_stream", "sign_file_stream"])
def test_two_threads_run_in_parallel(keys, operation, capsys):
    s = keys.set
    prepared = s.prepare_public_key(keys.pk)
    # The file calls hash 1 MiB: in memory, or from a file object in pieces
    # (each read taking the GIL back for its copy alone).
    data = bytes(range(256)) * 4096
    public = keys.sk.public_key()
    vsig = keys.sk.sign_file(data, trusted_comment="t")
    calls = {
        "public_key_verify": lambda: public.verify(keys.sig, keys.MESSAGE),
        "verify_file": lambda: vorlan.verify_file(vsig, public, data),
        "verify_file_stream": lambda: vorlan.verify_file(vsig, public, io.BytesIO(data)),
        "sign_file_stream": lambda: keys.sk.sign_file(io.BytesIO(data), trusted_comment="t"),
        "verify": lambda: s.verify(keys.sig, keys.MESSAGE, keys.pk),
        "sign": lambda: s.sign(keys.MESSAGE, keys.sk),
        "keypair": lambda: s.keypair(),
        "verify_batch": lambda: s.verify_batch([(keys.sig, keys.MESSAGE, keys.pk)] * 4, threads=1),
        "verify_prepared": lambda: prepared.verify(keys.sig, keys.MESSAGE),
    }
    work = repeated(calls[operation])
    for _ in range(3):
        measured = ratio(work)
        with capsys.disabled():
            print(f"\n{s.name} {operation}: two threads / one thread = {measured:.2f}")
        if measured < SERIAL_BOUND:
            return
    if spare_cores() < 2:
        # Two threads cannot run at once without two idle cores to run on.
        pytest.skip(f"machine too busy to show parallel threads (load {os.getloadavg()[0]:.1f})")
    assert measured < SERIAL_BOUND


@needs_two_cores
def test_the_measure_sees_a_held_gil(capsys):
    # Negative control: pure Python holds the GIL, so the same measure must
    # find two threads serialised, even when trying as often as it may.
    measured = ratio(repeated(busy_python(10_000)))
    with capsys.disabled():
        print(f"\npure Python (GIL held): two threads / one thread = {measured:.2f}")
    assert measured > SERIAL_BOUND


def test_open_returns_only_verified_bytes_under_a_concurrent_writer(keys):
    # open runs with the GIL released while another thread rewrites the signed
    # message in place. Each open must either fail or return the original
    # message, never the rewritten one; both outcomes must be seen, or the
    # writer never raced with open at all. The message is long so that
    # copying it takes long enough for the writer to strike between the
    # verification and the copy, were they made of different bytes.
    s = keys.set
    message = bytes(range(256)) * 4096
    sm = bytearray(s.sign_message(message, keys.sk))
    stop = threading.Event()

    def writer():
        while not stop.is_set():
            sm[-1] ^= 0xFF
            time.sleep(0)

    outcomes = {"valid": 0, "invalid": 0}
    w = threading.Thread(target=writer)
    w.start()
    try:
        for _ in range(2000):
            try:
                opened = s.open(sm, keys.pk)
            except vorlan.InvalidSignatureError:
                outcomes["invalid"] += 1
                continue
            assert opened == message
            outcomes["valid"] += 1
            if outcomes["invalid"] >= 5 and outcomes["valid"] >= 5:
                break
    finally:
        stop.set()
        w.join()
    assert outcomes["invalid"] >= 5 and outcomes["valid"] >= 5, outcomes
