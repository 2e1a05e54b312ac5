// plovik-vtpproxy: the VTP proxy stand-in as a program, for manual runs.
//
//   plovik-vtpproxy --address 127.1.2.3 --port 443 --cert server.pem --key server.key
//   plovik-vtpproxy --address 127.1.2.3 --port 8443 --plain --tunnel 10.0.0.5:3100
//
// It prints what happens on its links until it is interrupted (SIGINT or
// SIGTERM). Its services: "echo" for TCP sessions, sinks for PAS and RTP;
// with --tunnel and --web-gateway the TCP tunnel and the web gateway under
// the server address the client's well-known server list gives them.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <memory>
#include <utility>
#include <vector>

#include "tools/vtpproxy/TunnelService.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "tools/vtpproxy/WebGatewayService.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: plovik-vtpproxy --address IPV4 [--port N] (--cert PEM --key PEM | --plain)\n"
               "                       [--tunnel ADDRESS:PORT] [--web-gateway ADDRESS:PORT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Zorv::VtpProxy::SVtpProxySettings settings;
  bool plain = false;
  std::vector<std::pair<std::string, bool>> services;  // name, tunnel (else web gateway)
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--plain") {
      plain = true;
    } else if (value && option == "--address") {
      settings.address = argv[++i];
    } else if (value && option == "--port") {
      settings.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (value && option == "--cert") {
      settings.certificateFile = argv[++i];
    } else if (value && option == "--key") {
      settings.keyFile = argv[++i];
    } else if (value && (option == "--tunnel" || option == "--web-gateway")) {
      services.emplace_back(argv[++i], option == "--tunnel");
    } else {
      return Usage();
    }
  }
  if (plain != settings.certificateFile.empty()) return Usage();

  // Blocked before the stand-in's thread starts, so that only sigwait below
  // takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  settings.logSink = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  Zorv::VtpProxy::CVtpProxy proxy;
  for (const auto& [name, tunnel] : services) {
    if (tunnel) {
      proxy.RegisterService(name, std::make_shared<Zorv::VtpProxy::CTunnelService>(proxy));
    } else {
      proxy.RegisterService(name, std::make_shared<Zorv::VtpProxy::CWebGatewayService>(proxy));
    }
  }
  if (!proxy.Start(settings)) {
    std::fprintf(stderr, "plovik-vtpproxy: %s\n", proxy.ErrorText().c_str());
    return 1;
  }
  int signal = 0;
  sigwait(&stop, &signal);
  proxy.Stop();
  return 0;
}
