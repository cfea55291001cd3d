"""PreparedPublicKey: the verdicts ParameterSet.verify gives, on every
known-answer record and on each way a signature can be wrong; the errors of
a wrong length or a key the library rejects; any buffer kind; and threads
verifying under one object at once. PreparedSecretKey: the signatures
ParameterSet.sign makes, on every record; wiped like a SecretKey, never
readable, and nothing of the key left in its memory once freed."""

import copy
import pickle
import threading

import pytest

import vorlan
from conftest import KAT_DIR, SETS, Keys, freed_memory_probe, needs_kat, set_id, signatures_until_wiped
from ctr_drbg import CtrDrbg
from test_api import BUFFER_KINDS, INVALID
from test_kat import read_records


@needs_kat
@pytest.mark.parametrize("pset", SETS, ids=set_id)
def test_every_record_verifies_under_its_prepared_key(pset: vorlan.ParameterSet):
    records = read_records(KAT_DIR / f"PQCsignKAT_{pset.name}.rsp")
    assert len(records) == 100
    for record in records:
        sm, msg = bytes.fromhex(record["sm"]), bytes.fromhex(record["msg"])
        sig = sm[: pset.signature_bytes]
        prepared = pset.prepare_public_key(bytes.fromhex(record["pk"]))
        assert prepared.verify(sig, msg) is True, record["count"]
        assert prepared.verify(sig, msg + b"\x00") is False, record["count"]
        # The record's own signing randomness, as test_kat draws it, gives the same signature.
        drbg = CtrDrbg(bytes.fromhex(record["seed"]))
        drbg.random_bytes(32)
        assert pset.sign(msg, pset.secret_key(bytes.fromhex(record["sk"])), rnd=drbg.random_bytes(32)) == sig


@pytest.mark.parametrize("case", INVALID)
def test_verdicts_match_verify(keys: Keys, case):
    s = keys.set
    sig, msg, pk = INVALID[case](keys)
    assert s.prepare_public_key(keys.pk).verify(keys.sig, keys.MESSAGE) is True
    assert s.prepare_public_key(pk).verify(sig, msg) is s.verify(sig, msg, pk) is False


def test_wrong_lengths_and_rejected_keys_raise_value_error(keys: Keys):
    s = keys.set
    with pytest.raises(ValueError, match="public key must be"):
        s.prepare_public_key(keys.pk[:-1])
    with pytest.raises(ValueError, match="public key must be"):
        s.prepare_public_key(keys.pk + b"\x00")
    # Every coefficient at its largest field value, at or above q: a key not in its one form.
    with pytest.raises(ValueError):
        s.verify(keys.sig, keys.MESSAGE, b"\xff" * len(keys.pk))
    with pytest.raises(ValueError):
        s.prepare_public_key(b"\xff" * len(keys.pk))
    prepared = s.prepare_public_key(keys.pk)
    with pytest.raises(ValueError, match="signature must be"):
        prepared.verify(keys.sig[:-1], keys.MESSAGE)
    with pytest.raises(TypeError):
        prepared.verify("text", keys.MESSAGE)


def test_key_of_the_other_set_has_the_wrong_length():
    pk1 = vorlan.p1.keypair(seed=bytes(32))[0]
    with pytest.raises(ValueError):
        vorlan.p3.prepare_public_key(pk1)


def test_knows_its_set(pset):
    prepared = pset.prepare_public_key(pset.keypair(seed=bytes(32))[0])
    assert isinstance(prepared, vorlan.PreparedPublicKey)
    assert prepared.parameter_set is pset
    assert pset.name in repr(prepared)


@pytest.mark.parametrize("kind", BUFFER_KINDS)
def test_every_buffer_kind_is_accepted(keys: Keys, kind):
    make = BUFFER_KINDS[kind]
    prepared = keys.set.prepare_public_key(make(keys.pk))
    assert prepared.verify(make(keys.sig), make(keys.MESSAGE)) is True


