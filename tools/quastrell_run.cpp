// quastrell-run: the game on the virtual machine, driven by a key script, for tests,
// measurements and reproducible recordings.
#include <algorithm>
#include <iostream>
#include <new>
#include <string>

#include "host/output_file.h"
#include "runner/run.h"

namespace {

int fail(std::string error) {
  std::replace(error.begin(), error.end(), '\n', ' ');
  std::cerr << "quastrell-run: " << error << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::removeTemporaryFilesOnSignals();
  try {
    runner::Options options;
    std::string error;
    if (!runner::parseOptions(argc, argv, options, error)) return fail(error);
    if (options.help) {
      std::cout << runner::usage();
      return 0;
    }
    if (options.version) {
      std::cout << "quastrell-run " QUASTRELL_VERSION "\n";
      return 0;
    }
    runner::Result result = runner::run(std::move(options), std::cout);
    if (result.exitStatus != 0) return fail(result.error);
  } catch (const std::bad_alloc&) {
    // Under a memory limit (ulimit -v) below what the key files need.
    return fail("out of memory");
  }
  return 0;
}
