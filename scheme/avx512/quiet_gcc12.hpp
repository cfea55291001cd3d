// Included first by the AVX-512 units: g++ 12 takes the deliberately
// undefined pass-through register of the unmasked AVX-512 intrinsics
// (_mm512_undefined_epi32) for an uninitialised variable once they are
// inlined; fixed in g++ 13. The pragmas hold for the rest of the unit.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
