"""A fork while another thread signs: the child inherits the key's lock as
that thread left it, held by a thread the child does not have. The child
must still wipe (and sign with) its copy of the key, and a wipe begun in the
parent before the fork is finished in the child.

Each child is given CHILD_SECONDS and is killed and counted as hung past
them, so the test itself ends even where a child would wait for good."""

import os
import signal
import threading
import time

import pytest

import vorlan
from conftest import Keys

FORKS = 20
CHILD_SECONDS = 5.0
# The child's exit status: its checks passed, and whether the fork came
# while the parent's signer was inside a call.
PASSED, PASSED_MID_CALL = 10, 11

# Python 3.12 warns about fork() in a process with threads: that is the case under test.
pytestmark = pytest.mark.filterwarnings("ignore:.*fork.*:DeprecationWarning")


def wait_or_kill(pid: int, seconds: float):
    """The child's exit status, or None if it had to be killed."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


def fork_child(child) -> int:
    """Forks; the child runs child() and exits with its status (1 if it
    raised), never returning into the test runner."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            status = child()
        finally:
            os._exit(status)
    return pid


def key_kinds(keys: Keys):
    """name -> (a fresh key, its sign call, the bytes that show it wiped or not)."""
    s = keys.set

    def secret_key():
        sk = s.secret_key(memoryview(keys.sk))
        return sk, lambda m: s.sign(m, sk), lambda: bytes(sk)

    def prepared_key():
        k = s.prepare_secret_key(keys.sk)
        return k, k.sign, None

    return {"SecretKey": secret_key, "PreparedSecretKey": prepared_key}


@pytest.mark.parametrize("kind", ["SecretKey", "PreparedSecretKey"])
def test_a_child_forked_mid_signature_can_sign_and_wipe(keys: Keys, kind):
    s = keys.set
    key, sign, contents = key_kinds(keys)[kind]()
    # Long enough that each signature holds the key for milliseconds, far
    # longer than the steps between two of them.
    message = bytes(1 << 20)
    stop = threading.Event()
    in_call = [False]

    def signer():
        while not stop.is_set():
            in_call[0] = True
            sign(message)
            in_call[0] = False

    def child():
        mid_call = in_call[0]
        assert s.verify(sign(keys.MESSAGE), keys.MESSAGE, keys.pk)
        key.wipe()
        assert key.wiped
        if contents is not None:
            assert not any(contents())
        with pytest.raises(ValueError, match="wiped"):
            sign(keys.MESSAGE)
        return PASSED_MID_CALL if mid_call else PASSED

    thread = threading.Thread(target=signer)
    thread.start()
    statuses = []
    try:
        for _ in range(FORKS):
            time.sleep(0.002)  # let the signer into its next call
            statuses.append(wait_or_kill(fork_child(child), CHILD_SECONDS))
    finally:
        stop.set()
        thread.join()
    hung = statuses.count(None)
    failed = [st for st in statuses if st not in (None, PASSED, PASSED_MID_CALL)]
    assert hung == 0 and not failed, f"{hung} of {FORKS} children hung, exit statuses {statuses}"
    # The race must have been run: most forks come while the signer is inside
    # a call, holding the key's lock.
    assert statuses.count(PASSED_MID_CALL) >= FORKS // 4, statuses
    assert not key.wiped  # the parent's key is the parent's


def test_a_wipe_begun_before_the_fork_is_finished_in_the_child(keys: Keys):
    # A signature over a long message holds the key for a while; the wipe
    # asked for meanwhile waits for it. The fork comes while it waits: the
    # thread that would have finished that wipe does not exist in the child.
    s = keys.set
    sk = s.secret_key(memoryview(keys.sk))
    message = bytes(128 << 20)
    signing, wiping, wiped = threading.Event(), threading.Event(), threading.Event()

    def signer():
        signing.set()
        s.sign(message, sk)

    def wiper():
        signing.wait()
        time.sleep(0.01)
        wiping.set()
        sk.wipe()
        wiped.set()

    def child():
        if wiped.is_set():
            return 2  # the wipe had finished before the fork: nothing shown
        assert sk.wiped and not any(bytes(sk))
        with pytest.raises(ValueError, match="wiped"):
            s.sign(keys.MESSAGE, sk)
        return PASSED

    threads = [threading.Thread(target=signer), threading.Thread(target=wiper)]
    for t in threads:
        t.start()
    try:
        wiping.wait()
        time.sleep(0.01)  # into wipe(), waiting for the signature
        status = wait_or_kill(fork_child(child), CHILD_SECONDS)
    finally:
        for t in threads:
            t.join()
    assert status == PASSED, "child hung" if status is None else f"child's exit status {status}"
    assert sk.wiped
