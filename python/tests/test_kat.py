"""Every record of both known-answer files through the deterministic forms:
the record's 48-byte seed feeds the seeded generator, whose first 32-byte
draw is the key generation seed and second the signing randomness."""

import pytest

import vorlan
from conftest import KAT_DIR, SETS, needs_kat, set_id
from ctr_drbg import CtrDrbg

pytestmark = needs_kat


def read_records(path):
    records = []
    for line in path.read_text().splitlines():
        name, sep, value = line.partition(" = ")
        if not sep:
            continue
        if name == "count":
            records.append({})
        if records:
            records[-1][name] = value
    return records


@pytest.mark.parametrize("pset", SETS, ids=set_id)
def test_generator_draws_the_files_seeds_and_messages(pset: vorlan.ParameterSet):
    # The files' seeds and messages were themselves drawn from the generator
    # seeded with bytes 0..47: this pins the generator on its own, so a fault
    # in it is not taken for one in the library.
    drbg = CtrDrbg(bytes(range(48)))
    for record in read_records(KAT_DIR / f"PQCsignKAT_{pset.name}.rsp"):
        assert drbg.random_bytes(48).hex().upper() == record["seed"], record["count"]
        assert drbg.random_bytes(int(record["mlen"])).hex().upper() == record["msg"], record["count"]
    with pytest.raises(ValueError):
        CtrDrbg(bytes(47))


@pytest.mark.parametrize("pset", SETS, ids=set_id)
def test_every_record_reproduced(pset: vorlan.ParameterSet):
    records = read_records(KAT_DIR / f"PQCsignKAT_{pset.name}.rsp")
    assert len(records) == 100
    for record in records:
        count = record["count"]
        drbg = CtrDrbg(bytes.fromhex(record["seed"]))
        seed = drbg.random_bytes(32)
        rnd = drbg.random_bytes(32)
        msg = bytes.fromhex(record["msg"])
        assert len(msg) == int(record["mlen"]), count
        sm = bytes.fromhex(record["sm"])
        assert len(sm) == int(record["smlen"]), count

        pk, sk = pset.keypair(seed=seed)
        assert pk == bytes.fromhex(record["pk"]), count
        assert bytes(sk) == bytes.fromhex(record["sk"]), count
        assert pset.sign(msg, sk, rnd=rnd) + msg == sm, count
        assert pset.sign_message(msg, sk, rnd=rnd) == sm, count
        assert pset.verify(sm[: pset.signature_bytes], msg, pk), count
        assert pset.open(sm, pk) == msg, count
        sk.wipe()
