"""Shared fixtures: both parameter sets, and one fixed key pair per set."""

import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import vorlan

# The known-answer files of the source tree (VORLAN_KAT_DIR elsewhere). The
# source distribution carries the tests but not these 17 MiB: there, the tests
# that read them skip, saying so.
KAT_DIR = Path(os.environ.get("VORLAN_KAT_DIR", Path(__file__).resolve().parents[2] / "KAT"))
needs_kat = pytest.mark.skipif(not (KAT_DIR / "PQCsignKAT_Vorlan-p-I.rsp").is_file(),
                               reason=f"no known-answer files in {KAT_DIR} (set VORLAN_KAT_DIR)")
SETS = [vorlan.p1, vorlan.p3]


def set_id(s: vorlan.ParameterSet) -> str:
    return s.name


@pytest.fixture(params=SETS, ids=set_id)
def pset(request) -> vorlan.ParameterSet:
    return request.param


class Keys:
    """A deterministic key pair of one set, with a signature of MESSAGE."""

    MESSAGE = b"a message to sign"

    def __init__(self, s: vorlan.ParameterSet):
        self.set = s
        self.pk, self.sk = s.keypair(seed=bytes(range(32)))
        self.sig = s.sign(self.MESSAGE, self.sk, rnd=bytes(32))
        self.sm = self.sig + self.MESSAGE


_keys = {}


@pytest.fixture
def keys(pset) -> Keys:
    """Shared between tests: a test must not wipe keys.sk (use fresh_sk)."""
    if pset.name not in _keys:
        _keys[pset.name] = Keys(pset)
    return _keys[pset.name]


@pytest.fixture
def fresh_sk(keys) -> vorlan.SecretKey:
    """A secret key of its own, the same bytes as keys.sk."""
    return keys.set.secret_key(memoryview(keys.sk))


def signatures_until_wiped(sign, wipe) -> list:
    """Signs with sign() on another thread until it raises ValueError (the
    key wiped), calling wipe() once a first signature is made; returns the
    signatures made. Signing runs with the GIL released: a wipe must not zero
    the key under a running signature, so each of them must be valid."""
    results = []

    def sign_until_wiped():
        while True:
            try:
                results.append(sign())
            except ValueError:
                return

    signer = threading.Thread(target=sign_until_wiped)
    signer.start()
    while not results:
        pass
    wipe()
    signer.join()
    return results


FREED_MEMORY_PROBE = Path(__file__).with_name("freed_memory_probe.py")


def freed_memory_probe(holder: str) -> float:
    """What freed_memory_probe.py finds of a secret once its holder is freed."""
    child = subprocess.run([sys.executable, str(FREED_MEMORY_PROBE), holder], capture_output=True, text=True,
                           timeout=60)
    assert child.returncode == 0, child.stderr
    return float(child.stdout)
