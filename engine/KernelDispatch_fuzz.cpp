// Whatever the server or a peer sends reaches the dispatch of a logged-on
// engine over fake lower layers: bytes as a signalling message, as an
// envelope, or decoded and stamped with the current session so that every
// handler behind the filters runs. No crash, no leak, and no post to a
// window the engine did not name itself: the main window, or the window of
// the one user-information request it issued.
#include <set>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using namespace Zorv::Engine;
using namespace Zorv::Engine::Test;
using M = CVoipSignalingMessageV2;

constexpr WindowId kAskingWindow = 40;
constexpr uint32_t kSession = 77;

struct SFuzzBench {
  SFuzzBench() {
    // Every small id is a live window, so a post to one would be seen.
    for (WindowId window = 2; window < 128; ++window) bench.bus.AddWindow(window);
    if (!bench.Init()) std::abort();
    bench.kernel.SetStateForTest(LOGGED_ON);
    bench.kernel.SetSessionId(kSession);
    guid = bench.kernel.SendGetUserInfoMessage("bert", kAskingWindow, 900);
    if (guid.empty()) std::abort();
    bench.p2p.references = {{5, &call}, {9, &click}};
  }
  SKernelBench bench;
  CallLog log;
  CFakeCall call{&log, 5, kCallP2POut};
  CFakeClick2Call click{&log, 9};
  std::string guid;
};

SFuzzBench& Bench() {
  static SFuzzBench* made = new SFuzzBench;
  return *made;
}

}  // namespace

ZORV_FUZZ_TARGET(KernelDispatch) {
  if (size < 2) return 0;
  SFuzzBench& fuzz = Bench();
  CKernel& kernel = fuzz.bench.kernel;
  kernel.SetStateForTest(LOGGED_ON);
  kernel.SetSessionId(kSession);
  fuzz.bench.p2p.references = {{5, &fuzz.call}, {9, &fuzz.click}};
  const uint8_t mode = data[0] % 3;
  const bool p2p = (data[0] & 0x80) != 0;
  const int slot = (data[0] & 0x40) != 0 ? 5 : -1;
  ++data;
  --size;
  switch (mode) {
    case 0:
      kernel.ClassP2PCallBack(0, slot, data, static_cast<uint32_t>(size), p2p, 0, false);
      break;
    case 1:
      kernel.ClassP2PCallBack(0, slot, data, static_cast<uint32_t>(size), p2p, 0, true);
      break;
    default: {
      M message;
      if (!message.Decode(M::kCheckConnectionServerSession, data, static_cast<uint32_t>(size), false)) break;
      message.m_tHeader.sessionid = kSession;
      message.m_tHeader.username = "anna";
      kernel.HandleSignalingMessage(slot, message);
      break;
    }
  }
  for (const auto& post : fuzz.bench.bus.Take()) {
    ZORV_FUZZ_CHECK(post.window == SKernelBench::kMainWindow || post.window == kAskingWindow);
  }
  fuzz.bench.p2p.messages.clear();
  fuzz.log.clear();
  return 0;
}
