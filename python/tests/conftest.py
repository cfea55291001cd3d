"""Shared fixtures: both parameter sets, and one fixed key pair per set."""

from pathlib import Path

import pytest

import vorlan

KAT_DIR = Path(__file__).resolve().parents[2] / "KAT"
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
