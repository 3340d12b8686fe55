// The firmware loader's entry: `kxpmu_loader [file [com_port baudrate]]` or `kxpmu_loader -v`.
#pragma once

namespace orv::loader {

// Runs the loader with the command line `argv` (`argc` entries, the program name first):
// board preparation, image load, port opening, identity query, download, clean-up. Returns the
// exit status: 0 after a complete download, 1 after the version or usage, -1 (exit status 255)
// after any failure. Single-threaded; may run again in the same process, one run at a time.
int run_loader(int argc, char* argv[]);

}  // namespace orv::loader
