// Volume and mute of the program's own streams, applied in software inside
// our audio path.
//
// Streams of the core-audio style devices (WmAudioDevice.h) join an audio
// session, named by a GUID: every stream of one session on one device shares
// the session's volume and mute, and the session tells its registered event
// sinks when someone changes them (or when its streams must be re-opened).
// The program passes one fixed session id (kProgramAudioSession), so the
// whole program is one session per device. A change made with the session's
// own id as context is the program's own; a change with another context
// (the desktop's mixer, a test standing in for it) is someone else's.
//
// The buffer-queue devices (WaveDevices.h) have, per playback device, the
// lines of a small mixer in its place: master and wave volume and mute,
// and per capture device a microphone level and mute, again applied to our
// own streams only. The desktop's sound server owns the
// hardware mixer; nothing here changes another program's sound.
//
// Process-wide, safe from any thread. Event sinks are called outside the
// registry's lock, on the thread that made the change.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/devices/SoundSystem.h"

namespace Zorv::Audio {

struct SGuid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const SGuid&) const = default;
  auto operator<=>(const SGuid&) const = default;
};

// The program's audio session: one fixed value that every user passes.
inline constexpr SGuid kProgramAudioSession{{0x5a, 0x6f, 0x72, 0x76, 0x50, 0x6c, 0x6f, 0x76, 0x69, 0x6b, 0x41,
                                             0x75, 0x64, 0x69, 0x6f, 0x01}};

// Why a session's streams stopped, numbered as the system's reasons.
enum class EDisconnectReason : uint32_t {
  DeviceRemoval = 0,
  ServerShutdown = 1,
  FormatChanged = 2,
  SessionLogoff = 3,
  SessionDisconnected = 4,
  ExclusiveModeOverride = 5,
};

// What a session tells the objects that registered with it. Reference
// counted: the registry holds a reference while the sink is registered.
class IAudioSessionEvents {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // `context` is the id the changer passed, null when it passed none.
  virtual void OnSimpleVolumeChanged(float volume, bool muted, const SGuid* context) = 0;
  virtual void OnSessionDisconnected(EDisconnectReason reason) = 0;

 protected:
  virtual ~IAudioSessionEvents() = default;
};

// One session on one device.
struct SSessionKey {
  SGuid session;
  EDataFlow flow = EDataFlow::Render;
  std::string device;  // the device's name
  auto operator<=>(const SSessionKey&) const = default;
};

class CAudioSessions {
 public:
  static float Volume(const SSessionKey& key);  // 1.0 for a session never set
  static bool IsMuted(const SSessionKey& key);
  // The gain the session's streams apply: 0 when muted, else the volume.
  static float Gain(const SSessionKey& key);
  // Changes and tells every registered sink, with `context`.
  static void SetVolume(const SSessionKey& key, float volume, const SGuid* context);
  static void SetMute(const SSessionKey& key, bool muted, const SGuid* context);

  static void Register(const SSessionKey& key, IAudioSessionEvents* sink);
  static void Unregister(const SSessionKey& key, IAudioSessionEvents* sink);
  // Tells the session's sinks that its streams stopped.
  static void Disconnect(const SSessionKey& key, EDisconnectReason reason);

  // The buffer-queue devices' mixer lines of a playback device, in the
  // mixer's units 0..65535.
  enum class ELine { Master, Wave };
  static uint32_t LineVolume(const std::string& device, ELine line);  // 65535 when never set
  static bool IsLineMuted(const std::string& device, ELine line);
  static void SetLineVolume(const std::string& device, ELine line, uint32_t volume);
  static void SetLineMute(const std::string& device, ELine line, bool muted);
  // master x wave, 0 when either is muted.
  static float LineGain(const std::string& device);
  // A capture device's microphone level 0..65535 (65535, the device's own
  // level, when never set) and mute; the gain its buffer-queue streams apply.
  static uint32_t MicrophoneLevel(const std::string& device);
  static bool IsMicrophoneMuted(const std::string& device);
  static void SetMicrophoneLevel(const std::string& device, uint32_t level);
  static void SetMicrophoneMute(const std::string& device, bool muted);
  static float MicrophoneGain(const std::string& device);

  // Forgets every session and line (tests).
  static void ResetForTest();
};

}  // namespace Zorv::Audio
