/*
 * Returns the header's version macro as it stood when the library was compiled.
 */
#include "vorlan/vorlan.h"

const char *vorlan_version(void) { return VORLAN_VERSION_STRING; }
