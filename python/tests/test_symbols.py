"""The extension exports its entry point only, so neither libvorlan's calls
nor C++ template code inside it can be bound to another copy of the same
names elsewhere in the process (or bind that copy's users to these)."""

import shutil
import subprocess

import pytest

from vorlan import _vorlan


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm (binutils)")
def test_only_the_entry_point_is_exported():
    listed = subprocess.run(["nm", "-D", "--defined-only", _vorlan.__file__], capture_output=True, text=True,
                            check=True).stdout
    names = {line.split()[-1] for line in listed.splitlines() if line.strip()}
    assert names == {"PyInit__vorlan"}
