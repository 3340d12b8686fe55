/*
 * Program entry that passes its arguments to the loader's run and returns that result.
 */
#include "loader/loader.h"

int main(int argc, char* argv[]) { return orv::loader::run_loader(argc, argv); }
