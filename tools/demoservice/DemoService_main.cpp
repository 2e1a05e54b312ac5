// plovik-demoservice: the demo service (CDemoService) on loopback until
// SIGTERM or SIGINT, for trying the client without a service.
//
//   plovik-demoservice [--address IPV4] [--udp-port N] [--tcp-port N] [--vstun-port N]
//                      [--info FILE] [--client-settings | --service-settings] [--stop-with-parent] [--no-vtp] [--events]
//   plovik-demoservice --configured-service
//
// --info writes what a client needs (addresses, ports, the demo accounts
// and their passwords, made afresh at each start) to FILE, readable by the
// user only; --client-settings points the user's client at the service
// through its settings, with the demo account remembered for automatic
// logon; --service-settings points it at the service only (the client
// starts as at its first start, without an account); --stop-with-parent ends the service when the process that started
// it ends (also when that one is killed), so that a script's service never
// outlives it; --no-vtp leaves the VTP proxy out (which needs port 443 of
// the address and makes throw-away certificates with openssl). It prints
// "ready" once everything listens; with --events, then a line for each
// thing that happens at the telephone gateway (CDemoService::TakeGatewayEvents),
// for a reader that keeps reading (a script that stops reading would
// hold the service up once the pipe is full).
// --configured-service prints the connection server that the user's client
// settings name and exits 0, or exits 1 when they name none.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/demoservice/DemoClientSettings.h"
#include "tools/demoservice/DemoService.h"

namespace {

constexpr long kEventPollNs = 100'000'000;

int Usage() {
  std::fprintf(stderr,
               "usage: plovik-demoservice [--address IPV4] [--udp-port N] [--tcp-port N] [--vstun-port N]\n"
               "                          [--info FILE] [--client-settings | --service-settings] [--stop-with-parent] [--no-vtp] [--events]\n"
               "       plovik-demoservice --configured-service\n");
  return 2;
}

bool ReadPort(const char* text, uint16_t& port) {
  char* rest = nullptr;
  const long value = std::strtol(text, &rest, 10);
  if (*text == '\0' || *rest != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--configured-service") == 0) {
    const std::string address = Zorv::Tools::ConfiguredService();
    if (!address.empty()) std::printf("%s\n", address.c_str());
    return address.empty() ? 1 : 0;
  }
  Zorv::Tools::CDemoService::SConfig config;
  std::string infoFile;
  bool clientSettings = false, serviceSettings = false, stopWithParent = false, events = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--client-settings") {
      clientSettings = true;
    } else if (option == "--service-settings") {
      serviceSettings = true;
    } else if (option == "--events") {
      events = true;
    } else if (option == "--no-vtp") {
      config.vtp = false;
    } else if (option == "--stop-with-parent") {
      stopWithParent = true;
    } else if (value != nullptr && option == "--address") {
      config.address = argv[++i];
    } else if (value != nullptr && option == "--info") {
      infoFile = argv[++i];
    } else if (value != nullptr && option == "--udp-port") {
      if (!ReadPort(argv[++i], config.udpPort)) return Usage();
    } else if (value != nullptr && option == "--tcp-port") {
      if (!ReadPort(argv[++i], config.tcpPort)) return Usage();
    } else if (value != nullptr && option == "--vstun-port") {
      if (!ReadPort(argv[++i], config.vstunPort)) return Usage();
    } else {
      return Usage();
    }
  }

  // Blocked before the stand-ins' threads start, so that only sigwait below
  // takes them; the parent's end arrives as SIGTERM.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A script that has gone takes the reader of these lines with it.
  signal(SIGPIPE, SIG_IGN);
  if (stopWithParent) {
    const pid_t parent = getppid();
    // A parent that ended before the request was made is not waited for.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) return 1;
  }

  Zorv::Tools::CDemoService service;
  std::string error;
  if (!service.Start(config, &error)) {
    std::fprintf(stderr, "plovik-demoservice: %s\n", error.c_str());
    return 1;
  }
  if (!infoFile.empty() && !service.WriteInfo(infoFile, &error)) {
    std::fprintf(stderr, "plovik-demoservice: %s\n", error.c_str());
    return 1;
  }
  if ((clientSettings || serviceSettings) &&
      !Zorv::Tools::WriteDemoClientSettings(service.Info(), &error, clientSettings)) {
    std::fprintf(stderr, "plovik-demoservice: the client's settings: %s\n", error.c_str());
    return 1;
  }
  const auto& info = service.Info();
  std::printf("Demo service on %s: connection server UDP %u, TCP %u; V-Stun %u; users %s and %s, echo user %s, "
              "any number answers (%s)\n",
              info.address.c_str(), info.udpPort, info.tcpPort, info.vstunPort, info.user.c_str(),
              info.secondUser.c_str(), info.echoUser.c_str(), info.number.c_str());
  if (!info.vtpProxy.empty()) {
    std::printf("VTP proxy on %s:443, its authority %s\n", info.vtpProxy.c_str(), info.vtpCa.c_str());
  } else {
    std::printf("no VTP proxy: %s\n", info.vtpNote.c_str());
  }
  if (!info.clientSite.empty()) {
    std::printf("client web site (version check, live update) https://%s, its authority %s\n", info.clientSite.c_str(),
                info.clientSiteCa.c_str());
  } else {
    std::printf("no client web site: %s\n", info.clientSiteNote.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (events) {
    // The gateway is asked a few times a second until a signal comes.
    const timespec poll = {0, kEventPollNs};
    while (sigtimedwait(&signals, nullptr, &poll) < 0) {
      for (const std::string& line : service.TakeGatewayEvents()) std::printf("%s\n", line.c_str());
      for (const std::string& line : service.TakeSmsEvents()) std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  } else {
    int received = 0;
    sigwait(&signals, &received);
  }
  service.Stop();
  std::printf("stopped\n");
  return 0;
}
