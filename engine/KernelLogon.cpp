// The five messages that open, keep and close the account's session at the
// connection server: key exchange, logon, registration, heartbeat and
// logoff. Each lives only while it is sent.
#include <algorithm>
#include <cstring>

#include "engine/Kernel.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "messaging/CodecNames.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace Zorv::Engine {

using M = CVoipSignalingMessageV2;

namespace {

// Every sender here copies this into a local `route` and hands that to Send, so the constant
// itself stays fixed whatever Send does with the variable.
constexpr int32_t kRouteToServer = 1;
constexpr uint32_t kKeyBlobCapacity = 100;
// The codec priorities the logon offers: the slow line's order, and every
// other's.
constexpr int16_t kCodecsSlowLine[4] = {Codecs::kSilk12khz, Codecs::kG723, Codecs::kSilk8khz, Codecs::kG711A};
// Both tables hold the same four codecs and differ only in order. FillLogonMediaInfo copies
// exactly four entries from either, so their lengths must stay equal.
constexpr int16_t kCodecsDefault[4] = {Codecs::kSilk8khz, Codecs::kSilk12khz, Codecs::kG723, Codecs::kG711A};

// Overwrites a secret in place before its holder is destroyed.
void Wipe(std::string& text) {
  // The volatile pointer makes each zero a write the compiler must keep; plain stores into a
  // string that is about to die could be removed as dead.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
}

// The user-status words the switch "status" may give.
M::EUserStatus StatusFromCommandLine(const CCommandLine& line) {
  std::string value;
  // A missing switch and an unknown word such as "dancing" end the same way, as online, so a
  // mistyped switch does not stop the logon.
  if (!line.GetSwitchValue("status", value)) return M::usOnline;
  std::string lower = value;
  // Folds ASCII letters only, independent of the locale: "BUSY" becomes "busy" and matches the
  // lower-case words below.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "away") return M::usAway;
  if (lower == "notavailable") return M::usNotAvailable;
  if (lower == "busy") return M::usBusy;
  if (lower == "appearoffline") return M::usAppearOffline;
  return M::usOnline;
}

// The sum of the bytes of a file; false when it cannot be read or is empty.
bool ComputeFileChecksum(const std::string& path, uint32_t& sum) {
  // Cleared first, so a caller that gets false also finds 0 in `sum`.
  sum = 0;
  std::string bytes;
  if (!Platform::ReadWholeFile(path, bytes) || bytes.empty()) return false;
  // The bytes must be read as unsigned: 01 02 ff gives 1 + 2 + 255 = 258, while a signed char
  // would count ff as -1. A large total wraps modulo 2^32.
  for (unsigned char c : bytes) sum += c;
  return true;
}

}  // namespace

// Shared by logon and registration, so both offer the same media abilities. The record is reset
// first, and nothing the caller stored in it survives.
void CKernel::FillLogonMediaInfo(IELogonMediaInfoV1& record) {
  record = IELogonMediaInfoV1{};
  record.tCodecs.ValidCodecs = 4;
  // Only speed 1 picks the slow line's order; every other value, 0 included, gets the default one.
  const int16_t* order = connectionSpeed_ == 1 ? kCodecsSlowLine : kCodecsDefault;
  std::copy(order, order + 4, record.tCodecs.Codecs.begin());
  record.tMediaEncapsulation.bZorvCustom1 = true;
  record.tMediaEncapsulation.bZorvCustom2 = true;
  record.tMediaEncapsulation.bZorvCustom3 = true;
  record.tMediaEncapsulation.bRtp = false;
}

