"""Child process of test_secret_key.py: puts a secret into a holder, frees the
holder and prints the share of the secret's nonzero bytes still at the freed address.

Reading freed memory is only safe enough here, in a process of its own: the
allocator keeps a freed block of this size mapped, and nothing else runs."""

import ctypes
import gc
import sys

import vorlan

# Allocator bookkeeping may overwrite the start of a freed block.
SKIP = 64


class PyBuffer(ctypes.Structure):
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.c_void_p), ("strides", ctypes.c_void_p),
                ("suboffsets", ctypes.c_void_p), ("internal", ctypes.c_void_p)]


def buffer_address(obj) -> int:
    """The address of obj's bytes; read-only buffers too, unlike ctypes.from_buffer."""
    view = PyBuffer()
    ctypes.pythonapi.PyObject_GetBuffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
    ctypes.pythonapi.PyBuffer_Release.argtypes = [ctypes.POINTER(PyBuffer)]
    if ctypes.pythonapi.PyObject_GetBuffer(obj, ctypes.byref(view), 0) != 0:
        raise BufferError("no buffer")
    address = view.buf
    ctypes.pythonapi.PyBuffer_Release(ctypes.byref(view))
    return address


def prepared_main(kind: str) -> None:
    """For a prepared secret key: the share of the secret key's 64-byte pieces
    still found anywhere in the freed buffer (its copy of the key lies at an
    offset of the library's choosing)."""
    s = vorlan.p1
    secret = bytes((i * 37 + 11) % 251 + 1 for i in range(s.secret_key_bytes))
    size = vorlan._vorlan._prepared_secret_key_bytes(s) - SKIP
    if kind == "prepared":
        with s.secret_key(secret) as sk:
            holder = s.prepare_secret_key(sk)
        address = vorlan._vorlan._prepared_secret_key_address(holder)
    else:
        # The negative control: the same bytes, in a buffer of the same size nothing wipes.
        holder = bytearray(bytes(SKIP) + secret + bytes(size - len(secret)))
        address = buffer_address(holder)
    found = ctypes.create_string_buffer(size)
    del holder
    gc.collect()
    ctypes.memmove(found, address + SKIP, size)
    pieces = [secret[i : i + 64] for i in range(0, len(secret) - 63, 64)]
    print(sum(piece in found.raw for piece in pieces) / len(pieces))


def main(kind: str) -> None:
    if kind.startswith("prepared"):
        return prepared_main(kind)
    s = vorlan.p3
    if kind == "generated":
        holder = s.keypair(seed=bytes(range(32)))[1]
        secret = bytes(holder)
    else:
        secret = bytes((i * 37 + 11) % 251 + 1 for i in range(s.secret_key_bytes))
        holder = s.secret_key(secret) if kind == "loaded" else bytearray(secret)
    address = buffer_address(holder)
    size = len(secret) - SKIP
    # Made before the holder is freed, so it cannot land in the freed block.
    found = ctypes.create_string_buffer(size)
    del holder
    gc.collect()
    ctypes.memmove(found, address + SKIP, size)
    # Zeroed memory matches the secret's zero bytes: only the others count.
    pairs = [(a, b) for a, b in zip(found.raw, secret[SKIP:]) if b != 0]
    print(sum(a == b for a, b in pairs) / len(pairs))


if __name__ == "__main__":
    main(sys.argv[1])
