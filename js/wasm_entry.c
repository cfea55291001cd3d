/* The WebAssembly module's own unit: the module exports the library's calls
 * (js/CMakeLists.txt), and a link needs at least one object of its own. */
#include "vorlan/vorlan.h"

const char *vorlan_wasm_version(void) { return vorlan_version(); }
