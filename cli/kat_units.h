// The known-answer checker and writer of programs/, reached through two plain
// calls. They come with their own copy of the scheme and the seeded
// generator, bound inside one object (see CMakeLists.txt), so the tool's keys
// and signatures never draw from that generator.
#pragma once

#include <cstdio>

extern "C" {
// kat_check for the set (1: Vorlan-p-I, 3: Vorlan-p-III): its result.
int vorlan_cli_kat_check(int set, const char *path, FILE *out);
// kat_write_file for the set: its result.
int vorlan_cli_kat_write(int set, FILE *out, int records);
}

namespace vorlan::cli {
// The results of the units, for the callers to tell apart.
inline constexpr int kat_write_done = 0;
inline constexpr int kat_write_failed_scheme = -2;
inline constexpr int kat_records_limit = 100000;
}  // namespace vorlan::cli
