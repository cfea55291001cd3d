"""The seeded generator of the known-answer files: AES-256 CTR_DRBG without
derivation function, personalisation, additional input or reseeding, as the
project's random/kat_rng.cpp runs it. Each call of random_bytes is one draw."""

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


class CtrDrbg:
    SEED_BYTES = 48

    def __init__(self, seed: bytes):
        if len(seed) != self.SEED_BYTES:
            raise ValueError(f"seed must be {self.SEED_BYTES} bytes")
        self._key = bytes(32)
        self._v = bytes(16)
        self._update(seed)

    def _next_block(self) -> bytes:
        # V is a big-endian 128-bit counter, incremented before each block.
        self._v = ((int.from_bytes(self._v, "big") + 1) % (1 << 128)).to_bytes(16, "big")
        encryptor = Cipher(algorithms.AES(self._key), modes.ECB()).encryptor()
        return encryptor.update(self._v) + encryptor.finalize()

    def _update(self, provided: bytes | None) -> None:
        temp = b"".join(self._next_block() for _ in range(3))
        if provided is not None:
            temp = bytes(a ^ b for a, b in zip(temp, provided))
        self._key, self._v = temp[:32], temp[32:]

    def random_bytes(self, n: int) -> bytes:
        out = bytearray()
        while len(out) < n:
            out += self._next_block()
        self._update(None)
        return bytes(out[:n])
