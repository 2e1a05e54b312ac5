/*
 * Sends one DNS query through c-ares and blocks until its raw answer is in. Init prepares the
 * options and the UDP channel; Ask then picks a channel, sets the servers, starts the query and
 * drives the sockets with poll until the callback marks it done. Nothing here locks the channels,
 * and the options kept by Init are reused when the TCP channel is made.
 */
#include "net/dns/AresResolver.h"

#include <ares.h>
#include <poll.h>

namespace Zorv::Ng::Dns {

namespace {

constexpr int kClassInternet = 1;

// A query's raw answer, filled by c-ares's callback.
struct SRawAnswer {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<uint8_t> bytes;
};

// Runs on failure too, so done is what ends the wait and status tells the outcome. The bytes are
// copied because c-ares owns the buffer only during the callback.
void OnRawAnswer(void* argument, int status, int, unsigned char* answer, int length) {
  SRawAnswer& raw = *static_cast<SRawAnswer*>(argument);
  raw.done = true;
  raw.status = status;
  if (answer && length > 0) raw.bytes.assign(answer, answer + length);
}

// One round of the channel's sockets and time-outs.
void WaitOnce(ares_channel channel) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  pollfd fds[ARES_GETSOCK_MAXNUM];
  nfds_t count = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    const short events = static_cast<short>((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                            (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
    if (events) fds[count++] = {sockets[i], events, 0};
  }
  timeval limit{}, next{};
  limit.tv_sec = 1;
  const timeval* wait = ares_timeout(channel, &limit, &next);
  // Microseconds are rounded up: 500 become 1 ms. Rounded down they would give 0, and the loop
  // would spin until the time-out was due.
  const int ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  if (poll(fds, count, ms) <= 0) {
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the time-outs
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
    const bool writable = fds[i].revents & POLLOUT;
    ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
  }
}

}  // namespace

struct CAresResolver::SChannels {
  ares_channel udp = nullptr;
  ares_channel tcp = nullptr;  // made at the first TCP-only query
  ares_options options{};
  int mask = 0;
};

CAresResolver::~CAresResolver() {
  if (!channels_) return;
  if (channels_->udp) ares_destroy(channels_->udp);
  if (channels_->tcp) ares_destroy(channels_->tcp);
  delete channels_;
}

int CAresResolver::Init(uint32_t timeoutMs, uint32_t tries) {
  static const int library = ares_library_init(ARES_LIB_INIT_ALL);
  if (library != ARES_SUCCESS) return library;
  if (!channels_) channels_ = new SChannels;
  ares_options& options = channels_->options;
  options.timeout = static_cast<int>(timeoutMs);
  options.tries = static_cast<int>(tries);
  // In the order given; never a search list.
  options.flags = ARES_FLAG_NOSEARCH;
  channels_->mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS | ARES_OPT_NOROTATE;
  return ares_init_options(&channels_->udp, &options, channels_->mask);
}

int CAresResolver::Ask(bool tcpOnly, const std::vector<std::string>& servers, const std::string& name, int type,
                       std::vector<uint8_t>& answer) {
  if (!channels_ || !channels_->udp) return ARES_ENOTINITIALIZED;
  if (tcpOnly && !channels_->tcp) {
    // A copy, so that the TCP flag does not reach the options kept for later use.
    ares_options options = channels_->options;
    options.flags |= ARES_FLAG_USEVC;
    const int status = ares_init_options(&channels_->tcp, &options, channels_->mask);
    if (status != ARES_SUCCESS) return status;
  }
  ares_channel channel = tcpOnly ? channels_->tcp : channels_->udp;
  std::string list;
  for (const std::string& server : servers) list += (list.empty() ? "" : ",") + server;
  const int status = ares_set_servers_csv(channel, list.c_str());
  if (status != ARES_SUCCESS) return status;
  // c-ares keeps this local's address until the callback has run, so Ask must not return between
  // ares_query and done.
  SRawAnswer raw;
  ares_query(channel, name.c_str(), kClassInternet, type, OnRawAnswer, &raw);
  while (!raw.done) WaitOnce(channel);
  answer = std::move(raw.bytes);
  return raw.status;
}

std::string CAresResolver::StatusText(int status) { return ares_strerror(status); }

bool CAresResolver::IsTimeout(int status) { return status == ARES_ETIMEOUT; }

}  // namespace Zorv::Ng::Dns
