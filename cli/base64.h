// Base64 for the tool's files: the library's own (lib/base64.hpp), which the
// tool compiles in beside its file formats.
#pragma once

#include "lib/base64.hpp"

namespace vorlan::cli {

using lib::base64_decode;
using lib::base64_encode;
using lib::base64_encoded_size;

}  // namespace vorlan::cli