def test_threads_share_one_prepared_key(keys: Keys):
    prepared = keys.set.prepare_public_key(keys.pk)
    bad = bytes(len(keys.sig))
    verdicts = []

    def run():
        verdicts.append([prepared.verify(keys.sig, keys.MESSAGE) for _ in range(5)] + [prepared.verify(bad, b"")])

    workers = [threading.Thread(target=run) for _ in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert verdicts == [[True] * 5 + [False]] * 4


# PreparedSecretKey


@needs_kat
@pytest.mark.parametrize("pset", SETS, ids=set_id)
def test_every_record_is_signed_alike_by_its_prepared_key(pset: vorlan.ParameterSet):
    records = read_records(KAT_DIR / f"PQCsignKAT_{pset.name}.rsp")
    for record in records:
        sm, msg = bytes.fromhex(record["sm"]), bytes.fromhex(record["msg"])
        drbg = CtrDrbg(bytes.fromhex(record["seed"]))
        drbg.random_bytes(32)
        rnd = drbg.random_bytes(32)
        with pset.secret_key(bytes.fromhex(record["sk"])) as sk, pset.prepare_secret_key(sk) as prepared:
            assert prepared.sign(msg, rnd=rnd) == sm[: pset.signature_bytes], record["count"]
            assert prepared.sign_message(msg, rnd=rnd) == sm, record["count"]


def test_prepared_key_without_rnd_signs_validly(keys: Keys):
    with keys.set.prepare_secret_key(keys.sk) as prepared:
        sig, sm = prepared.sign(keys.MESSAGE), prepared.sign_message(b"")
    assert keys.set.verify(sig, keys.MESSAGE, keys.pk)
    assert keys.set.open(sm, keys.pk) == b""


def test_prepared_key_is_its_own_copy(keys: Keys, fresh_sk):
    prepared = keys.set.prepare_secret_key(fresh_sk)
    fresh_sk.wipe()  # the source's wipe leaves the prepared key usable, and the other way round
    assert prepared.sign(keys.MESSAGE, rnd=bytes(32)) == keys.sig
    other = keys.set.secret_key(memoryview(keys.sk))
    keys.set.prepare_secret_key(other).wipe()
    assert keys.set.sign(keys.MESSAGE, other, rnd=bytes(32)) == keys.sig


def test_wiped_prepared_key_cannot_sign(keys: Keys):
    prepared = keys.set.prepare_secret_key(keys.sk)
    assert not prepared.wiped and "wiped" not in repr(prepared)
    prepared.wipe()
    prepared.wipe()  # again: nothing happens
    assert prepared.wiped and "wiped" in repr(prepared)
    for call in (prepared.sign, prepared.sign_message):
        with pytest.raises(ValueError, match="wiped"):
            call(keys.MESSAGE)
        with pytest.raises(ValueError, match="wiped"):
            call(keys.MESSAGE, rnd=bytes(32))
    with keys.set.prepare_secret_key(keys.sk) as held:
        assert not held.wiped
    assert held.wiped
    with pytest.raises(KeyError):
        with keys.set.prepare_secret_key(keys.sk) as held:
            raise KeyError("the with block's error goes on")
    assert held.wiped


def test_prepare_refuses_wiped_and_other_set_keys(keys: Keys, fresh_sk):
    other = vorlan.p3 if keys.set is vorlan.p1 else vorlan.p1
    with pytest.raises(ValueError, match="given to"):
        other.prepare_secret_key(keys.sk)
    fresh_sk.wipe()
    with pytest.raises(ValueError, match="wiped"):
        keys.set.prepare_secret_key(fresh_sk)
    with pytest.raises(ValueError, match="rnd must be"):
        keys.set.prepare_secret_key(keys.sk).sign(keys.MESSAGE, rnd=bytes(31))


def test_prepared_secret_key_is_never_shown_copied_or_pickled(keys: Keys):
    prepared = keys.set.prepare_secret_key(keys.sk)
    assert isinstance(prepared, vorlan.PreparedSecretKey)
    assert prepared.parameter_set is keys.set and keys.set.name in repr(prepared)
    assert bytes(keys.sk)[:8].hex() not in (repr(prepared) + str(prepared)).lower()
    for attempt in (lambda: pickle.dumps(prepared), lambda: copy.copy(prepared), lambda: memoryview(prepared)):
        with pytest.raises(TypeError):
            attempt()


def test_prepared_key_wipe_waits_for_a_running_signature(keys: Keys):
    s = keys.set
    for _ in range(10):
        prepared = s.prepare_secret_key(keys.sk)
        results = signatures_until_wiped(lambda: prepared.sign(keys.MESSAGE), prepared.wipe)
        assert all(s.verify(sig, keys.MESSAGE, keys.pk) for sig in results)


def secret_pieces_left(holder: str) -> float:
    """Share of the key's 64-byte pieces found in the freed buffer."""
    return freed_memory_probe(holder)


def test_a_freed_prepared_key_leaves_no_piece_of_the_key():
    assert secret_pieces_left("prepared") == 0


def test_the_piece_search_sees_an_unwiped_buffer():
    # Negative control: the same search finds the key in a freed buffer nothing wiped.
    assert secret_pieces_left("prepared-control") > 0.9
