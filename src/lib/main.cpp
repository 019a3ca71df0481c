/*
 * Hands the arguments to run, whose result becomes the exit code.
 */
#include "lib/entry.hpp"

int main(int argc, char** argv) { return kavel::app::run(argc, argv); }
