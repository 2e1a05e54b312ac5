/*
 * Opens IPv4 UDP and raw descriptors, sets and reads their options, binds them, and converts
 * addresses to and from dotted text. CreateDatagramSocket hands the descriptor to its caller, who
 * owns it and passes it to the option calls and to BindWithRetries, which draws ports from a
 * picker when none is given. Addresses and ports stay in host order until they are written into a
 * sockaddr_in.
 */
#include "net/udp/DatagramSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/trace/Trace.h"
#include "platform/SecureRandom.h"

namespace Zorv::Net::Udp {

namespace {

constexpr uint16_t kLowestPickedPort = 10000;
constexpr uint32_t kPickedPorts = 55535;  // 10000 to 65534
// IP protocol numbers fit in one byte, so the callers' 256 cannot go to socket() and is replaced
// by this.
constexpr int kRawIpProtocol = 255;

}  // namespace

int CreateDatagramSocket(int protocol, int& error) {
  const bool raw = protocol != kProtocolUdp;
  const int type = (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC;
  const int ipProtocol = protocol == kProtocolUdp ? IPPROTO_UDP : protocol == kProtocolRawIp ? kRawIpProtocol : protocol;
  const int fd = ::socket(AF_INET, type, ipProtocol);
  if (fd < 0) {
    // Saved before the trace, which could change errno.
    error = errno;
    if (raw && (error == EPERM || error == EACCES)) {
      ZORV_TRACE("CreateDatagramSocket - a raw socket of protocol %d needs the privilege to open raw sockets "
                 "(CAP_NET_RAW), which this process does not have: %s",
                 ipProtocol, std::strerror(error));
    }
    return -1;
  }
  // On failure SetIntOption has already stored errno, so the close cannot overwrite the reason.
  if (protocol == kProtocolRawIp && !SetIntOption(fd, IPPROTO_IP, IP_HDRINCL, 1, error)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SetIntOption(int fd, int level, int name, int value, int& error) {
  if (::setsockopt(fd, level, name, &value, sizeof value) == 0) return true;
  error = errno;
  return false;
}

bool GetIntOption(int fd, int level, int name, int& value, int& error) {
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) == 0) return true;
  error = errno;
  return false;
}

bool SetDontFragment(int fd, int& error) { return SetIntOption(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO, error); }

bool SetBufferSize(int fd, int name, uint32_t bytes, uint32_t& granted, int& error) {
  granted = 0;
  int readBack = 0;
  if (!SetIntOption(fd, SOL_SOCKET, name, static_cast<int>(bytes), error)) return false;
  if (!GetIntOption(fd, SOL_SOCKET, name, readBack, error)) return false;
  // Linux reports double: a request for 65536 reads back as 131072 and gives 65536 here.
  granted = static_cast<uint32_t>(readBack) / 2;
  // Zero tells a size the kernel adjusted, which also answers false, from a failed call.
  error = 0;
  return granted == bytes;
}

bool BindWithRetries(int fd, uint32_t address, uint16_t port, uint16_t (*pick)(), uint32_t attempts,
                     uint16_t& bound, int& error) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
    const uint16_t tried = port ? port : pick();
    local.sin_port = htons(tried);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
      // Asked from the bound socket: a failed pick binds to the system's choice.
      sockaddr_in actual{};
      socklen_t length = sizeof actual;
      bound = ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &length) == 0 ? ntohs(actual.sin_port) : tried;
      return true;
    }
    error = errno;
    // A fixed port gets one try. A picked one is replaced only when taken, as another port would
    // not cure other errors.
    if (port || error != EADDRINUSE) return false;
  }
  return false;
}

uint16_t PickRandomPort() {
  uint32_t value = 0;
  // The source fails only when the kernel refuses getrandom; the system's
  // own choice of a free port is then the fallback (bind to port 0).
  if (!Platform::SecureRandomBelow(kPickedPorts, value)) return 0;
  // The highest draw, 55534, gives 65534, which still fits 16 bits.
  return static_cast<uint16_t>(kLowestPickedPort + value);
}

// Text after the fourth number is ignored, and address is written only on success.
bool ParseLenientIPv4(const char* text, uint32_t& address) {
  if (!text) return false;
  uint32_t result = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    if (*p < '0' || *p > '9') return false;
    uint32_t number = 0;
    while (*p >= '0' && *p <= '9') number = number * 10 + static_cast<uint32_t>(*p++ - '0');
    // 300 becomes 44. Longer numbers may wrap at 32 bits, which leaves the low 8 bits correct.
    result = result << 8 | (number & 0xFF);
  }
  address = result;
  return true;
}

std::string DottedIPv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

}  // namespace Zorv::Net::Udp
