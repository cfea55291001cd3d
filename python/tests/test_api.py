"""The package's calls: sizes, the round trips, verdicts, wrong input and the
buffer types every bytes-like argument may have."""

import array
import mmap

import pytest

import vorlan
from conftest import Keys

EXPECTED_SIZES = {
    # name: (public key, secret key, signature), as the C header gives them
    "Vorlan-p-I": (14880, 5184, 2848),
    "Vorlan-p-III": (39712, 12352, 6176),
}


def test_sizes_are_attributes(pset):
    assert (pset.public_key_bytes, pset.secret_key_bytes, pset.signature_bytes) == EXPECTED_SIZES[pset.name]
    assert pset.seed_bytes == 32
    assert repr(pset) in ("vorlan.p1", "vorlan.p3")
    assert isinstance(pset, vorlan.ParameterSet)


def test_sets_are_distinct_objects():
    assert vorlan.p1.name == "Vorlan-p-I" and vorlan.p3.name == "Vorlan-p-III"
    pk, sk = vorlan.p3.keypair(seed=bytes(32))
    assert sk.parameter_set is vorlan.p3


def test_version_is_the_library_version():
    assert vorlan.__version__ == vorlan.library_version
    assert vorlan.library_version.count(".") == 2


def test_key_pair_lengths_and_types(pset):
    pk, sk = pset.keypair()
    assert type(pk) is bytes and len(pk) == pset.public_key_bytes
    assert isinstance(sk, vorlan.SecretKey) and len(sk) == pset.secret_key_bytes
    assert len(bytes(sk)) == pset.secret_key_bytes


def test_seeded_key_pair_is_deterministic_and_fresh_ones_differ(pset):
    seed = bytes(range(32))
    pk1, sk1 = pset.keypair(seed=seed)
    pk2, sk2 = pset.keypair(seed=seed)
    assert pk1 == pk2 and bytes(sk1) == bytes(sk2)
    pk3, _ = pset.keypair(seed=bytes(32))
    pk4, _ = pset.keypair()
    pk5, _ = pset.keypair()
    assert len({pk1, pk3, pk4, pk5}) == 4


def test_sign_verify_round_trip(keys: Keys):
    s = keys.set
    sig = s.sign(keys.MESSAGE, keys.sk)
    assert type(sig) is bytes and len(sig) == s.signature_bytes
    assert s.verify(sig, keys.MESSAGE, keys.pk) is True


def test_deterministic_signature_depends_on_rnd_only(keys: Keys):
    s = keys.set
    assert s.sign(keys.MESSAGE, keys.sk, rnd=bytes(32)) == keys.sig
    assert s.sign(keys.MESSAGE, keys.sk, rnd=b"\x01" + bytes(31)) != keys.sig
    assert s.sign(keys.MESSAGE, keys.sk) != s.sign(keys.MESSAGE, keys.sk)


def test_signed_message_is_signature_then_message(keys: Keys):
    s = keys.set
    assert s.sign_message(keys.MESSAGE, keys.sk, rnd=bytes(32)) == keys.sm
    sm = s.sign_message(keys.MESSAGE, keys.sk)
    assert len(sm) == s.signature_bytes + len(keys.MESSAGE) and sm.endswith(keys.MESSAGE)
    assert s.verify(sm[: s.signature_bytes], keys.MESSAGE, keys.pk)
    assert s.open(sm, keys.pk) == keys.MESSAGE


@pytest.mark.parametrize("message", [b"", b"\x00", bytes(range(256)) * 40], ids=["empty", "one byte", "10 KiB"])
def test_message_lengths(keys: Keys, message):
    s = keys.set
    assert s.verify(s.sign(message, keys.sk), message, keys.pk)
    assert s.open(s.sign_message(message, keys.sk), keys.pk) == message


def flip(data: bytes, index: int) -> bytes:
    out = bytearray(data)
    out[index] ^= 1
    return bytes(out)


def other_key(s):
    return s.keypair(seed=b"\xff" * 32)[0]


