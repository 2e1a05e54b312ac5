// The socket calls that both kinds of UDP socket of this folder make before
// they hand a descriptor to the completion layer: creating a UDP or raw IPv4
// socket, options, binding with retries over free ports, and the port picker.
//
// Every function answers the system error (errno) through `error`; none
// keeps state beyond the process-wide trace. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Net::Udp {

// Protocol numbers of the callers: 17 a UDP socket; 256 a raw IPv4 socket
// of protocol 255 that writes its own IP headers; any other a raw socket of
// that protocol.
inline constexpr int kProtocolUdp = 17;
inline constexpr int kProtocolRawIp = 256;

// A new socket for `protocol`; -1 with the error. Raw sockets need the
// privilege to open them: a refusal is written to the trace as such.
int CreateDatagramSocket(int protocol, int& error);
bool SetIntOption(int fd, int level, int name, int value, int& error);
bool GetIntOption(int fd, int level, int name, int& value, int& error);
// The IP don't-fragment option (path MTU discovery that never fragments).
bool SetDontFragment(int fd, int& error);

// Sets a buffer size (SO_RCVBUF or SO_SNDBUF) and reads it back: false when
// the system did not grant exactly `bytes`; `granted` then says what it did
// (the kernel reports twice what it grants, for its bookkeeping; `granted`
// is the size as asked for).
bool SetBufferSize(int fd, int name, uint32_t bytes, uint32_t& granted, int& error);

// Binds to `address` (host order, 0 any) and `port`. With port 0 the ports
// come from `pick` (a new one each time) and binding is tried again while
// the port is in use, `attempts` times in all. True with the bound port.
bool BindWithRetries(int fd, uint32_t address, uint16_t port, uint16_t (*pick)(), uint32_t attempts,
                     uint16_t& bound, int& error);

// A port from 10000 to 65534 drawn from the system's secure random source.
uint16_t PickRandomPort();

// "a.b.c.d" as given to the framework's sends: the text must begin with four
// decimal numbers separated by points, and the low 8 bits of each give one
// byte of the address (host order).
bool ParseLenientIPv4(const char* text, uint32_t& address);
std::string DottedIPv4(uint32_t address);

}  // namespace Zorv::Net::Udp
