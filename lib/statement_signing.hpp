// The library's one way to sign a file statement, for the C calls of api.cpp
// and the file calls of file_api.cpp: the statement is built inside, from the
// digest and the trusted comment, so no caller hands the signer bytes that
// begin with the context.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlan::lib {

// The signature of the statement of digest (VORLAN_FILE_DIGEST_BYTES) and
// comment (at most max_trusted_comment_bytes, checked by the caller) under sk:
// 0 or -4.
template <class P>
int sign_statement(uint8_t *sig, const uint8_t *digest, std::string_view comment, const uint8_t *sk);

// The same under a prepared secret key: 0, -4, or -5 for a buffer that holds
// no prepared secret key of the set.
template <class P>
int sign_statement_prepared(uint8_t *sig, const uint8_t *digest, std::string_view comment, const uint8_t *prepared);

// The secret key a prepared secret key was made from, or null for a buffer
// that holds none of the set.
template <class P>
const uint8_t *secret_key_of_prepared(const uint8_t *prepared);

}  // namespace vorlan::lib