# What may be wrong with a signature, message or key that verification must
# refuse: each gives False from verify and InvalidSignatureError from open.
INVALID = {
    "first signature byte": lambda k: (flip(k.sig, 0), k.MESSAGE, k.pk),
    "last signature byte": lambda k: (flip(k.sig, -1), k.MESSAGE, k.pk),
    "signature all 0xff": lambda k: (b"\xff" * len(k.sig), k.MESSAGE, k.pk),
    "signature all zero": lambda k: (bytes(len(k.sig)), k.MESSAGE, k.pk),
    "message byte": lambda k: (k.sig, flip(k.MESSAGE, 3), k.pk),
    "message longer": lambda k: (k.sig, k.MESSAGE + b"\x00", k.pk),
    "message shorter": lambda k: (k.sig, k.MESSAGE[:-1], k.pk),
    "empty message": lambda k: (k.sig, b"", k.pk),
    # Some single-bit changes early in a public key leave a signature valid;
    # one in its last byte does not.
    "public key last byte": lambda k: (k.sig, k.MESSAGE, flip(k.pk, -1)),
    "another key": lambda k: (k.sig, k.MESSAGE, other_key(k.set)),
}


@pytest.mark.parametrize("case", INVALID)
def test_invalid_signature_is_refused(keys: Keys, case):
    s = keys.set
    sig, msg, pk = INVALID[case](keys)
    assert s.verify(sig, msg, pk) is False
    with pytest.raises(vorlan.InvalidSignatureError):
        s.open(sig + msg, pk)
    assert s.verify_batch([(keys.sig, keys.MESSAGE, keys.pk), (sig, msg, pk)]) == [True, False]


def test_invalid_signature_error_is_not_a_value_error():
    # Callers tell a forged signature from a wrong input by the type.
    assert issubclass(vorlan.InvalidSignatureError, vorlan.Error)
    assert not issubclass(vorlan.InvalidSignatureError, ValueError)
    assert issubclass(vorlan.SignAttemptsError, vorlan.Error)
    assert issubclass(vorlan.SignAttemptsError, RuntimeError)


# Inputs of the wrong length: (name, call, words the message must contain).
def wrong_lengths(k: Keys):
    s = k.set
    sig, pk, m = k.sig, k.pk, k.MESSAGE
    return [
        ("verify: signature one short", lambda: s.verify(sig[:-1], m, pk), "signature must be"),
        ("verify: signature one long", lambda: s.verify(sig + b"\x00", m, pk), "signature must be"),
        ("verify: signature empty", lambda: s.verify(b"", m, pk), "signature must be"),
        ("verify: public key one short", lambda: s.verify(sig, m, pk[:-1]), "public key must be"),
        ("verify: public key one long", lambda: s.verify(sig, m, pk + b"\x00"), "public key must be"),
        ("open: public key one short", lambda: s.open(k.sm, pk[:-1]), "public key must be"),
        ("open: signed message one short of a signature", lambda: s.open(sig[:-1], pk), "shorter than a signature"),
        ("open: signed message empty", lambda: s.open(b"", pk), "shorter than a signature"),
        ("keypair: seed 31 bytes", lambda: s.keypair(seed=bytes(31)), "seed must be 32"),
        ("keypair: seed 33 bytes", lambda: s.keypair(seed=bytes(33)), "seed must be 32"),
        ("sign: rnd 31 bytes", lambda: s.sign(m, k.sk, rnd=bytes(31)), "rnd must be 32"),
        ("sign_message: rnd 33 bytes", lambda: s.sign_message(m, k.sk, rnd=bytes(33)), "rnd must be 32"),
        ("secret_key: one short", lambda: s.secret_key(bytes(s.secret_key_bytes - 1)), "secret key must be"),
        ("secret_key: one long", lambda: s.secret_key(bytes(s.secret_key_bytes + 1)), "secret key must be"),
        ("batch: second signature short", lambda: s.verify_batch([(sig, m, pk), (sig[:-1], m, pk)]),
         "item 1: signature must be"),
        ("batch: first public key long", lambda: s.verify_batch([(sig, m, pk + b"\x00")]),
         "item 0: public key must be"),
        ("batch: not a triple", lambda: s.verify_batch([(sig, m)]), "item 0: expected (signature, message"),
    ]


def test_wrong_lengths_raise_value_error_with_reason(keys: Keys):
    for name, call, words in wrong_lengths(keys):
        with pytest.raises(ValueError) as raised:
            call()
        assert words in str(raised.value), name


def test_a_key_of_the_other_set_is_refused():
    pk1, sk1 = vorlan.p1.keypair(seed=bytes(32))
    _, sk3 = vorlan.p3.keypair(seed=bytes(32))
    with pytest.raises(ValueError, match="secret key of Vorlan-p-III given to Vorlan-p-I"):
        vorlan.p1.sign(b"m", sk3)
    with pytest.raises(ValueError, match="Vorlan-p-I given to Vorlan-p-III"):
        vorlan.p3.sign_message(b"m", sk1)
    sig1 = vorlan.p1.sign(b"m", sk1)
    with pytest.raises(ValueError, match="signature must be"):
        vorlan.p3.verify(sig1, b"m", pk1)


