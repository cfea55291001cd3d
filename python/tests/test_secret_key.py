"""The secret-key type: wiped by wipe(), by a with block and when freed;
unusable once wiped; never shown; readable in place."""

import copy
import pickle
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import vorlan


def test_wipe_zeroes_the_key_in_place(keys):
    sk = keys.set.secret_key(bytes(keys.sk))
    view = memoryview(sk)  # the key's own memory, not a copy
    assert view.readonly and any(view)
    assert not sk.wiped
    sk.wipe()
    assert sk.wiped and not any(view) and not any(bytes(sk))
    sk.wipe()  # again: nothing happens
    assert sk.wiped


def test_with_block_wipes_on_exit_and_on_error(fresh_sk):
    with fresh_sk as sk:
        assert sk is fresh_sk and not sk.wiped
    assert fresh_sk.wiped and not any(bytes(fresh_sk))
    _, other = vorlan.p1.keypair()
    with pytest.raises(KeyError):
        with other:
            raise KeyError("the with block's error goes on")
    assert other.wiped


@pytest.mark.parametrize("call", ["sign", "sign_message"])
def test_a_wiped_key_cannot_sign(keys, fresh_sk, call):
    fresh_sk.wipe()
    with pytest.raises(ValueError, match="wiped"):
        getattr(keys.set, call)(keys.MESSAGE, fresh_sk)
    with pytest.raises(ValueError, match="wiped"):
        getattr(keys.set, call)(keys.MESSAGE, fresh_sk, rnd=bytes(32))


def test_loaded_key_signs_like_the_generated_one(keys):
    source = bytearray(bytes(keys.sk))
    sk = keys.set.secret_key(source)
    source[:] = bytes(len(source))  # the caller's copy, wiped by the caller
    assert keys.set.sign(keys.MESSAGE, sk, rnd=bytes(32)) == keys.sig


def test_key_is_never_shown_copied_or_pickled(keys):
    sk = keys.sk
    shown = repr(sk) + str(sk)
    assert keys.set.name in shown
    assert bytes(sk)[:8].hex() not in shown.lower()
    for attempt in (lambda: pickle.dumps(sk), lambda: copy.copy(sk), lambda: copy.deepcopy(sk)):
        with pytest.raises(TypeError):
            attempt()
    with pytest.raises(TypeError):
        vorlan.SecretKey()


def test_wipe_waits_for_a_running_signature(keys):
    # Signing runs with the GIL released; a wipe from another thread must not
    # zero the key under it: every signature made is a valid one.
    s = keys.set
    for _ in range(20):
        sk = s.secret_key(memoryview(keys.sk))
        results = []

        def sign_until_wiped():
            while True:
                try:
                    results.append(s.sign(keys.MESSAGE, sk))
                except ValueError:
                    return

        signer = threading.Thread(target=sign_until_wiped)
        signer.start()
        while not results:
            pass
        sk.wipe()
        signer.join()
        assert all(s.verify(sig, keys.MESSAGE, keys.pk) for sig in results)


PROBE = Path(__file__).with_name("freed_memory_probe.py")


def left_after_free(holder: str) -> float:
    """Share of a secret's bytes still where a freed holder kept them."""
    child = subprocess.run([sys.executable, str(PROBE), holder], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    return float(child.stdout)


@pytest.mark.parametrize("holder", ["loaded", "generated"])
def test_a_freed_key_leaves_nothing_behind(holder):
    assert left_after_free(holder) < 0.05


def test_the_probe_sees_what_a_freed_buffer_leaves():
    # Negative control: a bytearray of the same size is not wiped when freed,
    # and the probe must find its bytes; otherwise the test above proves nothing.
    assert left_after_free("bytearray") > 0.9
