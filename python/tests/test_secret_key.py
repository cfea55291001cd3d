"""The secret-key type: wiped by wipe(), by a with block and when freed;
unusable once wiped; never shown; readable in place."""

import copy
import pickle

import pytest

import vorlan
from conftest import freed_memory_probe, signatures_until_wiped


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
    s = keys.set
    for _ in range(20):
        sk = s.secret_key(memoryview(keys.sk))
        results = signatures_until_wiped(lambda: s.sign(keys.MESSAGE, sk), sk.wipe)
        assert all(s.verify(sig, keys.MESSAGE, keys.pk) for sig in results)


def left_after_free(holder: str) -> float:
    """Share of a secret's bytes still where a freed holder kept them."""
    return freed_memory_probe(holder)


@pytest.mark.parametrize("holder", ["loaded", "generated"])
def test_a_freed_key_leaves_nothing_behind(holder):
    assert left_after_free(holder) < 0.05


def test_the_probe_sees_what_a_freed_buffer_leaves():
    # Negative control: a bytearray of the same size is not wiped when freed,
    # and the probe must find its bytes; otherwise the test above proves nothing.
    assert left_after_free("bytearray") > 0.9
