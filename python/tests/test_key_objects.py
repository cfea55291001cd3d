"""The key objects shaped like pyca/cryptography's: SecretKey.generate,
public_key(), sign, PublicKey.verify raising InvalidSignature, the encoders
(raw, DER, PEM) and the loaders, with the errors each maps a failure to."""

import base64

import pytest

import vorlan
from vorlan import Encoding, NoEncryption, PrivateFormat, PublicFormat

MESSAGE = b"a message to sign"


@pytest.fixture
def key(pset):
    k = vorlan.SecretKey.generate(pset)
    yield k
    k.wipe()


def test_generate_sign_verify(pset, key):
    assert key.parameter_set is pset and len(key) == pset.secret_key_bytes
    public = key.public_key()
    assert isinstance(public, vorlan.PublicKey) and public.parameter_set is pset
    signature = key.sign(MESSAGE)
    assert len(signature) == pset.signature_bytes
    assert public.verify(signature, MESSAGE) is None
    assert key.sign(MESSAGE, rnd=bytes(32)) == key.sign(MESSAGE, rnd=bytes(32))
    assert vorlan.SecretKey.generate(pset).public_key() != public


def test_key_objects_give_what_the_set_calls_give(keys):
    # The same key pair through both interfaces: the same public key, the same
    # deterministic signature, and a PublicKey taken wherever a key's bytes are.
    s = keys.set
    public = keys.sk.public_key()
    assert bytes(public) == keys.pk == public.public_bytes_raw() == public.public_bytes(Encoding.Raw, PublicFormat.Raw)
    assert keys.sk.sign(keys.MESSAGE, rnd=bytes(32)) == keys.sig
    assert s.verify(keys.sig, keys.MESSAGE, public) is True
    assert s.prepare_public_key(public).verify(keys.sig, keys.MESSAGE)
    assert vorlan.PublicKey.from_public_bytes(s, keys.pk) == public
    assert bytes(vorlan.SecretKey.from_private_bytes(s, memoryview(keys.sk))) == bytes(keys.sk)


@pytest.mark.parametrize(
    "alter",
    [
        lambda sig, m: (sig, m + b"!"),
        lambda sig, m: (bytes([sig[0] ^ 1]) + sig[1:], m),
        lambda sig, m: (sig[:-1] + bytes([sig[-1] ^ 0x80]), m),
        lambda sig, m: (sig[:-1], m),
        lambda sig, m: (sig + b"\0", m),
        lambda sig, m: (b"", m),
    ],
    ids=["message", "first byte", "last byte", "one byte short", "one byte long", "empty"],
)
def test_verify_raises_invalid_signature(keys, alter):
    public = keys.sk.public_key()
    signature, message = alter(keys.sig, keys.MESSAGE)
    with pytest.raises(vorlan.InvalidSignature):
        public.verify(signature, message)


def test_a_signature_under_another_key_or_set_is_invalid(keys):
    other_key = vorlan.SecretKey.generate(keys.set).public_key()
    other_set = vorlan.SecretKey.generate(vorlan.p3 if keys.set is vorlan.p1 else vorlan.p1).public_key()
    for public in (other_key, other_set):
        with pytest.raises(vorlan.InvalidSignature):
            public.verify(keys.sig, keys.MESSAGE)


def test_invalid_signature_names_and_bases():
    assert vorlan.InvalidSignatureError is vorlan.InvalidSignature
    assert vorlan.InvalidSignature.__module__ == "vorlan" and vorlan.InvalidSignature.__name__ == "InvalidSignature"
    assert issubclass(vorlan.InvalidSignature, vorlan.Error) and not issubclass(vorlan.InvalidSignature, ValueError)
    for sub in (vorlan.OtherKeyError, vorlan.OtherSetError, vorlan.WholeMessageError):
        assert issubclass(sub, vorlan.InvalidSignature) and not issubclass(sub, ValueError)
    assert issubclass(vorlan.FormatError, ValueError) and issubclass(vorlan.EncryptedKeyError, vorlan.FormatError)


def test_public_keys_compare_and_hash_by_set_and_bytes(keys):
    a, b = keys.sk.public_key(), vorlan.PublicKey.from_public_bytes(keys.set, keys.pk)
    other = vorlan.SecretKey.generate(keys.set).public_key()
    assert a == b and hash(a) == hash(b) and a is not b
    assert a != other and len({a, b, other}) == 2
    assert a != keys.pk and a != object()  # only a PublicKey equals a PublicKey
    assert repr(a) == f"<vorlan.PublicKey of {keys.set.name}>" and len(a) == keys.set.public_key_bytes


