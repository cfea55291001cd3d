"""Child process of test_memory.py: runs one call on a large message held in
an mmap (or handed out by a file object that makes it as it is read) and
prints by how many MiB the process's peak memory grew during it."""

import mmap
import resource
import sys

import vorlan

MESSAGE_MIB = 64


def peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # Linux: KiB


class Stream:
    """A binary file object of MESSAGE_MIB MiB of 0x5a, made as it is read."""

    def __init__(self):
        self.left = MESSAGE_MIB << 20
        self.pattern = b"\x5a" * (1 << 20)

    def readinto(self, buffer) -> int:
        n = min(len(buffer), self.left, len(self.pattern))
        buffer[:n] = self.pattern[:n]
        self.left -= n
        return n

    def read(self, size: int = -1) -> bytes:  # the control's whole read
        out = bytearray()
        while self.left:
            chunk = bytearray(min(self.left, 1 << 20))
            out += chunk[: self.readinto(chunk)]
        return bytes(out)


def main(call: str) -> None:
    s = vorlan.p1
    pk, sk = s.keypair(seed=bytes(32))
    sig = bytes(s.signature_bytes)  # not valid: a copy of the input would come before any check
    message = mmap.mmap(-1, MESSAGE_MIB << 20)
    # Filled a MiB at a time, so no large temporary raises the peak first.
    chunk = b"\x5a" * (1 << 20)
    for _ in range(MESSAGE_MIB):
        message.write(chunk)
    stream_key = vorlan.SecretKey.generate(s)
    stream_signature = stream_key.sign_file(Stream(), trusted_comment="stream")
    calls = {
        "verify_file": lambda: vorlan.verify_file(stream_signature, stream_key.public_key(), Stream()),
        "sign_file": lambda: stream_key.sign_file(Stream()),
        "read_stream": lambda: Stream().read(),  # the control: the stream read whole
        "verify": lambda: s.verify(sig, message, pk),
        "sign": lambda: s.sign(message, sk),
        "verify_batch": lambda: s.verify_batch([(sig, message, pk)] * 3, threads=1),
        "open": lambda: s.open(message, pk),  # its result is the one copy it must make
        "copy": lambda: bytes(message),  # the control: a plain copy
    }
    before = peak_mib()
    try:
        kept = calls[call]()
    except vorlan.InvalidSignatureError:
        kept = None
    print(peak_mib() - before)
    del kept


if __name__ == "__main__":
    main(sys.argv[1])
