// Starts what the framework has so far. The client does not exist yet; this
// program stands in for it in scripts/run.
#include <cstdio>

#include "framework/MillisecondClock.h"
#include "platform/Process.h"
#include "platform/Thread.h"

int main(int argc, char** argv) {
  using namespace Zorv;
  Platform::SetCommandLine(argc, argv);
  Platform::SetCurrentThreadName("main");
  std::printf("Plovik: the client is not built yet; this starts the framework as far as it exists.\n");
  std::printf("platform layer: computer %s, process %u, %u processors\n",
              Platform::ComputerName().c_str(), Platform::ProcessId(), Platform::ProcessorCount());
  Ng::CMillisecondClock clock;
  std::printf("millisecond clock: %llu\n", static_cast<unsigned long long>(clock.Now()));
  return 0;
}
