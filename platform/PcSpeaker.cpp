/*
 * Sounds tones by writing input events to the kernel's speaker node. Open takes a given path or
 * asks FindDevice to search sysfs, and each Tone sends its events through WriteEvent, which sets
 * the last error when a write fails. Open and the destructor both go through Close, so a device
 * being left is silenced first.
 */
#include "platform/PcSpeaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {

constexpr const char* kSpeakerName = "PC Speaker";

bool WriteEvent(int fd, uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  for (;;) {
    const ssize_t n = ::write(fd, &event, sizeof event);
    if (n == static_cast<ssize_t>(sizeof event)) return true;
    if (n < 0 && errno == EINTR) continue;
    // A short write sets no errno, so it is told as a general failure.
    SetLastError(n < 0 ? Win32ErrorFromErrno(errno) : kErrorGenFailure);
    return false;
  }
}

}  // namespace

CPcSpeaker::~CPcSpeaker() { Close(); }

std::string CPcSpeaker::FindDevice() {
  std::error_code error;
  // With `error` passed, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
    const std::string node = entry.path().filename();
    if (node.rfind("event", 0) != 0) continue;
    std::ifstream nameFile(entry.path() / "device" / "name");
    std::string name;
    if (std::getline(nameFile, name) && name == kSpeakerName) return "/dev/input/" + node;
  }
  return {};
}

bool CPcSpeaker::Open(const std::string& devicePath) {
  Close();
  const std::string path = devicePath.empty() ? FindDevice() : devicePath;
  if (path.empty()) {
    SetLastError(kErrorDevNotExist);
    return false;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  path_ = path;
  return true;
}

bool CPcSpeaker::Tone(uint32_t hz) {
  if (fd_ < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return WriteEvent(fd_, EV_SND, SND_TONE, static_cast<int32_t>(hz)) && WriteEvent(fd_, EV_SYN, SYN_REPORT, 0);
}

void CPcSpeaker::Close() {
  if (fd_ < 0) return;
  // Must precede the close: Tone needs the descriptor still valid.
  Tone(0);
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace Zorv::Platform
