/*
 * Hands the arguments to the shell and returns its result.
 */
#include "shell/shell.h"

int main(int argc, char** argv) { return shell::run(argc, argv); }
