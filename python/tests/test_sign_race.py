"""Signing a buffer that another thread keeps changing (the GIL is let go
while the library signs). Under one rnd, a signature whose mask came from one
message and whose challenge from another gives up the secret key beside a
second signature with the same mask, so every signature made must be the one
that message A or message B gives when nobody writes to it, or the call must
raise MessageChangedError. The long message is read in several passes: the
writer must have been caught at least once, or the test proved nothing."""

import threading

import pytest

import vorlan

RND = bytes(32)


@pytest.mark.parametrize("params", [vorlan.p1, vorlan.p3], ids=["p1", "p3"])
@pytest.mark.parametrize("length", [64, 64 * 1024], ids=["copied", "read_in_passes"])
@pytest.mark.parametrize("prepared", [False, True], ids=["plain", "prepared"])
def test_signs_only_a_message_as_read(params, length, prepared):
    _, sk = params.keypair(seed=bytes(range(32)))
    signer = params.prepare_secret_key(sk) if prepared else None

    def sign(buf):
        return signer.sign(buf, rnd=RND) if signer else params.sign(buf, sk, rnd=RND)

    buf = bytearray((i * 13 + 5) & 0xFF for i in range(length))
    sig_a = sign(buf)
    buf[0] ^= 1
    sig_b = sign(buf)
    buf[0] ^= 1

    stop = threading.Event()

    def writer():
        while not stop.is_set():
            buf[0] ^= 1

    t = threading.Thread(target=writer)
    t.start()
    seen = {"a": 0, "b": 0, "changed": 0, "mixed": 0}
    try:
        for i in range(4000):
            if i >= 100 and (length <= 4096 or seen["changed"] > 0):
                break
            try:
                sig = sign(buf)
            except vorlan.MessageChangedError:
                seen["changed"] += 1
                continue
            seen["a" if sig == sig_a else "b" if sig == sig_b else "mixed"] += 1
    finally:
        stop.set()
        t.join()
    assert seen["mixed"] == 0, seen
    assert seen["a"] + seen["b"] > 0, seen
    if length > 4096:
        assert seen["changed"] > 0, f"the writer never got in: {seen}"


@pytest.mark.parametrize("params", [vorlan.p1, vorlan.p3], ids=["p1", "p3"])
def test_a_message_that_begins_like_a_file_statement_is_not_signed(params):
    _, sk = params.keypair(seed=bytes(32))
    statement = b"VORLAN-STATEMENT\0" + bytes(100)
    with params.prepare_secret_key(sk) as key:
        for call in (
            lambda: params.sign(statement, sk),
            lambda: params.sign(statement, sk, rnd=RND),
            lambda: params.sign_message(statement, sk),
            lambda: key.sign(statement),
            lambda: key.sign_message(statement, rnd=RND),
        ):
            with pytest.raises(vorlan.ReservedPrefixError, match="reserved for file statements"):
                call()
    # Without its zero byte it is an ordinary message.
    assert params.sign(b"VORLAN-STATEMENT!" + bytes(100), sk)
