"""Files and keys moving between the package, the vorlan tool and OpenSSL
with the vorlan provider, each way: signatures made by one and checked by the
other, keys exported by one and loaded by the other.

The tool and the provider are the tree's builds: VORLAN_TOOL (the vorlan
binary) and VORLAN_PROVIDER_DIR (the directory of vorlan.so), which
scripts/ci-python.sh sets, or else the newest build/*/cli/vorlan and
build/*/provider/vorlan.so of the source tree. Each test skips, saying why,
when what it needs is not there."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vorlan
from vorlan import Encoding, NoEncryption, PrivateFormat, PublicFormat

TREE = Path(__file__).resolve().parents[2]
SET_NAMES = {"Vorlan-p-I": ("p-I", "VORLAN-P-I"), "Vorlan-p-III": ("p-III", "VORLAN-P-III")}


def built(variable: str, pattern: str):
    if os.environ.get(variable):
        path = Path(os.environ[variable])
        return path if path.exists() else None
    found = sorted(TREE.glob(pattern), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


TOOL = built("VORLAN_TOOL", "build/*/cli/vorlan")
PROVIDER = built("VORLAN_PROVIDER_DIR", "build/*/provider/vorlan.so")
PROVIDER_DIR = PROVIDER if PROVIDER is None or PROVIDER.is_dir() else PROVIDER.parent
OPENSSL = shutil.which("openssl")

needs_tool = pytest.mark.skipif(TOOL is None, reason="the vorlan tool is not built (set VORLAN_TOOL)")
needs_openssl = pytest.mark.skipif(
    OPENSSL is None or PROVIDER_DIR is None or not (PROVIDER_DIR / "vorlan.so").exists(),
    reason="openssl or the vorlan provider is not there (set VORLAN_PROVIDER_DIR)",
)


def run(*command, cwd, check=True):
    done = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    if check:
        assert done.returncode == 0, f"{command}: {done.stdout}{done.stderr}"
    return done


def tool(*arguments, cwd, check=True):
    return run(TOOL, *arguments, cwd=cwd, check=check)


def openssl(*arguments, cwd, check=True):
    provider = ["-provider-path", PROVIDER_DIR, "-provider", "vorlan", "-provider", "default"]
    return run(OPENSSL, arguments[0], *provider, *arguments[1:], cwd=cwd, check=check)


@pytest.fixture
def tool_key(pset, tmp_path):
    """A key pair the tool made: tmp_path/k.sec, tmp_path/k.pub."""
    tool("keygen", "-p", SET_NAMES[pset.name][0], "-o", "k", "--no-passphrase", cwd=tmp_path)
    return tmp_path


@needs_tool
def test_a_file_signed_by_the_tool_verifies_in_python(tool_key):
    d = tool_key
    (d / "release.tar").write_bytes(os.urandom(300_000))
    tool("sign", "-s", "k.sec", "-t", "release 1.0", "release.tar", cwd=d)
    public = vorlan.load_public_key_file((d / "k.pub").read_text())
    vsig = (d / "release.tar.vsig").read_text()
    assert vorlan.verify_file(vsig, public, d / "release.tar") == "release 1.0"
    with open(d / "release.tar", "rb") as f:
        assert vorlan.verify_file(vsig, public, f) == "release 1.0"
    with pytest.raises(vorlan.InvalidSignature):
        vorlan.verify_file(vsig, public, (d / "release.tar").read_bytes() + b"\0")
    # The tool's default trusted comment, and its .pub text passed as it is.
    tool("sign", "-s", "k.sec", "-o", "default.vsig", "release.tar", cwd=d)
    comment = vorlan.verify_file((d / "default.vsig").read_text(), (d / "k.pub").read_text(), d / "release.tar")
    assert comment.startswith("signed ") and comment.endswith(" UTC, file release.tar")


@needs_tool
def test_a_whole_message_signature_of_the_tool(tool_key):
    d = tool_key
    (d / "note.txt").write_bytes(b"a short note\n")
    tool("sign", "-s", "k.sec", "--whole", "-o", "note.vsig", "note.txt", cwd=d)
    public = vorlan.load_public_key_file((d / "k.pub").read_text())
    vsig = (d / "note.vsig").read_text()
    assert vorlan.verify_file(vsig, public, b"a short note\n") == ""
    with pytest.raises(vorlan.WholeMessageError):
        vorlan.verify_file(vsig, public, b"a short note\n", prehashed_only=True)
    with pytest.raises(vorlan.InvalidSignature):
        vorlan.verify_file(vsig, public, b"a short note!\n")


@needs_tool
def test_a_file_signed_in_python_verifies_with_the_tool(pset, tmp_path):
    key = vorlan.SecretKey.generate(pset)
    (tmp_path / "k.pub").write_text(key.public_key().public_key_file(comment="made in Python"))
    (tmp_path / "data").write_bytes(os.urandom(700_000))
    (tmp_path / "data.vsig").write_text(key.sign_file(tmp_path / "data", trusted_comment="from Python"))
    done = tool("verify", "-p", "k.pub", "data", cwd=tmp_path)
    assert "Signature verified" in done.stdout + done.stderr and "from Python" in done.stdout + done.stderr
    (tmp_path / "data").write_bytes(b"altered")
    assert tool("verify", "-p", "k.pub", "data", cwd=tmp_path, check=False).returncode == 1


@needs_tool
def test_keys_move_from_the_tool_to_python(tool_key):
    d = tool_key
    tool("export", "-s", "k.sec", "-o", "k.pem", "--no-passphrase", cwd=d)
    tool("export", "-s", "k.sec", "-o", "k.der", "--der", "--no-passphrase", cwd=d)
    tool("export", "-p", "k.pub", "-o", "pub.pem", cwd=d)
    tool("export", "-p", "k.pub", "-o", "pub.der", "--der", cwd=d)
    public = vorlan.load_public_key_file((d / "k.pub").read_text())
    assert vorlan.load_pem_public_key((d / "pub.pem").read_bytes()) == public
    assert vorlan.load_der_public_key((d / "pub.der").read_bytes()) == public
    for secret in (vorlan.load_pem_private_key((d / "k.pem").read_bytes()),
                   vorlan.load_der_private_key((d / "k.der").read_bytes())):
        assert secret.public_key() == public
        (d / "f").write_bytes(b"signed in Python with the tool's key")
        (d / "f.vsig").write_text(secret.sign_file(d / "f"))
        tool("verify", "-p", "k.pub", "f", cwd=d)


@needs_tool
def test_keys_move_from_python_to_the_tool(pset, tmp_path):
    key = vorlan.SecretKey.generate(pset)
    (tmp_path / "key.pem").write_bytes(key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, NoEncryption()))
    tool("import", "-o", "imported", "--no-passphrase", "key.pem", cwd=tmp_path)
    assert vorlan.load_public_key_file((tmp_path / "imported.pub").read_text()) == key.public_key()
    (tmp_path / "f").write_bytes(b"signed by the tool with Python's key")
    tool("sign", "-s", "imported.sec", "-t", "tool", "f", cwd=tmp_path)
    assert vorlan.verify_file((tmp_path / "f.vsig").read_text(), key.public_key(), tmp_path / "f") == "tool"


@needs_openssl
def test_keys_move_from_python_to_openssl(pset, tmp_path):
    key = vorlan.SecretKey.generate(pset)
    public = key.public_key()
    (tmp_path / "key.pem").write_bytes(key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, NoEncryption()))
    (tmp_path / "pub.pem").write_bytes(public.public_bytes(Encoding.PEM, PublicFormat.SubjectPublicKeyInfo))
    # OpenSSL rewrites each key byte for byte as the package wrote it.
    openssl("pkey", "-in", "key.pem", "-out", "again.pem", cwd=tmp_path)
    openssl("pkey", "-in", "key.pem", "-pubout", "-out", "derived.pub.pem", cwd=tmp_path)
    openssl("pkey", "-pubin", "-in", "pub.pem", "-outform", "DER", "-out", "pub.der", cwd=tmp_path)
    assert (tmp_path / "again.pem").read_bytes() == (tmp_path / "key.pem").read_bytes()
    assert (tmp_path / "derived.pub.pem").read_bytes() == (tmp_path / "pub.pem").read_bytes()
    assert (tmp_path / "pub.der").read_bytes() == public.public_bytes(Encoding.DER, PublicFormat.SubjectPublicKeyInfo)
    # A signature OpenSSL makes with the key verifies under the key object.
    (tmp_path / "msg").write_bytes(b"signed by openssl")
    openssl("pkeyutl", "-sign", "-rawin", "-inkey", "key.pem", "-in", "msg", "-out", "msg.sig", cwd=tmp_path)
    public.verify((tmp_path / "msg.sig").read_bytes(), b"signed by openssl")
    # And one the package makes verifies with OpenSSL.
    (tmp_path / "py.sig").write_bytes(key.sign(b"signed by openssl"))
    openssl("pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", "pub.pem", "-in", "msg", "-sigfile", "py.sig",
            cwd=tmp_path)


@needs_openssl
def test_keys_move_from_openssl_to_python(pset, tmp_path):
    algorithm = SET_NAMES[pset.name][1]
    openssl("genpkey", "-algorithm", algorithm, "-out", "key.pem", cwd=tmp_path)
    openssl("pkey", "-in", "key.pem", "-pubout", "-out", "pub.pem", cwd=tmp_path)
    openssl("pkey", "-in", "key.pem", "-outform", "DER", "-out", "key.der", cwd=tmp_path)
    key = vorlan.load_pem_private_key((tmp_path / "key.pem").read_bytes())
    assert key.parameter_set is pset
    assert bytes(vorlan.load_der_private_key((tmp_path / "key.der").read_bytes())) == bytes(key)
    assert vorlan.load_pem_public_key((tmp_path / "pub.pem").read_text()) == key.public_key()
    (tmp_path / "py.sig").write_bytes(key.sign(b"made in Python"))
    (tmp_path / "msg").write_bytes(b"made in Python")
    openssl("pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", "pub.pem", "-in", "msg", "-sigfile", "py.sig",
            cwd=tmp_path)


@needs_openssl
def test_an_encrypted_key_from_openssl_and_the_way_the_error_names(pset, tmp_path):
    openssl("genpkey", "-algorithm", SET_NAMES[pset.name][1], "-out", "key.pem", cwd=tmp_path)
    openssl("pkey", "-in", "key.pem", "-aes256", "-passout", "pass:secret words", "-out", "enc.pem", cwd=tmp_path)
    with pytest.raises(vorlan.EncryptedKeyError, match="openssl pkcs8") as raised:
        vorlan.load_pem_private_key((tmp_path / "enc.pem").read_bytes(), b"secret words")
    assert "secret words" not in str(raised.value)
    # What the message says to do works: openssl pkcs8 with the provider gives a key the package reads.
    openssl("pkcs8", "-in", "enc.pem", "-passin", "pass:secret words", "-out", "plain.pem", cwd=tmp_path)
    plain = vorlan.load_pem_private_key((tmp_path / "plain.pem").read_bytes())
    assert bytes(plain) == bytes(vorlan.load_pem_private_key((tmp_path / "key.pem").read_bytes()))


def readme_example():
    """The README's Python check of a file signed by vorlan sign, or None outside the tree."""
    readme = TREE / "README.md"
    if not readme.is_file():
        return None
    text = readme.read_text()
    start = text.index("```python\n", text.index("The same check from Python")) + len("```python\n")
    return text[start : text.index("```\n", start)]


@needs_tool
@pytest.mark.skipif(readme_example() is None, reason="the README is not here (a copy of the tests from the sdist)")
def test_the_readme_example_checks_a_file_the_tool_signed(tmp_path):
    tool("keygen", "-p", "p-I", "-o", "alice", "--no-passphrase", cwd=tmp_path)
    (tmp_path / "release.tar").write_bytes(os.urandom(100_000))
    tool("sign", "-s", "alice.sec", "-t", "release 2.1", "release.tar", cwd=tmp_path)
    (tmp_path / "example.py").write_text(readme_example())
    done = run(sys.executable, "example.py", cwd=tmp_path)
    assert done.stdout == "verified; trusted comment: release 2.1\n"
    (tmp_path / "release.tar").write_bytes(b"altered")
    assert run(sys.executable, "example.py", cwd=tmp_path).stdout == "NOT verified\n"
