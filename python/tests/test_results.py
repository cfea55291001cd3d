"""Every libvorlan result code as each kind of call turns it into Python:
values from vorlan.h, and codes the package does not know (a newer library)."""

import pytest

import vorlan
from vorlan import _vorlan

OK, TOO_SHORT, Z_RANGE, BAD_SIGNATURE, SIGN_ATTEMPTS, ARGUMENT, PUBLIC_KEY, SOURCE = 0, -1, -2, -3, -4, -5, -6, -7
RESERVED_PREFIX, MESSAGE_CHANGED, FORMAT, OTHER_KEY, OTHER_SET, WHOLE_MESSAGE = -8, -9, -10, -11, -12, -13
UNKNOWN = -99

# (operation, code, result or exception type, words of the message)
CASES = [
    ("verify", OK, True, None),
    ("verify", Z_RANGE, False, None),
    ("verify", BAD_SIGNATURE, False, None),
    ("verify", TOO_SHORT, ValueError, "shorter than a signature"),
    ("verify", ARGUMENT, ValueError, "null pointer"),
    ("verify", SIGN_ATTEMPTS, ValueError, "signing gave up"),
    ("verify", PUBLIC_KEY, ValueError, "malformed public key"),
    ("verify", SOURCE, ValueError, "could not be read"),
    ("verify", UNKNOWN, ValueError, "result -99"),
    ("verify", 7, ValueError, "result 7"),
    ("open", OK, None, None),
    ("open", Z_RANGE, vorlan.InvalidSignatureError, "out of range"),
    ("open", BAD_SIGNATURE, vorlan.InvalidSignatureError, "does not match message and key"),
    ("open", TOO_SHORT, ValueError, "shorter than a signature"),
    ("open", ARGUMENT, ValueError, "null pointer"),
    ("open", PUBLIC_KEY, ValueError, "malformed public key"),
    ("open", UNKNOWN, ValueError, "result -99"),
    ("sign", OK, None, None),
    ("sign", SIGN_ATTEMPTS, vorlan.SignAttemptsError, "signing gave up"),
    ("sign", ARGUMENT, ValueError, "null pointer"),
    ("sign", RESERVED_PREFIX, vorlan.ReservedPrefixError, "reserved for file statements"),
    ("sign", MESSAGE_CHANGED, vorlan.MessageChangedError, "changed while it was being signed"),
    ("sign", BAD_SIGNATURE, ValueError, "does not match"),
    ("sign", UNKNOWN, ValueError, "result -99"),
    ("keypair", OK, None, None),
    ("keypair", ARGUMENT, ValueError, "null pointer"),
    ("keypair", UNKNOWN, ValueError, "result -99"),
    ("sign", FORMAT, vorlan.FormatError, "not a file or key form"),
    # The key objects' verify and verify_file: each failure its own exception.
    ("verify_file", OK, None, None),
    ("verify_file", Z_RANGE, vorlan.InvalidSignature, "out of range"),
    ("verify_file", BAD_SIGNATURE, vorlan.InvalidSignature, "does not match message and key"),
    ("verify_file", OTHER_KEY, vorlan.OtherKeyError, "another key"),
    ("verify_file", OTHER_SET, vorlan.OtherSetError, "different parameter sets"),
    ("verify_file", WHOLE_MESSAGE, vorlan.WholeMessageError, "only prehashed ones"),
    ("verify_file", FORMAT, vorlan.FormatError, "not a file or key form"),
    ("verify_file", RESERVED_PREFIX, vorlan.ReservedPrefixError, "reserved for file statements"),
    ("verify_file", PUBLIC_KEY, ValueError, "malformed public key"),
    ("verify_file", SOURCE, ValueError, "could not be read"),
    ("verify_file", ARGUMENT, ValueError, "null pointer"),
    ("verify_file", UNKNOWN, ValueError, "result -99"),
]


@pytest.mark.parametrize("operation, code, expected, words", CASES, ids=[f"{c[0]} {c[1]}" for c in CASES])
def test_result_code(operation, code, expected, words):
    if isinstance(expected, type):
        with pytest.raises(expected) as raised:
            _vorlan._result_of(operation, code)
        assert type(raised.value) is expected and words in str(raised.value)
        # Wrong input is a ValueError and nothing else; the package's own
        # verdicts are not ValueErrors.
        assert isinstance(raised.value, ValueError) == (
            expected in (ValueError, vorlan.ReservedPrefixError, vorlan.FormatError))
    else:
        assert _vorlan._result_of(operation, code) is expected


def test_sign_attempts_error_is_documented():
    assert "gave up" in vorlan.SignAttemptsError.__doc__
    assert vorlan.SignAttemptsError.__module__ == "vorlan"
