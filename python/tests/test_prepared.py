"""PreparedPublicKey: the verdicts ParameterSet.verify gives, on every
known-answer record and on each way a signature can be wrong; the errors of
a wrong length or a key the library rejects; any buffer kind; and threads
verifying under one object at once."""

import threading

import pytest

import vorlan
from conftest import KAT_DIR, SETS, Keys, set_id
from ctr_drbg import CtrDrbg
from test_api import BUFFER_KINDS, INVALID
from test_kat import read_records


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
