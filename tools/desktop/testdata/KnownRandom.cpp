// Loaded into `plovik` ahead of the C++ library (LD_PRELOAD) by the desktop
// test that signs a new user up: the process's std::random_device gives
// multiples of 57, each draw a new one, so that the new-account page's
// captcha (letters drawn as 'A' + a draw modulo 57) reads "AAAAAA" and the
// test can type it as a user reads it off the picture. Everything else that
// draws from the device still gets a different number at each draw.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<uint32_t> draws{0};
}  // namespace

// std::random_device::_M_getval(), which operator() calls in the C++ library.
extern "C" __attribute__((visibility("default"))) uint32_t _ZNSt13random_device9_M_getvalEv(void*) {
  return 57u * (draws.fetch_add(1, std::memory_order_relaxed) + 1);
}
