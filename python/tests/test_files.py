"""The vorlan tool's files through the package: .pub texts written and read,
.vsig texts made by sign_file and checked by verify_file over data in
memory, at a path and from file objects, with the exception each failure
gives."""

import io
import os
import re
import threading
from pathlib import Path

import pytest

import vorlan
from vorlan import _vorlan

DATA = bytes(range(256)) * 2000  # 500 KiB: more than one piece of a file object


@pytest.fixture
def key(pset):
    k = vorlan.SecretKey.generate(pset)
    yield k
    k.wipe()


@pytest.fixture
def signed(key):
    """(key, public key, .vsig text of DATA with the trusted comment "release 1")."""
    return key, key.public_key(), key.sign_file(DATA, trusted_comment="release 1")


class ReadOnly:
    """A file object with read() alone, handing out at most `most` bytes a call."""

    def __init__(self, data: bytes, most: int = 7000):
        self.stream, self.most = io.BytesIO(data), most

    def read(self, n):
        return self.stream.read(min(n, self.most))


SOURCES = ["bytes", "bytearray", "memoryview", "str path", "Path", "open file", "unbuffered file", "BytesIO",
           "read() only"]


def sources(tmp_path: Path, data: bytes) -> dict:
    path = tmp_path / "data.bin"
    path.write_bytes(data)
    return {
        "bytes": lambda: data,
        "bytearray": lambda: bytearray(data),
        "memoryview": lambda: memoryview(data),
        "str path": lambda: str(path),
        "Path": lambda: path,
        "open file": lambda: open(path, "rb"),
        "unbuffered file": lambda: open(path, "rb", buffering=0),
        "BytesIO": lambda: io.BytesIO(data),
        "read() only": lambda: ReadOnly(data),
    }


@pytest.mark.parametrize("source", SOURCES)
def test_sign_and_verify_every_kind_of_source(signed, tmp_path, source):
    key, public, vsig = signed
    assert list(sources(tmp_path, b"")) == SOURCES
    make = sources(tmp_path, DATA)[source]
    assert vorlan.verify_file(vsig, public, make()) == "release 1"
    # Signed from the source, verified from bytes: the same file either way.
    assert vorlan.verify_file(key.sign_file(make(), trusted_comment="again"), public, DATA) == "again"
    with pytest.raises(vorlan.InvalidSignature):
        vorlan.verify_file(vsig, public, sources(tmp_path, DATA[:-1] + b"?")[source]())


def test_the_signature_text_is_the_tools(signed):
    key, public, vsig = signed
    lines = vsig.splitlines()
    assert re.fullmatch(rf"vorlan signature {key.parameter_set.name} id [0-9a-f]{{16}} prehashed SHAKE256", lines[0])
    assert "trusted comment: release 1" in lines
    assert vorlan.verify_file(vsig.encode(), public, DATA) == "release 1"
    # What copy and paste does to a text: CR LF line ends.
    assert vorlan.verify_file(vsig.replace("\n", "\r\n"), public, DATA) == "release 1"


def test_default_trusted_comment(key, tmp_path):
    path = tmp_path / "release.tar"
    path.write_bytes(DATA)
    public = key.public_key()
    stamp = r"signed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC"
    assert re.fullmatch(stamp, vorlan.verify_file(key.sign_file(DATA), public, DATA))
    assert re.fullmatch(stamp + ", file release.tar", vorlan.verify_file(key.sign_file(path), public, path))
    odd = tmp_path / "line\nbreak"
    odd.write_bytes(DATA)
    spaced = tmp_path / "ends in a space "
    spaced.write_bytes(DATA)
    # A name the format cannot hold (or that would end the comment with a
    # space) is left out rather than refused.
    for name in (odd, spaced):
        assert re.fullmatch(stamp, vorlan.verify_file(key.sign_file(name), public, name))


def test_comments(key):
    public = key.public_key()
    vsig = key.sign_file(DATA, trusted_comment="tr\u00fcsted \u2713", comment="not signed")
    assert vorlan.verify_file(vsig, public, DATA) == "tr\u00fcsted \u2713"
    assert "not signed" in vsig
    # The untrusted comment is not covered: changing it leaves the signature valid.
    assert vorlan.verify_file(vsig.replace("not signed", "changed"), public, DATA) == "tr\u00fcsted \u2713"
    with pytest.raises(vorlan.InvalidSignature):
        vorlan.verify_file(vsig.replace("tr\u00fcsted", "trusted"), public, DATA)
    for bad in ("two\nlines", "tab\there", "x" * 1025, " leading space"):
        with pytest.raises(ValueError, match="null pointer|not|rejected"):
            key.sign_file(DATA, trusted_comment=bad)
    with pytest.raises(ValueError):
        key.sign_file(DATA, comment="two\nlines")


