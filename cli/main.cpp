/*
 * Hands the arguments to run and exits with its result.
 */
#include "cli/commands.h"

int main(int argc, char **argv) { return vorlan::cli::run(argc, argv); }
