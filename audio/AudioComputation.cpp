// Interface first; the processing follows.
#include "audio/AudioComputation.h"
#include "audio/SettingsStore.h"

namespace Zorv::Audio {

void CResamplingControl::Start(int, double, uint32_t) {}
void CResamplingControl::Stop() {}
// The position comes back as it went in, whatever the factor and the time: 4800 stays 4800. This
// agrees with CurrentFactor, whose 1.0 is the neutral ratio.
uint32_t CResamplingControl::Step(uint32_t position, double, uint64_t) { return position; }
double CResamplingControl::CurrentFactor() { return 1.0; }
void CResamplingControl::Restart() {}
// The reference is not written, so the caller's factor keeps its value even when it is far from
// 1.0.
void CResamplingControl::ClampFactor(double&) {}
// The same literal for every state number. It has static lifetime, so callers may keep the pointer
// and must not free it.
const char* CResamplingControl::GetStateName(int) { return "unknown state"; }
CSpeakerBufferResampler::CSpeakerBufferResampler() = default;
CSpeakerBufferResampler::~CSpeakerBufferResampler() = default;
bool CSpeakerBufferResampler::Init(double, int) { return false; }
void CSpeakerBufferResampler::Reset() {}
// Neither the output pointer nor the count is written; a caller that reads them afterwards has to
// set them beforehand.
void CSpeakerBufferResampler::Resample(double, const int16_t*, const int16_t**, int*) {}

CSettingsStore::CSettingsStore() : devices_("DeviceSpecific"), mics_("MicSpecific") {}
bool CSettingsStore::Read(const std::string&, std::string*) { return false; }
std::string CSettingsStore::Write(int, int) { return {}; }
// Returns false with both references untouched, so the caller's own values remain in force. Find
// and FindMicSpecific below behave the same way.
bool CSettingsStore::FindCorrection(const std::string&, double&, int&) { return false; }
void CSettingsStore::StoreCorrection(const std::string&, double, int) {}
bool CSettingsStore::Find(const std::string&, int&, bool&) { return false; }
void CSettingsStore::Store(const std::string&, int, bool) {}
bool CSettingsStore::FindMicSpecific(const std::string&, MicSpecificRecord&) { return false; }
void CSettingsStore::StoreMicSpecific(const std::string&, const MicSpecificRecord&) {}
// The result alone tells the failure: neither the contents nor the error string is filled in.
bool ReadSettingsFile(const std::string&, std::string&, std::string*) { return false; }
bool WriteSettingsFile(const std::string&, const std::string&, std::string*) { return false; }

CAudioComputation::CAudioComputation(IAudioComputationOwner* owner) : owner_(owner) {}
CAudioComputation::~CAudioComputation() = default;
bool CAudioComputation::Init(int, int, const std::string&, const std::string&, bool) { return false; }
void CAudioComputation::Stop() {}
// The samples are left in place unchanged, so the buffer holds the same audio after the call as
// before it.
void CAudioComputation::ProcessFrame(int16_t*, int, uint64_t, bool) {}
void CAudioComputation::Hold() {}
void CAudioComputation::Resume() {}
void CAudioComputation::ChangeDevice(const std::string&) {}
// The assignment runs from right to left and gives all four levels kNoLevel, so no caller reads an
// unset value.
void CAudioComputation::GetPeakLevels(float& a, float& b, float& c, float& d) { a = b = c = d = kNoLevel; }
bool CAudioComputation::StartSpeakerRecording(const std::string&) { return false; }
void CAudioComputation::StopSpeakerRecording() {}
bool CAudioComputation::StartCallRecording(const std::string&) { return false; }
void CAudioComputation::StopCallRecording() {}
void CAudioComputation::SetMicSpeakerRecording(bool, const std::string&) {}
void CAudioComputation::SetEcDtdRecording(bool, const std::string&) {}
void CAudioComputation::SetEcStatesRecording(bool, const std::string&) {}
void CAudioComputation::SetEcPerformRecording(bool, const std::string&) {}
void CAudioComputation::SetMicVadRecording(bool, const std::string&) {}
void CAudioComputation::SetSpeakerVadRecording(bool, const std::string&) {}
double CAudioComputation::GetCorrectedRate() { return rate_; }
// The count is the only output written. A caller that loops up to it reads nothing from the
// buffer, which keeps its old contents.
void CAudioComputation::RetrieveFilter(float*, int, int& count) { count = 0; }
uint32_t CAudioComputation::GetExpectedPosition(uint64_t) { return 0; }
// On false the ratio is not set, so the result has to be checked before it is used;
// GetSpeakerRateRatio follows the same rule.
bool CAudioComputation::GetMicRateRatio(double&) { return false; }
bool CAudioComputation::GetSpeakerRateRatio(double&) { return false; }
void CAudioComputation::OnPositionMoved(int32_t, bool) {}
void CAudioComputation::OnResetEchoTracking() {}
void CAudioComputation::SaveCorrection(double, uint32_t) {}
}  // namespace Zorv::Audio
