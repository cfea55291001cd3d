"""Types of vorlan._vorlan, the extension behind the vorlan package."""

import os
from collections.abc import Iterable, Sequence
from types import TracebackType
from typing import BinaryIO, Final, Literal

from typing_extensions import Buffer, Self

from .serialization import Encoding, NoEncryption, PrivateFormat, PublicFormat

# What the file calls read: bytes-like data, a path, or a binary file object.
_FileData = Buffer | str | os.PathLike[str] | BinaryIO

library_version: Final[str]

class Error(Exception):
    """Base class of the exceptions this package defines."""

class InvalidSignature(Error):
    """A signature not valid for its message (or file) and the public key: PublicKey.verify, verify_file, open."""

InvalidSignatureError = InvalidSignature

class OtherKeyError(InvalidSignature):
    """A file signature made by another key than the one given."""

class OtherSetError(InvalidSignature):
    """A file signature of the other parameter set than the public key's."""

class WholeMessageError(InvalidSignature):
    """A whole-message file signature where only prehashed ones are taken."""

class FormatError(Error, ValueError):
    """Not a form the call reads: not a vorlan tool file, not a DER or PEM key of this package, or a damaged one."""

class EncryptedKeyError(FormatError):
    """An encrypted private key: decrypt it first (openssl pkcs8, vorlan import)."""

class SignAttemptsError(Error, RuntimeError):
    """Signing gave up: every distinct attempt the scheme allows was rejected, and no signature was made."""

class ReservedPrefixError(Error, ValueError):
    """The message begins with the prefix reserved for file statements; no signature was made."""

class MessageChangedError(Error, RuntimeError):
    """The message changed while it was being signed; no signature was made."""

class SecretKey:
    """A secret key in memory the package wipes (wipe(), with block, when freed).

    memoryview(key) reads it in place, read-only; bytes(key) makes a copy Python never wipes."""

    @property
    def parameter_set(self) -> ParameterSet: ...
    @property
    def wiped(self) -> bool: ...
    def wipe(self) -> None: ...
    def __enter__(self) -> Self: ...
    def __exit__(
        self, exc_type: type[BaseException] | None, exc: BaseException | None, tb: TracebackType | None
    ) -> None: ...
    def __len__(self) -> int: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...
    @staticmethod
    def generate(parameter_set: ParameterSet) -> SecretKey:
        """A new key of parameter_set."""
    @staticmethod
    def from_private_bytes(parameter_set: ParameterSet, data: Buffer) -> SecretKey:
        """A SecretKey holding a copy of data (secret_key_bytes)."""
    def sign(self, data: Buffer, *, rnd: Buffer | None = None) -> bytes:
        """The detached signature; with rnd (32 bytes) deterministic."""
    def public_key(self) -> PublicKey: ...
    def private_bytes(
        self, encoding: Encoding, format: PrivateFormat, encryption_algorithm: NoEncryption
    ) -> bytes:
        """Raw, or DER/PEM PKCS#8 in the clear; bytes Python never wipes."""
    def private_bytes_raw(self) -> bytes: ...
    def sign_file(
        self, data: _FileData, *, trusted_comment: str | None = None, comment: str | None = None
    ) -> str:
        """The text of a prehashed .vsig of data."""

