// The media stand-ins' UDP socket: bound to a loopback address with a port
// the system picks, beside an eventfd that wakes the serving thread to stop.
#pragma once
#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace Zorv::ConnServer {

// False, with the reason in `error`, when the socket, the eventfd or the
// address fails; what was opened stays in `socket`/`wake` for the caller's
// Stop to close. `local` is the bound address.
inline bool OpenStandInUdpSocket(const std::string& address, int eventFlags, int& socket, int& wake,
                                 sockaddr_in& local, std::string* error) {
  socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  wake = ::eventfd(0, EFD_CLOEXEC | eventFlags);
  local = {};
  local.sin_family = AF_INET;
  socklen_t size = sizeof local;
  if (socket >= 0 && wake >= 0 && inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
      ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) == 0)
    return true;
  if (error) *error = std::string("gateway stand-in: ") + std::strerror(errno);
  return false;
}

}  // namespace Zorv::ConnServer