def test_from_public_bytes_refuses_wrong_lengths_and_malformed_keys(pset):
    with pytest.raises(ValueError, match=f"must be {pset.public_key_bytes} bytes"):
        vorlan.PublicKey.from_public_bytes(pset, bytes(pset.public_key_bytes - 1))
    # All-ones coefficients are not below q: a key no key generation writes.
    with pytest.raises(ValueError, match="malformed public key"):
        vorlan.PublicKey.from_public_bytes(pset, b"\xff" * pset.public_key_bytes)


PUBLIC_FORMS = [(Encoding.DER, vorlan.load_der_public_key), (Encoding.PEM, vorlan.load_pem_public_key)]
PRIVATE_FORMS = [(Encoding.DER, vorlan.load_der_private_key), (Encoding.PEM, vorlan.load_pem_private_key)]


@pytest.mark.parametrize("encoding, load", PUBLIC_FORMS, ids=["DER", "PEM"])
def test_public_key_forms_round_trip(key, encoding, load):
    public = key.public_key()
    written = public.public_bytes(encoding, PublicFormat.SubjectPublicKeyInfo)
    assert type(written) is bytes
    assert load(written) == public and load(bytearray(written)) == public
    if encoding is Encoding.PEM:
        assert written.startswith(b"-----BEGIN PUBLIC KEY-----\n") and load(written.decode()) == public
        der = public.public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
        body = b"".join(written.splitlines()[1:-1])
        assert base64.b64decode(body) == der


@pytest.mark.parametrize("encoding, load", PRIVATE_FORMS, ids=["DER", "PEM"])
def test_private_key_forms_round_trip(key, encoding, load):
    written = key.private_bytes(encoding, PrivateFormat.PKCS8, NoEncryption())
    loaded = load(written)
    assert isinstance(loaded, vorlan.SecretKey) and loaded.parameter_set is key.parameter_set
    assert bytes(loaded) == bytes(key) and loaded.public_key() == key.public_key()
    if encoding is Encoding.PEM:
        assert written.startswith(b"-----BEGIN PRIVATE KEY-----\n") and written.endswith(b"-----END PRIVATE KEY-----\n")
    assert key.private_bytes(Encoding.Raw, PrivateFormat.Raw, NoEncryption()) == bytes(key) == key.private_bytes_raw()


def test_pyca_enums_are_taken_too(key):
    serialization = pytest.importorskip("cryptography.hazmat.primitives.serialization")
    public = key.public_key()
    assert public.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo) == (
        public.public_bytes(Encoding.PEM, PublicFormat.SubjectPublicKeyInfo))
    assert key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()) == key.private_bytes(Encoding.DER, PrivateFormat.PKCS8,
                                                                                NoEncryption())
    with pytest.raises(ValueError, match="in the clear only"):
        key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, serialization.BestAvailableEncryption(b"passphrase"))


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda k: k.public_key().public_bytes(Encoding.PEM, PublicFormat.Raw), ValueError, "Encoding.Raw with"),
        (lambda k: k.public_key().public_bytes(Encoding.Raw, PublicFormat.SubjectPublicKeyInfo), ValueError, "Raw"),
        (lambda k: k.public_key().public_bytes(PublicFormat.Raw, Encoding.Raw), TypeError, "expected a vorlan.Encoding"),
        (lambda k: k.public_key().public_bytes("PEM", "SubjectPublicKeyInfo"), TypeError, "not str"),
        (lambda k: k.public_key().public_bytes(Encoding.PEM, PrivateFormat.PKCS8), TypeError, "PublicFormat"),
        (lambda k: k.private_bytes(Encoding.DER, PrivateFormat.Raw, NoEncryption()), ValueError, "PKCS8"),
        (lambda k: k.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, None), ValueError, "in the clear only"),
    ],
    ids=["PEM raw", "raw SPKI", "swapped", "strings", "private format", "DER raw", "no encryption object"],
)
def test_encoder_arguments(key, call, error, words):
    with pytest.raises(error, match=words):
        call(key)


