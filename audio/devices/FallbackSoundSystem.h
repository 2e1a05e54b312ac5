// The program's sound system: the machine's (ALSA), and where that has no
// device or cannot open one, the silent device (SilentSoundSystem.h), so
// that a call on a machine without sound still connects.
//
// The device lists are the machine's, or the silent device alone when the
// machine lists none. A stream the machine cannot open is opened on the
// silent device instead, in the format asked for, and the owner's report
// hears why; it hears again only after a device has opened since. Each
// direction (speaker, microphone) is reported apart.
//
// Safe from any thread; the report runs on the thread that opened the
// stream and must not wait for the one that shows it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "audio/devices/SilentSoundSystem.h"
#include "audio/devices/SoundSystem.h"

namespace Zorv::Audio {

class CFallbackSoundSystem final : public ISoundSystem {
 public:
  // `device`: the device that failed (empty for the default one or when the
  // machine lists none); `reason`: why, for people.
  using Report = std::function<void(EDataFlow flow, const std::string& device, const std::string& reason)>;

  CFallbackSoundSystem(ISoundSystem& machine, Report report);

  // True while the direction's last stream went to the silent device.
  bool IsSilent(EDataFlow flow) const { return silent_[Index(flow)].load(); }

  std::vector<SSoundDevice> Devices(EDataFlow flow) override;
  std::string DefaultDevice(EDataFlow flow) override;
  int Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream,
           std::string& error) override;
  std::string ErrorText(int error) override;

 private:
  static int Index(EDataFlow flow) { return flow == EDataFlow::Capture ? 1 : 0; }
  int OpenSilent(EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream, std::string& error,
                 const std::string& device, const std::string& reason);

  ISoundSystem& machine_;
  CSilentSoundSystem silentSystem_;
  Report report_;
  std::atomic<bool> silent_[2] = {false, false};
};

}  // namespace Zorv::Audio
