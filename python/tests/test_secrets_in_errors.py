"""No exception of the package and no repr shows a secret's bytes. Every
callable of the extension (its functions, its classes' methods and property
getters, called on an instance and unbound) is called with wrong arguments
that carry a recognisable secret-key-sized pattern; no exception text, nor
any exception it was raised from or during, may contain the pattern in any
of the encodings a message could take."""

import array
import base64
import traceback

import pytest

import vorlan
from vorlan import _vorlan

# No quote or backslash, so its repr is one run of escapes and letters; an
# ASCII run survives a decoding that replaces the other bytes.
MARKER = bytes([0x8F, 0x13, 0xD2, 0x5A, 0xC6, 0x01, 0xEE, 0x77]) + b"qZ7vX2" + bytes([0x95, 0xA8])
assert len(MARKER) == 16 and b"'" not in MARKER and b"\\" not in MARKER


def pattern(size: int) -> bytes:
    return (MARKER * (size // len(MARKER) + 1))[:size]


SECRETS = [pattern(vorlan.p1.secret_key_bytes), pattern(vorlan.p3.secret_key_bytes)]


def encodings() -> dict:
    """name -> a piece of the pattern as that encoding writes it."""
    s = pattern(96)
    found = {
        "raw": s[:32].decode("latin-1"),
        "ASCII run": "qZ7vX2",
        "repr": repr(s[:32])[2:-1],
        "hex": s[:16].hex(),
        "HEX": s[:16].hex().upper(),
        "ints": ", ".join(str(b) for b in s[:12]),
    }
    # The pattern repeats every 16 bytes and 16 is prime to 3: whatever
    # offset an encoding of a long run starts at, it has base64 groups that
    # start at offsets 0, 1 and 2 of the marker.
    for k in range(3):
        found[f"base64 at {k}"] = base64.b64encode(s[k : k + 30]).decode()
        found[f"urlsafe base64 at {k}"] = base64.urlsafe_b64encode(s[k : k + 30]).decode()
    return found


ENCODINGS = encodings()


def leaks(text: str) -> list:
    return [name for name, piece in ENCODINGS.items() if piece in text]


def exception_text(e: BaseException) -> str:
    """Everything an exception shows, and each exception it was raised from
    or during: the last line of its traceback (with any notes), its str,
    repr and args."""
    parts = []
    seen = set()
    while e is not None and id(e) not in seen:
        seen.add(id(e))
        parts += traceback.format_exception_only(type(e), e) + [str(e), repr(e), repr(e.args)]
        e = e.__cause__ or e.__context__
    return "\n".join(parts)


@pytest.mark.parametrize(
    "shown",
    [
        lambda s: repr(s),
        lambda s: repr(bytearray(s)),
        lambda s: str(list(s)),
        lambda s: repr(array.array("B", s)),
        lambda s: s.hex(),
        lambda s: s.hex().upper(),
        lambda s: s.decode("latin-1"),
        lambda s: s.decode("utf-8", "replace"),
        lambda s: base64.b64encode(s).decode(),
        lambda s: base64.b64encode(b"x" + s).decode(),
        lambda s: base64.b64encode(b"xy" + s).decode(),
        lambda s: base64.urlsafe_b64encode(s).decode(),
    ],
    ids=["repr", "bytearray", "list", "array", "hex", "HEX", "latin-1", "utf-8", "base64", "base64+1", "base64+2",
         "urlsafe base64"],
)
def test_the_search_finds_each_encoding(shown):
    # Negative control: a message holding the secret in any of these forms is caught.
    for secret in SECRETS:
        assert leaks(f"TypeError: invoked with {shown(secret)}!"), shown(secret)[:40]


def carriers(secret: bytes) -> list:
    """Objects of the wrong type (or the right type but wrong size) for one
    parameter or another, each holding the secret."""
    return [
        secret,
        bytearray(secret),
        memoryview(secret),
        array.array("B", secret),
        secret.hex(),
        secret.decode("latin-1"),
        [secret],
        (secret, secret, secret),
        {"key": secret},
    ]


def instances():
    """class name -> a call making a fresh instance of it."""
    s = vorlan.p1
    pk, sk = s.keypair(seed=bytes(32))
    return {
        "ParameterSet": lambda: s,
        "SecretKey": lambda: s.secret_key(memoryview(sk)),
        "PreparedPublicKey": lambda: s.prepare_public_key(pk),
        "PreparedSecretKey": lambda: s.prepare_secret_key(sk),
        "PublicKey": lambda: vorlan.PublicKey.from_public_bytes(s, pk),
    }


def callables() -> dict:
    """name -> a call that makes the callable: every function of the
    extension, every method (unbound, and bound to a fresh
    instance) and property getter of its classes, and the classes."""
    made = {}
    fresh = instances()
    for name, member in vars(_vorlan).items():
        if isinstance(member, type) and issubclass(member, BaseException):
            continue  # an exception holds what it is given: no function of the package
        if isinstance(member, type):
            made[name] = lambda member=member: member
            for attribute, value in vars(member).items():
                if attribute in ("__init__", "__doc__", "__module__"):
                    continue
                if isinstance(value, property):
                    made[f"{name}.{attribute}.fget"] = lambda value=value: value.fget
                elif callable(value):
                    made[f"{name}.{attribute}"] = lambda member=member, attribute=attribute: getattr(member, attribute)
                    made[f"{name}().{attribute}"] = (
                        lambda name=name, attribute=attribute: getattr(fresh[name](), attribute))
        elif callable(member):
            made[name] = lambda member=member: member
    return made


CALLABLES = callables()
KEYWORDS = ["seed", "rnd", "threads", "secret_key", "bogus", "password", "data", "comment", "trusted_comment",
            "signature", "public_key", "prehashed_only", "encoding"]


def wrong_arguments():
    """(positional, keyword) arguments made of carriers: as every positional
    argument (0 to 5 of them), after a parameter set, and as each keyword.
    The secret is a Vorlan-p-I key's size, as the instances' set is."""
    for carrier in carriers(SECRETS[0]):
        for count in range(6):
            for first in ([], [vorlan.p1]):
                positional = first + [carrier] * count
                yield positional, {}
                for keyword in KEYWORDS:
                    yield positional, {keyword: carrier}


def test_every_callable_is_covered():
    # The enumeration must reach the functions that take a secret key.
    expected = {"ParameterSet.sign", "ParameterSet().sign", "ParameterSet().sign_message",
                "ParameterSet().prepare_secret_key", "ParameterSet().secret_key", "ParameterSet().keypair",
                "SecretKey.wipe", "SecretKey().__exit__", "SecretKey.wiped.fget", "PreparedSecretKey().sign",
                "_result_of", "_prepared_secret_key_address", "SecretKey",
                "SecretKey.generate", "SecretKey.from_private_bytes", "SecretKey().sign", "SecretKey().public_key",
                "SecretKey().private_bytes", "SecretKey().sign_file", "PreparedSecretKey().sign_file",
                "PublicKey.from_public_bytes", "PublicKey().verify", "PublicKey().public_bytes",
                "PublicKey().public_key_file", "load_pem_private_key", "load_der_private_key", "load_pem_public_key",
                "load_der_public_key", "load_public_key_file", "verify_file"}
    assert expected <= set(CALLABLES)


@pytest.mark.parametrize("name", sorted(CALLABLES))
def test_no_exception_shows_a_secret(name):
    raised = 0
    make = CALLABLES[name]
    for positional, keywords in wrong_arguments():
        try:
            make()(*positional, **keywords)
        except Exception as e:  # noqa: BLE001 - every kind of exception is looked at
            raised += 1
            text = exception_text(e)
            assert not leaks(text), f"{name}: {leaks(text)} in {text[:300]!r}"
    # Every callable refuses some of these calls; none raising would mean nothing was looked at.
    assert raised > 0


@pytest.mark.parametrize("call", ["sign", "sign_message", "prepare_secret_key"])
@pytest.mark.parametrize(
    "given, type_name",
    [(SECRETS[0], "bytes"), (bytearray(SECRETS[0]), "bytearray"), (None, "NoneType"), ("text", "str"),
     ("prepared", "vorlan._vorlan.PreparedSecretKey")],
    ids=["bytes", "bytearray", "None", "str", "PreparedSecretKey"],
)
def test_a_secret_key_of_the_wrong_type_names_the_type(call, given, type_name):
    s = vorlan.p1
    if given == "prepared":
        given = s.prepare_secret_key(s.keypair(seed=bytes(32))[1])
    args = (given,) if call == "prepare_secret_key" else (b"message", given)
    with pytest.raises(TypeError) as raised:
        getattr(s, call)(*args)
    assert str(raised.value) == f"secret_key must be a vorlan SecretKey, not {type_name}"


def test_arguments_no_signature_accepts_are_named_by_type():
    s = vorlan.p1
    _, sk = s.keypair(seed=bytes(32))
    cases = [
        (lambda: s.sign(b"m", sk, SECRETS[0]), "vorlan._vorlan.ParameterSet, bytes, vorlan._vorlan.SecretKey, bytes"),
        (lambda: s.sign(b"m", sk, rdn=SECRETS[0]), "vorlan._vorlan.SecretKey, an unknown keyword=bytes"),
        (lambda: s.verify_batch([], threads=SECRETS[0].hex()), "vorlan._vorlan.ParameterSet, list, threads=str"),
        (lambda: vorlan.SecretKey.wipe(SECRETS[0]), "types: bytes"),
        (lambda: s.keypair(SECRETS[0]), "types: vorlan._vorlan.ParameterSet, bytes"),
    ]
    for call, types in cases:
        with pytest.raises(TypeError) as raised:
            call()
        message = str(raised.value)
        assert "incompatible function arguments" in message and "supported:" in message, message
        assert "Invoked with arguments of types: " in message and types in message, message
        assert raised.value.__cause__ is None and raised.value.__context__ is None


def test_keys_show_no_secret():
    s = vorlan.p1
    for holder in (s.secret_key(SECRETS[0]), s.prepare_secret_key(s.secret_key(SECRETS[0]))):
        shown = repr(holder) + str(holder) + format(holder, "") + repr(dir(holder))
        assert not leaks(shown), shown
    assert not leaks(repr(s.keypair(seed=SECRETS[0][:32])[1]))


def test_other_errors_show_no_secret():
    # Errors raised after the arguments are taken: lengths, the result codes'
    # mapping, a batch item; each names what is wrong, never the value.
    s = vorlan.p1
    calls = [
        lambda: s.secret_key(SECRETS[1]),
        lambda: s.keypair(seed=SECRETS[0]),
        lambda: s.verify_batch([SECRETS[0]]),
        lambda: s.verify_batch([(SECRETS[0], SECRETS[0], SECRETS[0])]),
        lambda: _vorlan._result_of(SECRETS[0].hex(), 0),
        lambda: _vorlan._result_of(SECRETS[0].decode("latin-1"), -4),
    ]
    for call in calls:
        with pytest.raises((TypeError, ValueError)) as raised:
            call()
        assert not leaks(exception_text(raised.value)), str(raised.value)[:200]
