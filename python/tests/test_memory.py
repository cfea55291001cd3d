"""Inputs are read in place: a call on a 64 MiB message held in an mmap grows
the process's peak memory by far less than a copy of it would; the file calls
read a 64 MiB file object in pieces, in bounded memory."""

import subprocess
import sys
from pathlib import Path

import pytest

PROBE = Path(__file__).with_name("memory_probe.py")
MESSAGE_MIB = 64
NO_COPY_MIB = MESSAGE_MIB / 4


def growth_mib(call: str) -> float:
    child = subprocess.run([sys.executable, str(PROBE), call], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    return float(child.stdout)


@pytest.mark.parametrize("call", ["verify", "sign", "verify_batch", "verify_file", "sign_file"])
def test_no_copy_of_the_message(call):
    assert growth_mib(call) < NO_COPY_MIB


def test_open_copies_the_message_once():
    assert growth_mib("open") < MESSAGE_MIB + NO_COPY_MIB


@pytest.mark.parametrize("control", ["copy", "read_stream"])
def test_the_probe_sees_a_copy(control):
    # Negative control: the same measure finds a plain copy of the message,
    # and the file object's data read whole.
    assert growth_mib(control) > MESSAGE_MIB - NO_COPY_MIB