// Starts the numbering of messages to the server afresh and sends the public key with the current
// tick count. Without a usable key it returns with only a trace line.
void CKernel::SendKeyExchange() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CKernel::SendKeyExchange");
  ZORV_TRACE_SCOPE();
  // Must precede Send, so that the key exchange itself leaves with number 0 and the next message
  // to the server with 1. The reset happens even if no key is found below.
  sequenceNumber_ = 0;
  uint8_t blob[kKeyBlobCapacity];
  uint32_t length = 0;
  // The length is checked before it is narrowed to a byte and before it sets the size of the
  // memcpy into the message.
  if (!services_.keyContainer->GetKeyBlob(blob, sizeof blob, length) || length > static_cast<uint32_t>(kMaxCryptoKeyLength)) {
    ZORV_TRACE("CKernel::SendKeyExchange - no public key blob");
    return;
  }
  M message;
  message.m_tHeader.messagetype = M::mtKeyExchange;
  message.SetPresent(M::ieCryptoKeyV1);
  message.m_tCryptoKeyV1.length = static_cast<uint8_t>(length);
  std::memcpy(message.m_tCryptoKeyV1.key.data(), blob, length);
  message.SetPresent(M::ieTickCountV1);
  message.m_tTickCountV1.tickcount = TickCount();
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

// An interval of -1 means "none": the heartbeat then goes out without the interval element.
void CKernel::SendHeartBeatMessage(int32_t intervalMs) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CKernel::SendHeartBeatMessage");
  ZORV_TRACE_SCOPE();
  M message;
  message.m_tHeader.messagetype = M::mtHeartbeat;
  if (intervalMs != -1) {
    message.SetPresent(M::ieHeartbeatIntervalV1);
    message.m_tHeartbeatIntervalV1.interval.unit = 3;  // seconds
    // Whole seconds only, rounded down: 20000 ms gives 20 and 1500 ms gives 1.
    message.m_tHeartbeatIntervalV1.interval.value = static_cast<uint32_t>(intervalMs) / 1000;
  }
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
}

// Gathers the password, product data, machine addresses and the user's own details into one
// registration. The details come from the own* members, which must be filled before the call.
void CKernel::SendRegisterMessage() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CKernel::SendRegisterMessage");
  ZORV_TRACE_SCOPE();
  M message;
  message.SetPresent(M::iePasswordV1);
  message.m_tPasswordV1.password = services_.credentials->GetPassword();
  message.SetPresent(M::ieProductInfoV1);
  message.m_tProductInfoV1 = {static_cast<uint16_t>(GetProductNumber()), static_cast<uint16_t>(GetBrandNumber())};
  message.SetPresent(M::ieQoxInfoV1);
  message.m_tQoxInfoV1 = {0, static_cast<uint16_t>(GetLabelNumber())};
  PutMachineAddresses(message);
  IEUserInfoV2 info;
  info.username = UserName();
  info.emailaddress = ownEmail_;
  info.city = ownCity_;
  info.birthdate = ownBirthDate_;
  info.gender = static_cast<M::EGender>(ownGender_);
  info.country = static_cast<uint32_t>(ownCountry_);
  // Counts the phone entries used, so they are packed without gaps: with only a mobile number,
  // that number takes slot 0. The type is written before `slot++` so that it lands beside its
  // number.
  size_t slot = 0;
  if (!ownHomePhone_.empty()) {
    info.phonenrtype[slot] = M::pntHome;
    info.phonenr[slot++] = ownHomePhone_;
  }
  if (!ownMobilePhone_.empty()) {
    info.phonenrtype[slot] = M::pntMobile;
    info.phonenr[slot++] = ownMobilePhone_;
  }
  message.SetPresent(M::ieUserInfoV2);
  message.m_tUserInfoV2 = info;
  // The six name parts go out present, empty or not.
  for (M::EIE element : {M::ieFirstNameV1, M::ieMiddleNameV1, M::ieLastNameV1, M::ieCompanyV1, M::ieZipcodeV1,
                         M::ieAreacodeV1}) {
    message.SetPresent(element);
  }
  message.m_tFirstNameV1.Value = ownFirstName_;
  message.m_tMiddleNameV1.Value = ownMiddleName_;
  message.m_tLastNameV1.Value = ownLastName_;
  message.m_tCompanyV1.Value = ownCompany_;
  message.m_tZipcodeV1.Value = ownZipCode_;
  message.m_tAreacodeV1.Value = ownAreaCode_;
  message.SetPresent(M::ieLogonMediaInfoV1);
  FillLogonMediaInfo(message.m_tLogonMediaInfoV1);
  std::string error;
  uint32_t code = 0;
  // A version that cannot be read is reported by mail, but does not end the method: the message is
  // still handed to Send.
  if (!PutProcessVersion(message, &error, &code)) {
    services_.host->SendMailText(
        "Unable to retrieve product version (register)",
        Platform::Format("Product info could not be retrieved from the resource.\r\n[%s [%u]", error.c_str(), code));
  }
  message.m_tHeader.messagetype = M::mtRegister;
  message.m_tHeader.sessionid = sessionId_;
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
  // Has to follow Send, which needs the real password to encode; wiped earlier, the message would
  // carry zero bytes.
  Wipe(message.m_tPasswordV1.password);
}