@pytest.mark.parametrize(
    "bad, error",
    [("text", TypeError), (None, TypeError), (42, TypeError), ([1, 2], TypeError),
     (memoryview(bytes(64))[::2], BufferError)],
    ids=["str", "None", "int", "list", "non-contiguous memoryview"],
)
def test_non_bytes_like_input_is_refused(keys: Keys, bad, error):
    s = keys.set
    calls = [
        lambda: s.verify(keys.sig, bad, keys.pk),
        lambda: s.verify(bad, keys.MESSAGE, keys.pk),
        lambda: s.sign(bad, keys.sk),
        lambda: s.open(bad, keys.pk),
        lambda: s.verify_batch([(keys.sig, bad, keys.pk)]),
    ]
    if bad is not None:  # None means "draw it" for seed= and rnd=
        calls += [lambda: s.keypair(seed=bad), lambda: s.sign(keys.MESSAGE, keys.sk, rnd=bad)]
    for call in calls:
        with pytest.raises(error):
            call()
    with pytest.raises(TypeError):
        s.sign(keys.MESSAGE, bytes(keys.sk))  # a secret key must be a SecretKey


def in_mmap(data: bytes) -> mmap.mmap:
    m = mmap.mmap(-1, len(data))  # an mmap cannot be empty: nonempty data only
    m.write(data)
    return m


# Every kind of buffer: each turns bytes into an object of that kind, in place.
BUFFER_KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview slice": lambda b: memoryview(b"\x00\x01" + b + b"\x02")[2:-1],
    "mmap": in_mmap,
    "array": lambda b: array.array("B", b),
    "readonly memoryview of bytearray": lambda b: memoryview(bytearray(b)).toreadonly(),
}


@pytest.mark.parametrize("kind", BUFFER_KINDS)
def test_every_buffer_kind_is_accepted(keys: Keys, kind):
    s = keys.set
    make = BUFFER_KINDS[kind]
    seed, rnd = make(bytes(range(32))), make(bytes(32))
    pk, sk = s.keypair(seed=seed)
    assert pk == s.keypair(seed=bytes(range(32)))[0]
    msg = make(keys.MESSAGE)
    assert s.sign(msg, keys.sk, rnd=rnd) == keys.sig
    assert s.sign_message(msg, keys.sk, rnd=rnd) == keys.sm
    assert s.verify(make(keys.sig), msg, make(keys.pk))
    assert s.open(make(keys.sm), make(keys.pk)) == keys.MESSAGE
    assert s.verify_batch([(make(keys.sig), msg, make(keys.pk))]) == [True]
    assert bytes(s.secret_key(make(bytes(keys.sk)))) == bytes(keys.sk)


def test_a_buffer_in_use_cannot_be_resized(keys: Keys):
    # The call holds the caller's buffer itself rather than a copy; resizing
    # is refused only while it is held, and the batch holds every item.
    s = keys.set
    held = bytearray(keys.MESSAGE)
    view = memoryview(held)
    with pytest.raises(BufferError):
        held.append(0)
    view.release()
    held.append(0)  # and allowed again once released
    assert s.verify(keys.sig, held[:-1], keys.pk)


class TestBatch:
    def test_empty_batch(self, pset):
        assert pset.verify_batch([]) == []

    @pytest.mark.parametrize("threads", [0, 1, 2, 300])
    def test_results_in_order_for_any_thread_count(self, keys: Keys, threads):
        s = keys.set
        good = (keys.sig, keys.MESSAGE, keys.pk)
        bad = (keys.sig, b"other", keys.pk)
        items = [good, bad, good, good, bad] * 3
        assert s.verify_batch(items, threads=threads) == [i is good for i in items]

    def test_any_iterable_of_sequences(self, keys: Keys):
        s = keys.set
        items = ([keys.sig, keys.MESSAGE, keys.pk] for _ in range(3))
        assert s.verify_batch(items) == [True] * 3

    @pytest.mark.parametrize("item", [42, None, "abc"], ids=["int", "None", "str"])
    def test_an_item_that_is_not_a_sequence_is_refused(self, keys: Keys, item):
        with pytest.raises(TypeError, match="item 1: expected a"):
            keys.set.verify_batch([(keys.sig, keys.MESSAGE, keys.pk), item])

    def test_negative_thread_count_is_refused(self, keys: Keys):
        with pytest.raises(TypeError):
            keys.set.verify_batch([(keys.sig, keys.MESSAGE, keys.pk)], threads=-1)