def other_set(s):
    return vorlan.p3 if s is vorlan.p1 else vorlan.p1


def test_each_failure_has_its_exception(signed, pset):
    key, public, vsig = signed
    lines = vsig.splitlines()
    body = lines[1]
    flipped = body[:10] + ("A" if body[10] != "A" else "B") + body[11:]
    cases = [
        ("altered data", vsig, public, DATA + b"!", vorlan.InvalidSignature),
        ("altered trusted comment", vsig.replace("release 1", "release 2"), public, DATA, vorlan.InvalidSignature),
        ("altered signature", vsig.replace(body, flipped), public, DATA, vorlan.InvalidSignature),
        ("another key", vsig, vorlan.SecretKey.generate(pset).public_key(), DATA, vorlan.OtherKeyError),
        ("another set", vsig, vorlan.SecretKey.generate(other_set(pset)).public_key(), DATA, vorlan.OtherSetError),
        ("not a signature", "hello", public, DATA, vorlan.FormatError),
        ("a public key file", public.public_key_file(), public, DATA, vorlan.FormatError),
        ("cut short", "\n".join(lines[:3]), public, DATA, vorlan.FormatError),
    ]
    for name, text, pk, data, expected in cases:
        with pytest.raises(expected) as raised:
            vorlan.verify_file(text, pk, data)
        assert type(raised.value) is expected, name


def test_public_key_file_round_trip(key):
    public = key.public_key()
    text = public.public_key_file(comment="release key")
    assert text.startswith(f"vorlan public key {key.parameter_set.name} id ") and "release key" in text
    assert vorlan.load_public_key_file(text) == public == vorlan.load_public_key_file(text.encode())
    assert vorlan.load_public_key_file(public.public_key_file()) == public
    # verify_file takes the .pub text itself in place of the key.
    assert vorlan.verify_file(key.sign_file(DATA, trusted_comment="t"), text, DATA) == "t"


def test_public_key_files_that_do_not_load(key):
    text = key.public_key().public_key_file()
    lines = text.splitlines()
    other_id = lines[0][:-1] + ("0" if lines[0][-1] != "0" else "1")
    for bad in ("", "hello", text.replace(lines[0], other_id), "\n".join(lines[:2]), key.sign_file(DATA)):
        with pytest.raises(vorlan.FormatError):
            vorlan.load_public_key_file(bad)
    with pytest.raises(ValueError):
        key.public_key().public_key_file(comment="two\nlines")


def test_wrong_argument_types(signed):
    key, public, vsig = signed
    with pytest.raises(TypeError, match="public_key must be a vorlan PublicKey"):
        vorlan.verify_file(vsig, bytes(public), DATA)
    with pytest.raises(TypeError, match="data must be bytes-like, a path"):
        vorlan.verify_file(vsig, public, 42)
    with pytest.raises(TypeError, match="binary mode"):
        vorlan.verify_file(vsig, public, io.StringIO("text"))
    with pytest.raises(TypeError, match="signature must be str or bytes"):
        vorlan.verify_file(None, public, DATA)


def test_an_unreadable_path_is_an_os_error_without_the_path(signed, tmp_path):
    key, public, vsig = signed
    missing = tmp_path / "missing-file-name"
    with pytest.raises(FileNotFoundError) as raised:
        vorlan.verify_file(vsig, public, missing)
    assert "missing-file-name" not in str(raised.value) and raised.value.filename is None
    with pytest.raises(FileNotFoundError) as raised:
        key.sign_file(missing)
    assert "missing-file-name" not in str(raised.value) and raised.value.__context__ is None
    with pytest.raises(IsADirectoryError):
        vorlan.verify_file(vsig, public, tmp_path)
    # A bad signature text is refused before the file is opened.
    with pytest.raises(vorlan.FormatError):
        vorlan.verify_file("hello", public, missing)


class Failing:
    """A file object whose read raises after `good` successful reads."""

    def __init__(self, good: int):
        self.good = good

    def readinto(self, buffer):
        if self.good == 0:
            raise ConnectionResetError("the stream broke")
        self.good -= 1
        buffer[:5] = b"12345"
        return 5