void CKernel::SendLogonMessage(bool silent) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CKernel::SendLogonMessage");
  ZORV_TRACE_SCOPE();
  const CCommandLine& line = services_.host->CommandLine();
  const M::EUserStatus status = StatusFromCommandLine(line);
  // The switch can only turn silence on; without it the caller's argument stands.
  if (line.HasSwitch("logonsilent")) silent = true;
  M message;
  message.SetPresent(M::iePasswordV1);
  message.m_tPasswordV1.password = services_.credentials->GetPassword();
  message.SetPresent(M::ieUserstatusV2);
  message.m_tUserstatusV2 = {status, silent};
  message.SetPresent(M::ieProductInfoV1);
  message.m_tProductInfoV1 = {static_cast<uint16_t>(GetProductNumber()), static_cast<uint16_t>(GetBrandNumber())};
  message.SetPresent(M::ieQoxInfoV1);
  message.m_tQoxInfoV1 = {0, static_cast<uint16_t>(GetLabelNumber())};
  message.SetPresent(M::ieLogonMediaInfoV1);
  FillLogonMediaInfo(message.m_tLogonMediaInfoV1);
  PutMachineAddresses(message);
  message.SetPresent(M::ieChecksumV1);
  message.m_tChecksumV1.Checksum = services_.host->GetExecutableChecksum();
  std::string error;
  uint32_t code = 0;
  if (!PutProcessVersion(message, &error, &code)) {
    services_.host->SendMailText(
        "Unable to retrieve product version (logon)",
        Platform::Format("Product info could not be retrieved from the resource.\r\n[%s [%u]", error.c_str(), code));
  }
  const std::string picture = services_.settings->GetMyDisplayPicture();
  std::string folder;
  uint32_t sum = 0;
  // The order matters: GetUserSubFolder fills `folder`, which the checksum call then uses in its
  // path. A picture "me" is looked up as "me.png" in that folder. If any step fails, the logon
  // simply goes out without the picture element.
  if (!picture.empty() && services_.host->GetUserSubFolder(UserName(), "My Display Pictures", folder) &&
      ComputeFileChecksum(folder + "/" + picture + ".png", sum)) {
    message.SetPresent(M::ieDisplayPictureChecksumV1);
    message.m_tDisplayPictureChecksumV1.Checksum = sum;
  }
  message.m_tHeader.messagetype = M::mtLogon;
  message.m_tHeader.sessionid = sessionId_;
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
  Wipe(message.m_tPasswordV1.password);
}

// Sends the reason given, or code 0 with a stock text when `reason` is null, then starts the
// time-out timer whatever Send returned.
void CKernel::SendLogoffMessage(const SLogoffReason* reason) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CKernel::SendLogoffMessage");
  ZORV_TRACE_SCOPE();
  M message;
  message.m_tHeader.messagetype = M::mtLogoff;
  message.SetPresent(M::ieReasonV1);
  if (reason != nullptr) {
    message.m_tReasonV1 = {reason->code, reason->text};
  } else {
    message.m_tReasonV1 = {0, "Unknown reason for logoff"};
  }
  int32_t route = kRouteToServer;
  Send(message, route, nullptr, -1);
  // The answer may never come: the wait ends as a server time-out.
  StartTimer(kTimerLogoffTimeout);
}

}  // namespace Zorv::Engine
