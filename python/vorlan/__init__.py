"""Vorlan post-quantum signatures (libvorlan) for Python.

Key objects, as pyca/cryptography shapes them (the preferred form)::

    import vorlan
    key = vorlan.SecretKey.generate(vorlan.p1)
    with key:                                  # wiped at the end of the block
        signature = key.sign(b"message")
    key.public_key().verify(signature, b"message")   # raises vorlan.InvalidSignature if not valid

Files of the vorlan tool::

    public_key = vorlan.load_public_key_file(open("vorlan.pub").read())
    trusted_comment = vorlan.verify_file(open("file.vsig").read(), public_key, "file")

The parameter sets' own calls (``vorlan.p1.sign(m, sk)``, ``vorlan.p1.verify(sig,
m, pk)`` returning True/False, prepared keys, batches) stay. Every bytes-like
argument (bytes, bytearray, memoryview, mmap, ...) is read in place. See
docs/python.md for the whole interface.
"""

from ._vorlan import (
    EncryptedKeyError,
    Error,
    FormatError,
    InvalidSignature,
    InvalidSignatureError,
    MessageChangedError,
    OtherKeyError,
    OtherSetError,
    ParameterSet,
    PreparedPublicKey,
    PreparedSecretKey,
    PublicKey,
    ReservedPrefixError,
    SecretKey,
    SignAttemptsError,
    WholeMessageError,
    library_version,
    load_der_private_key,
    load_der_public_key,
    load_pem_private_key,
    load_pem_public_key,
    load_public_key_file,
    p1,
    p3,
    verify_file,
)
from .serialization import Encoding, NoEncryption, PrivateFormat, PublicFormat

__version__ = library_version

__all__ = [
    "Encoding",
    "EncryptedKeyError",
    "Error",
    "FormatError",
    "InvalidSignature",
    "InvalidSignatureError",
    "MessageChangedError",
    "NoEncryption",
    "OtherKeyError",
    "OtherSetError",
    "ParameterSet",
    "PreparedPublicKey",
    "PreparedSecretKey",
    "PrivateFormat",
    "PublicFormat",
    "PublicKey",
    "ReservedPrefixError",
    "SecretKey",
    "SignAttemptsError",
    "WholeMessageError",
    "library_version",
    "load_der_private_key",
    "load_der_public_key",
    "load_pem_private_key",
    "load_pem_public_key",
    "load_public_key_file",
    "p1",
    "p3",
    "verify_file",
]
