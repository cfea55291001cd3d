// Moved to common/wipe.hpp, below every layer; this name forwards to it until
// the last includer is changed.
#pragma once

#include "common/wipe.hpp"