@pytest.mark.parametrize("good", [0, 3])
def test_a_read_that_raises_raises_its_own_exception(signed, good):
    key, public, vsig = signed
    with pytest.raises(ConnectionResetError, match="the stream broke"):
        vorlan.verify_file(vsig, public, Failing(good))
    with pytest.raises(ConnectionResetError, match="the stream broke"):
        key.sign_file(Failing(good))


@pytest.mark.parametrize(
    "read, error",
    [(lambda b: None, TypeError), (lambda b: len(b) + 1, ValueError), (lambda b: -1, ValueError),
     (lambda b: "five", TypeError)],
    ids=["None", "too many", "negative", "not a count"],
)
def test_impossible_reads_are_refused(signed, read, error):
    key, public, vsig = signed
    source = type("Source", (), {"readinto": lambda self, b: read(b)})()
    with pytest.raises(error):
        vorlan.verify_file(vsig, public, source)


def test_a_read_that_gives_more_than_asked_is_refused(signed):
    key, public, vsig = signed
    source = type("Source", (), {"read": lambda self, n: bytes(n + 1)})()
    with pytest.raises(ValueError, match="more than asked"):
        vorlan.verify_file(vsig, public, source)


def test_prepared_key_signs_files_as_the_key_does(key):
    public = key.public_key()
    with key.parameter_set.prepare_secret_key(key) as prepared:
        vsig = prepared.sign_file(DATA, trusted_comment="prepared")
    assert vorlan.verify_file(vsig, public, DATA) == "prepared"
    assert vsig.splitlines()[0] == key.sign_file(DATA).splitlines()[0]  # the same key id
    with pytest.raises(ValueError, match="wiped"):
        prepared.sign_file(DATA)


def test_a_read_cannot_wipe_the_key_it_signs_with(key):
    # The read runs under the key's reader lock: a wipe from it would wait for
    # itself for ever. It raises instead, and the key stays usable.
    class Wiping:
        def __init__(self):
            self.stream = io.BytesIO(DATA)

        def read(self, n):
            key.wipe()
            return self.stream.read(n)

    with pytest.raises(ValueError, match="in use by a call on this same thread"):
        key.sign_file(Wiping())
    assert not key.wiped
    vorlan.verify_file(key.sign_file(DATA, trusted_comment="t"), key.public_key(), DATA)
    key.wipe()
    assert key.wiped


def test_another_thread_may_wipe_while_a_file_is_signed(key):
    # The wipe waits for the signature, which reads (taking the GIL) meanwhile.
    started = threading.Event()

    class Slow:
        def __init__(self):
            self.stream = io.BytesIO(DATA)

        def read(self, n):
            started.set()
            return self.stream.read(1000)

    public = key.public_key()
    result = {}
    signer = threading.Thread(target=lambda: result.setdefault("vsig", key.sign_file(Slow(), trusted_comment="t")))
    signer.start()
    started.wait()
    key.wipe()
    signer.join()
    assert key.wiped and vorlan.verify_file(result["vsig"], public, DATA) == "t"


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_fork_from_a_read_leaves_the_childs_key_usable(key):
    # The child is forked by the read itself, while its one thread holds the
    # key's reader lock; it must finish that signature, sign again and wipe.
    public = key.public_key()
    parent = os.getpid()
    read_end, write_end = os.pipe()

    class Forking:
        def __init__(self):
            self.stream, self.forked = io.BytesIO(DATA), False

        def read(self, n):
            if not self.forked:
                self.forked = True
                self.child = os.fork()
            return self.stream.read(n)

    source = Forking()
    vsig = key.sign_file(source, trusted_comment="t")
    if os.getpid() != parent:
        status = 1
        try:
            again = key.sign_file(DATA, trusted_comment="t")
            key.wipe()
            ok = key.wiped and vorlan.verify_file(vsig, public, DATA) == "t" == vorlan.verify_file(again, public, DATA)
            status = 0 if ok else 1
        finally:
            os.write(write_end, bytes([status]))
            os._exit(0)
    os.close(write_end)
    import select

    ready, _, _ = select.select([read_end], [], [], 60)
    answer = os.read(read_end, 1) if ready else b""
    os.close(read_end)
    if not ready:
        os.kill(source.child, 9)
    os.waitpid(source.child, 0)
    assert answer == b"\0", "the child hung" if not ready else "the child failed"
    assert vorlan.verify_file(vsig, public, DATA) == "t"