def test_a_wiped_key_neither_signs_nor_encodes(pset):
    key = vorlan.SecretKey.generate(pset)
    key.wipe()
    for call in (lambda: key.sign(MESSAGE), key.public_key, key.private_bytes_raw,
                 lambda: key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, NoEncryption()),
                 lambda: key.sign_file(MESSAGE)):
        with pytest.raises(ValueError, match="wiped"):
            call()


def pem(label: str, body: bytes) -> str:
    text = base64.b64encode(body).decode()
    lines = [text[i : i + 64] for i in range(0, len(text), 64)]
    return "\n".join([f"-----BEGIN {label}-----", *lines, f"-----END {label}-----", ""])


def malformed_forms(key):
    """(name, data) pairs no loader reads, each a way a key's form can be wrong."""
    public_der = key.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    private_der = key.private_bytes(Encoding.DER, PrivateFormat.PKCS8, NoEncryption())
    return {
        "public": {
            "empty": b"",
            "truncated": public_der[:-1],
            "trailing byte": public_der + b"\0",
            "a private key": private_der,
            "flipped OID byte": public_der[:8] + bytes([public_der[8] ^ 1]) + public_der[9:],
        },
        "private": {
            "empty": b"",
            "truncated": private_der[:-1],
            "trailing byte": private_der + b"\0",
            "a public key": public_der,
            # The public half of another key pair: the halves must belong together.
            "mismatched halves": private_der[: -key.parameter_set.public_key_bytes]
            + bytes(vorlan.SecretKey.generate(key.parameter_set).public_key()),
        },
        "pem": {
            "other label": pem("CERTIFICATE", public_der),
            "text around": "junk\n" + pem("PUBLIC KEY", public_der),
            "two blocks": pem("PUBLIC KEY", public_der) * 2,
        },
    }


@pytest.mark.parametrize("kind", ["public", "private"])
def test_loaders_refuse_malformed_forms(key, kind):
    cases = malformed_forms(key)
    der_load = vorlan.load_der_public_key if kind == "public" else vorlan.load_der_private_key
    pem_load = vorlan.load_pem_public_key if kind == "public" else vorlan.load_pem_private_key
    label = "PUBLIC KEY" if kind == "public" else "PRIVATE KEY"
    for name, data in cases[kind].items():
        with pytest.raises(vorlan.FormatError, match="not a file or key form"):
            der_load(data)
        if data:
            with pytest.raises(vorlan.FormatError):
                pem_load(pem(label, data))
    for name, text in cases["pem"].items():
        with pytest.raises(vorlan.FormatError):
            pem_load(text.replace("PUBLIC KEY", label))
    # The control: the well-formed form loads through the same calls.
    if kind == "public":
        der = key.public_key().public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    else:
        der = key.private_bytes(Encoding.DER, PrivateFormat.PKCS8, NoEncryption())
    der_load(der)
    pem_load(pem(label, der))


def encrypted_der() -> bytes:
    """The shape of an EncryptedPrivateKeyInfo: SEQUENCE { SEQUENCE {...}, OCTET STRING }."""
    algorithm = bytes([0x30, 0x03, 0x06, 0x01, 0x2A])
    data = bytes([0x04, 0x04]) + b"\x01\x02\x03\x04"
    inner = algorithm + data
    return bytes([0x30, len(inner)]) + inner


@pytest.mark.parametrize("password", [None, b"passphrase"])
def test_an_encrypted_key_says_how_to_decrypt_it(password):
    for load, data in ((vorlan.load_pem_private_key, pem("ENCRYPTED PRIVATE KEY", encrypted_der())),
                       (vorlan.load_der_private_key, encrypted_der())):
        with pytest.raises(vorlan.EncryptedKeyError, match="openssl pkcs8") as raised:
            load(data, password)
        assert "vorlan import" in str(raised.value)
        assert password is None or password.decode() not in str(raised.value)


def test_a_password_for_a_key_in_the_clear_is_refused(key):
    written = key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, NoEncryption())
    with pytest.raises(TypeError, match="not encrypted"):
        vorlan.load_pem_private_key(written, b"passphrase")
    assert bytes(vorlan.load_pem_private_key(written, None)) == bytes(key)


def test_der_is_bytes_not_text(key):
    with pytest.raises(TypeError, match="DER data must be bytes"):
        vorlan.load_der_public_key("0\x82")
    with pytest.raises(TypeError, match="PEM data must be str or bytes, not int"):
        vorlan.load_pem_public_key(42)
