/*
 * Picks one network adapter, keeps its hardware address and hands it out as raw bytes or as hex
 * text; separately, it reads a program's version block into numbers and text. Both forms of the
 * address go through GetMacAddressBytes, which takes the mutex and has Find scan the adapters
 * unless cached_ is set. A reset only clears cached_, so the scan happens at the next request. The
 * running program's version sits in a function static, which that reset does not touch.
 */
#include "app/MachineIdentity.h"

#include <algorithm>
#include <cstring>

#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "platform/NetworkAdapters.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr uint32_t kArphrdEther = 1;
constexpr uint32_t kArphrdIeee80211 = 801;
constexpr uint8_t kAcceptedFirstBytes[] = {0x02, 0x04, 0x08, 0x10, 0x11, 0xA0, 0xAA, 0xAC};

bool Qualifies(const Platform::SNetworkAdapter& adapter) {
  if (!adapter.physical) return false;
  if (adapter.type != kArphrdEther && adapter.type != kArphrdIeee80211) return false;
  const uint8_t first = adapter.address[0];
  return first == 0 || std::find(std::begin(kAcceptedFirstBytes), std::end(kAcceptedFirstBytes), first) !=
                           std::end(kAcceptedFirstBytes);
}

}  // namespace

CNetworkAdapterInfo::CNetworkAdapterInfo(std::string classFolder) : classFolder_(std::move(classFolder)) {}

bool CNetworkAdapterInfo::Find() {
  if (cached_) return true;
  address_.clear();
  const Platform::SNetworkAdapter* taken = nullptr;
  const std::vector<Platform::SNetworkAdapter> adapters = Platform::NetworkAdaptersIn(classFolder_);
  for (const Platform::SNetworkAdapter& adapter : adapters) {
    if (!Qualifies(adapter)) continue;
    // An adapter that is up ends the search even if one that is down was remembered before it:
    // eth0 down, then wlan0 up, gives wlan0.
    if (adapter.up) {
      taken = &adapter;
      break;
    }
    if (taken == nullptr) taken = &adapter;
  }
  if (taken == nullptr) {
    ZORV_TRACE("CNetworkAdapterInfo - no network adapter qualifies");
    return false;
  }
  // The bytes are copied because `taken` points into the local vector, which is gone once Find
  // returns.
  address_.assign(std::begin(taken->address), std::end(taken->address));
  cached_ = true;
  return true;
}

bool CNetworkAdapterInfo::GetMacAddressBytes(uint8_t* buffer, size_t length) {
  std::lock_guard lock(mutex_);
  // Zeroing comes before Find, so a failure leaves zeros, and so does the tail of a longer buffer:
  // with length 8, bytes 6 and 7 stay 0.
  std::memset(buffer, 0, length);
  if (!Find()) return false;
  std::memcpy(buffer, address_.data(), std::min(length, address_.size()));
  return true;
}

std::string CNetworkAdapterInfo::FormatMacAddress(char separator) {
  uint8_t bytes[6];
  // No lock is taken here: GetMacAddressBytes locks mutex_ itself, and a std::mutex must not be
  // locked twice by one thread.
  if (!GetMacAddressBytes(bytes, sizeof bytes)) return {};
  std::string text;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i > 0 && separator != '\0') text += separator;
    text += Platform::Format("%02X", bytes[i]);
  }
  return text;
}

void CNetworkAdapterInfo::ResetMacAddressCache() {
  std::lock_guard lock(mutex_);
  cached_ = false;
}

CNetworkAdapterInfo& GetNetworkAdapterInfo() {
  static CNetworkAdapterInfo info;
  return info;
}

void ResetMacAddressCache() { GetNetworkAdapterInfo().ResetMacAddressCache(); }

SProductVersionInfo ReadProductVersionInfo(const std::string& fileName) {
  SProductVersionInfo info;
  Ng::CFileVersion version(fileName);
  int major = 0, minor = 0, build = 0;
  // Negative parts are refused before the casts, since -1 would turn into 4294967295.
  if (version.GetProductVersion(major, minor, build) && major >= 0 && minor >= 0 && build >= 0) {
    info.valid = true;
    info.major = static_cast<uint32_t>(major);
    info.minor = static_cast<uint32_t>(minor);
    info.build = static_cast<uint32_t>(build);
  }
  // The text is asked for even when the numbers were refused, so `valid` speaks for the numbers
  // only.
  version.GetProductVersionText(info.text);
  return info;
}

const SProductVersionInfo& GetProductVersionInfo() {
  static const SProductVersionInfo info = ReadProductVersionInfo();
  return info;
}

}  // namespace Zorv::App
