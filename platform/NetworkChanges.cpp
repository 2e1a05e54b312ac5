/*
 * Turns the kernel's routing announcements into a callback on a watch thread. Start has the socket
 * and the eventfd ready before the thread begins, and the thread then sleeps in poll on both. Stop
 * writes to the eventfd, joins, and only then closes the descriptors and drops the callback, so
 * the thread never meets a closed descriptor or a cleared callback.
 */
#include "platform/NetworkChanges.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Thread.h"

namespace Zorv::Platform {

bool CNetworkChanges::Start(std::function<void()> changed) {
  Stop();
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket_ < 0) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Stop();
    return false;
  }
  changed_ = std::move(changed);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CNetworkChanges::Stop() {
  // Not joinable after a failed Start or an earlier Stop; the cleanup below still runs and skips
  // descriptors that are -1.
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }
  for (int* fd : {&socket_, &stop_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  changed_ = nullptr;
}

void CNetworkChanges::Run() {
  SetCurrentThreadName("NetworkChanges");
  pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so changes still pending at a stop are not reported.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && (fds[0].revents & POLLIN) == 0) return;
    // Everything announced so far is one change. An overflow of the
    // socket's buffer (ENOBUFS) lost announcements: that is a change too.
    char buffer[8192];
    // The socket is non-blocking, so recv fails once the queue is empty and ends this loop.
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
      break;
    }
    if (changed_) changed_();
  }
}

}  // namespace Zorv::Platform
