// plovik-bandwidth ADDRESS [PORT [UPLOADCOUNT DOWNLOADCOUNT MESSAGESIZE [CONNECTIONCOUNT]]]:
// runs the bandwidth-test stand-in until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/threads/FrameworkThreadPool.h"
#include "tools/bandwidth/BandwidthStandIn.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ADDRESS [PORT [UPLOADCOUNT DOWNLOADCOUNT MESSAGESIZE [CONNECTIONCOUNT]]]\n",
                 argv[0]);
    return 2;
  }
  Zorv::Tools::SBandwidthStandInOptions options;
  const auto port = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 443);
  // The counts and the message size are taken only together; with fewer arguments all three keep
  // their defaults.
  if (argc > 5) {
    options.uploadCount = std::atoll(argv[3]);
    options.downloadCount = std::atoll(argv[4]);
    options.messageSize = std::atoll(argv[5]);
  }
  if (argc > 6) options.connectionCount = std::atoll(argv[6]);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask. Without it a signal could land on an engine thread and end the
  // process by its default action, and sigwait() below needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the engine's threads start

  Zorv::Ng::CFrameworkThreadPool::GetInstance().Init();
  Zorv::Tools::CBandwidthStandIn server;
  std::string error;
  if (!server.Start(argv[1], port, options, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Prints the port really bound, which differs from the argument when that was 0.
  std::printf("bandwidth-test stand-in on %s:%u: %s\n", argv[1], server.Port(),
              Zorv::Tools::CBandwidthStandIn::ConfigurationText(options).c_str());
  // Output to a pipe or file is buffered, and the process now sleeps until a signal.
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
