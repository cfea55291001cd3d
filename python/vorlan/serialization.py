"""The names the key objects' encoders take, as pyca/cryptography spells them
(cryptography.hazmat.primitives.serialization): PublicKey.public_bytes and
SecretKey.private_bytes accept these and cryptography's own members of the
same names alike."""

import enum

__all__ = ["Encoding", "NoEncryption", "PrivateFormat", "PublicFormat"]


class Encoding(enum.Enum):
    """How the key is written: its bytes as they are, DER, or PEM text."""

    Raw = "Raw"
    DER = "DER"
    PEM = "PEM"


class PublicFormat(enum.Enum):
    """The structure of a public key: raw bytes, or SubjectPublicKeyInfo (DER and PEM)."""

    Raw = "Raw"
    SubjectPublicKeyInfo = "X.509 subjectPublicKeyInfo"


class PrivateFormat(enum.Enum):
    """The structure of a private key: raw bytes, or PKCS#8 PrivateKeyInfo (DER and PEM)."""

    Raw = "Raw"
    PKCS8 = "PKCS8"


class NoEncryption:
    """The one encryption_algorithm private_bytes takes: the key in the clear."""
