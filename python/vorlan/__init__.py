"""Vorlan post-quantum signatures (libvorlan) for Python.

Two parameter sets, ``vorlan.p1`` (Vorlan-p-I) and ``vorlan.p3`` (Vorlan-p-III)::

    import vorlan
    pk, sk = vorlan.p1.keypair()
    with sk:
        sig = vorlan.p1.sign(b"message", sk)
    assert vorlan.p1.verify(sig, b"message", pk)

Every bytes-like argument (bytes, bytearray, memoryview, mmap, ...) is read in
place. See docs/python.md for the whole interface.
"""

from ._vorlan import (
    Error,
    InvalidSignatureError,
    MessageChangedError,
    ParameterSet,
    PreparedPublicKey,
    PreparedSecretKey,
    ReservedPrefixError,
    SecretKey,
    SignAttemptsError,
    library_version,
    p1,
    p3,
)

__version__ = library_version

__all__ = [
    "Error",
    "InvalidSignatureError",
    "MessageChangedError",
    "ParameterSet",
    "PreparedPublicKey",
    "PreparedSecretKey",
    "ReservedPrefixError",
    "SecretKey",
    "SignAttemptsError",
    "library_version",
    "p1",
    "p3",
]