class PublicKey:
    """A public key of one set, in its one form; hashable, comparable, bytes(key) its raw bytes."""

    @staticmethod
    def from_public_bytes(parameter_set: ParameterSet, data: Buffer) -> PublicKey: ...
    @property
    def parameter_set(self) -> ParameterSet: ...
    def verify(self, signature: Buffer, data: Buffer) -> None:
        """Returns None for a valid signature; raises InvalidSignature."""
    def public_bytes(self, encoding: Encoding, format: PublicFormat) -> bytes: ...
    def public_bytes_raw(self) -> bytes: ...
    def public_key_file(self, *, comment: str | None = None) -> str:
        """The text of a .pub file of the key."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __len__(self) -> int: ...
    def __bytes__(self) -> bytes: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...

class PreparedPublicKey:
    """A public key prepared once for many verifications (ParameterSet.prepare_public_key).

    verify() gives the verdicts ParameterSet.verify() gives with the key it was made from."""

    @property
    def parameter_set(self) -> ParameterSet: ...
    def verify(self, signature: Buffer, message: Buffer) -> bool:
        """True or False; ValueError for a signature of the wrong length."""

class PreparedSecretKey:
    """A secret key prepared once for many signatures (ParameterSet.prepare_secret_key).

    sign() and sign_message() give the signatures ParameterSet.sign() and sign_message() give with the key it was
    made from; wiped like a SecretKey (wipe(), with block, when freed); never readable."""

    @property
    def parameter_set(self) -> ParameterSet: ...
    @property
    def wiped(self) -> bool: ...
    def wipe(self) -> None: ...
    def __enter__(self) -> Self: ...
    def __exit__(
        self, exc_type: type[BaseException] | None, exc: BaseException | None, tb: TracebackType | None
    ) -> None: ...
    def sign(self, message: Buffer, *, rnd: Buffer | None = None) -> bytes:
        """The detached signature; with rnd (32 bytes) deterministic. Raises SignAttemptsError, ValueError."""
    def sign_message(self, message: Buffer, *, rnd: Buffer | None = None) -> bytes:
        """The signed message: signature followed by message."""
    def sign_file(
        self, data: _FileData, *, trusted_comment: str | None = None, comment: str | None = None
    ) -> str:
        """The text of a prehashed .vsig of data, as SecretKey.sign_file."""

class ParameterSet:
    """A parameter set of Vorlan: vorlan.p1 (Vorlan-p-I) or vorlan.p3 (Vorlan-p-III)."""

    @property
    def name(self) -> str: ...
    @property
    def public_key_bytes(self) -> int: ...
    @property
    def secret_key_bytes(self) -> int: ...
    @property
    def signature_bytes(self) -> int: ...
    @property
    def seed_bytes(self) -> int: ...
    def keypair(self, *, seed: Buffer | None = None) -> tuple[bytes, SecretKey]:
        """(public key, secret key); with seed (32 bytes) the pair is that seed's."""
    def sign(self, message: Buffer, secret_key: SecretKey, *, rnd: Buffer | None = None) -> bytes:
        """The detached signature; with rnd (32 bytes) deterministic. Raises SignAttemptsError, ValueError;
        TypeError (naming only its type) for a secret_key that is not a SecretKey."""
    def sign_message(self, message: Buffer, secret_key: SecretKey, *, rnd: Buffer | None = None) -> bytes:
        """The signed message: signature followed by message."""
    def verify(self, signature: Buffer, message: Buffer, public_key: Buffer) -> bool:
        """True or False; ValueError for wrong lengths or a public key the library rejects."""
    def open(self, signed_message: Buffer, public_key: Buffer) -> bytes:
        """The verified message; raises InvalidSignature or ValueError."""
    def verify_batch(
        self, items: Iterable[Sequence[Buffer]], *, threads: int = 0
    ) -> list[bool]:
        """One verdict per (signature, message, public_key) item, in order."""
    def prepare_public_key(self, public_key: Buffer) -> PreparedPublicKey:
        """A PreparedPublicKey; ValueError for a wrong length or a public key the library rejects."""
    def prepare_secret_key(self, secret_key: SecretKey) -> PreparedSecretKey:
        """A PreparedSecretKey; ValueError for a key of another set or a wiped key, TypeError for a non-SecretKey."""
    def secret_key(self, data: Buffer) -> SecretKey:
        """A SecretKey holding a copy of data (secret_key_bytes)."""

p1: Final[ParameterSet]
p3: Final[ParameterSet]

def load_pem_public_key(data: str | Buffer) -> PublicKey: ...
def load_der_public_key(data: Buffer) -> PublicKey: ...
def load_pem_private_key(data: str | Buffer, password: Buffer | None = None) -> SecretKey: ...
def load_der_private_key(data: Buffer, password: Buffer | None = None) -> SecretKey: ...
def load_public_key_file(text: str | Buffer) -> PublicKey:
    """The key of a vorlan tool .pub file's text."""
def verify_file(
    signature: str | Buffer, public_key: PublicKey | str, data: _FileData, *, prehashed_only: bool = False
) -> str:
    """The trusted comment of a vorlan tool .vsig of data that verifies; raises otherwise."""

def _prepared_secret_key_address(key: PreparedSecretKey) -> int: ...
def _prepared_secret_key_bytes(parameter_set: ParameterSet) -> int: ...
def _result_of(
    operation: Literal["keypair", "sign", "verify", "open", "verify_file"], code: int
) -> bool | None: ...
