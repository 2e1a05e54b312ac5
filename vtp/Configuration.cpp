/*
 * Keeps the VTP layer's settings as enciphered text in the bound storage and reads them back. A
 * setter turns its data into text, seals it under its value name and saves it; a getter loads,
 * opens and parses, and treats a failure at any stage as an absent value. Key and machine identity
 * both derive from one machine secret, on first use in Cipher(), and are shared under
 * identityMutex_. Options and server lists also pass through Remember(), whose indexes bound the
 * stored names. The enforced proxy stays in memory only. Without a storage from Init, loads find
 * nothing and setters save nothing.
 */
#include "vtp/Configuration.h"

#include <algorithm>
#include <charconv>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "platform/ValueCipher.h"
#include "vtp/Descramble.h"
#include "vtp/VtpStorage.h"

namespace Vtp::win32 {

namespace {

// Application-specific derivations of the machine's secret: the identity
// the service sees and the key of the stored values never meet.
constexpr const char* kIdentityPurpose = "Plovik.Vtp.MachineIdentity";
// Goes into both the key's hash and the cipher itself. With another text here, values already
// stored would no longer open.
constexpr const char* kStoragePurpose = "Plovik.Vtp.StoredValues";
constexpr size_t kIdentityLength = 32;

// The lines of a list text; the line feed ending the last line starts no
// further line. Empty lines are lines.
std::vector<std::string> Lines(const std::string& text) {
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a"; an empty text gives no lines at all.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "%d": blanks, a sign and digits; what follows is ignored.
bool ReadInt(const std::string& line, int32_t& value) {
  // from_chars takes a minus sign but neither leading blanks nor a plus, so both are skipped by
  // hand: " +7x" reads as 7. A number beyond int32_t fails instead of wrapping.
  size_t i = line.find_first_not_of(" \t\r");
  if (i == std::string::npos) return false;
  if (line[i] == '+') ++i;
  const auto [end, error] = std::from_chars(line.data() + i, line.data() + line.size(), value);
  return error == std::errc() && end != line.data() + i;
}

// The entries' lines after a valid count line, or nothing.
std::optional<std::vector<std::string>> EntryLines(const std::string& text, int32_t& count) {
  std::vector<std::string> lines = Lines(text);
  // The count comes from stored text, so its range is checked before it is used in arithmetic or
  // as a loop bound.
  if (lines.empty() || !ReadInt(lines[0], count) || count < 0 || count > CConfiguration::kMaxListEntries) {
    return std::nullopt;
  }
  if (lines.size() < 1 + 2 * static_cast<size_t>(count)) return std::nullopt;
  return lines;
}

}  // namespace

CConfiguration& CConfiguration::GetInstance() {
  static CConfiguration configuration;
  return configuration;
}

// Constructor and destructor are defined here because the header only forward-declares
// CValueCipher, and the unique_ptr member needs the complete type to delete it.
CConfiguration::CConfiguration() = default;
CConfiguration::~CConfiguration() = default;

// The storage is borrowed, not owned, and must outlive its use here. The lock covers only the
// pending flag; storage_ is read elsewhere without one, so Init has to finish before other threads
// call in.
bool CConfiguration::Init(IVtpStorage* storage) {
  storage_ = storage;
  std::lock_guard lock(enforcedMutex_);
  enforcedPending_ = false;
  return true;
}

// Derives identity and cipher together, once; a set identity_ is the mark that both exist. The
// returned pointer still belongs to cipher_.
const Zorv::Platform::CValueCipher* CConfiguration::Cipher() {
  std::lock_guard lock(identityMutex_);
  if (!identity_) {
    const std::string secret = Zorv::Platform::MachineSecret();
    // Nothing is cached on this path, so the next call asks for the secret again.
    if (secret.empty()) return nullptr;
    identity_ = Zorv::Platform::AppSpecificHash(kIdentityPurpose, secret).substr(0, kIdentityLength);
    cipher_ = std::make_unique<Zorv::Platform::CValueCipher>(
        kStoragePurpose, Zorv::Platform::AppSpecificHash(kStoragePurpose, secret));
  }
  return cipher_.get();
}

std::string CConfiguration::IOs_Configuration_GetMachineId() {
  // Called for its side effect of filling identity_. It locks identityMutex_ itself, and a
  // std::mutex cannot be locked twice by one thread, so it must come before the lock below.
  Cipher();
  std::lock_guard lock(identityMutex_);
  return identity_.value_or("");
}

void CConfiguration::ForgetIdentityForTest() {
  std::lock_guard lock(identityMutex_);
  // Both go together: Cipher() tests only identity_, so dropping the cipher alone would leave it
  // returning null from then on.
  identity_.reset();
  cipher_.reset();
}

std::optional<std::string> CConfiguration::Encipher(const std::string& text, const std::string& name) {
  const Zorv::Platform::CValueCipher* cipher = Cipher();
  std::string sealed;
  if (cipher == nullptr || !cipher->Seal(text, sealed, name)) return std::nullopt;
  return sealed;
}

std::optional<std::string> CConfiguration::Decipher(const std::string& stored, const std::string& name) {
  const Zorv::Platform::CValueCipher* cipher = Cipher();
  if (cipher == nullptr) return std::nullopt;
  return cipher->Open(stored, name);
}

std::optional<std::string> CConfiguration::LoadDeciphered(const std::string& name) {
  std::string stored;
  // An empty stored value counts as absent; IOs_Configuration_SetTimedStartPosition relies on this
  // to erase a position.
  if (storage_ == nullptr || !storage_->IVtpStorage_Load(name, stored) || stored.empty()) return std::nullopt;
  return Decipher(stored, name);
}

// Loads the index, changes it and writes it back as one step under indexMutex_, so that two
// concurrent writers cannot lose each other's entry.
void CConfiguration::Remember(const char* indexName, const std::string& valueName, size_t limit) {
  using AddressRetriever::BytesToHex;
  using AddressRetriever::HexToBytes;
  if (storage_ == nullptr) return;
  std::lock_guard lock(indexMutex_);
  // One line per value name, in hex: a name may hold any character.
  std::vector<std::string> names;
  // An index that is missing or does not open starts as an empty list; a line that is not hex is
  // dropped.
  if (const std::optional<std::string> text = LoadDeciphered(indexName)) {
    for (const std::string& line : Lines(*text)) {
      std::vector<uint8_t> bytes;
      if (HexToBytes(line, bytes)) names.emplace_back(bytes.begin(), bytes.end());
    }
  }
  // Taking the name out before appending it keeps it unique and makes it the latest: a, b, c with
  // a written again becomes b, c, a.
  names.erase(std::remove(names.begin(), names.end(), valueName), names.end());
  names.push_back(valueName);
  while (names.size() > limit) {
    ZORV_TRACE("CConfiguration::Remember - %s forgotten, %zu names kept", names.front().c_str(), limit);
    storage_->IVtpStorage_Remove(names.front());
    names.erase(names.begin());
  }
  std::string text;
  for (const std::string& name : names) text += BytesToHex(std::vector<uint8_t>(name.begin(), name.end())) + "\n";
  if (const std::optional<std::string> sealed = Encipher(text, indexName)) {
    storage_->IVtpStorage_Save(indexName, *sealed);
  }
}

uint64_t CConfiguration::IOs_Configuration_GetMilliseconds() {
  std::lock_guard lock(clockMutex_);
  return clock_.Now();
}

void CConfiguration::IOs_Configuration_GetProxyList(std::vector<SProxyAddress>& list) {
  list.clear();
  const std::optional<std::string> text = LoadDeciphered(kProxyListName);
  if (!text || !ProxyListFromString(*text, list)) list.clear();
}

bool CConfiguration::IOs_Configuration_GetTimedStartPosition(uint32_t& time, int32_t& position) {
  const std::optional<std::string> text = LoadDeciphered(kTimedStartName);
  if (!text) return false;
  unsigned int readTime = 0;
  int readPosition = 0;
  // Both fields must convert before either output is touched. "4000000000:-3" gives time
  // 4000000000 and position -3.
  if (std::sscanf(text->c_str(), "%u:%d", &readTime, &readPosition) != 2) return false;
  time = readTime;
  position = readPosition;
  return true;
}

bool CConfiguration::IOs_Configuration_GetOption(const std::string& name, std::string& value) {
  const Zorv::Platform::CValueCipher* cipher = Cipher();
  if (cipher == nullptr) return false;
  // The tag stands in for the option's name in the storage. Reader and writer must build the value
  // name alike, since it is also what the value is sealed to.
  const std::optional<std::string> text = LoadDeciphered(kOptionPrefix + cipher->NameTag(name));
  if (!text) return false;
  value = *text;
  return true;
}

bool CConfiguration::IOs_Configuration_GetWellKnownServerAddressList(const std::string& serviceName,
                                                                     std::vector<SServerAddress>& list) {
  list.clear();
  const std::optional<std::string> text = LoadDeciphered(kWellKnownServersPrefix + serviceName);
  if (!text) return false;
  ZORV_TRACE("* csUnencrypted :%s", text->c_str());
  if (!FromString(*text, list)) list.clear();
  // A stored list with no entries gives false, just like an absent one.
  return !list.empty();
}

bool CConfiguration::IOs_Configuration_GetEnforcedProxyAddress(std::string& address, std::string& serviceName) {
  std::lock_guard lock(enforcedMutex_);
  if (!enforcedPending_) return false;
  // The address is handed out once; a second call gives false until it is set again.
  enforcedPending_ = false;
  address = enforcedAddress_;
  serviceName = enforcedServiceName_;
  return true;
}

void CConfiguration::IOs_Configuration_SetProxyList(const std::vector<SProxyAddress>& list) {
  // Without a key nothing is saved and the earlier list stays, unlike the timed start position
  // below.
  const std::optional<std::string> sealed = Encipher(ProxyListToString(list), kProxyListName);
  if (sealed && storage_ != nullptr) storage_->IVtpStorage_Save(kProxyListName, *sealed);
}

void CConfiguration::IOs_Configuration_SetTimedStartPosition(uint32_t time, int32_t position) {
  // Without a key the old position must not survive: an empty value reads
  // as absent.
  const std::optional<std::string> sealed =
      Encipher(Zorv::Platform::Format("%u:%d", time, position), kTimedStartName);
  if (storage_ != nullptr) storage_->IVtpStorage_Save(kTimedStartName, sealed.value_or(""));
}

void CConfiguration::IOs_Configuration_SetOption(const std::string& name, const std::string& value) {
  const Zorv::Platform::CValueCipher* cipher = Cipher();
  if (cipher == nullptr || storage_ == nullptr) return;
  const std::string valueName = kOptionPrefix + cipher->NameTag(name);
  const std::optional<std::string> sealed = Encipher(value, valueName);
  if (!sealed) return;
  storage_->IVtpStorage_Save(valueName, *sealed);
  Remember(kOptionIndexName, valueName, kMaxStoredOptions);
}

void CConfiguration::IOs_Configuration_SetWellKnownServerAddressList(const std::string& serviceName,
                                                                     const std::vector<SServerAddress>& list) {
  const std::string text = ServerListToString(list);
  ZORV_TRACE("* csUnencrypted :%s", text.c_str());
  const std::string valueName = kWellKnownServersPrefix + serviceName;
  const std::optional<std::string> sealed = Encipher(text, valueName);
  if (!sealed || storage_ == nullptr) return;
  storage_->IVtpStorage_Save(valueName, *sealed);
  Remember(kWellKnownServersIndexName, valueName, kMaxStoredServerLists);
}

void CConfiguration::IOs_Configuration_SetEnforcedProxyAddress(const std::string& address,
                                                               const std::string& serviceName) {
  std::lock_guard lock(enforcedMutex_);
  enforcedAddress_ = address;
  enforcedServiceName_ = serviceName;
  // Setting again before anyone has asked replaces the waiting address; there is no queue.
  enforcedPending_ = true;
}

std::string CConfiguration::ProxyListToString(const std::vector<SProxyAddress>& list) {
  std::string text = Zorv::Platform::Format("%d\n", static_cast<int>(list.size()));
  for (const SProxyAddress& entry : list) text += entry.address + "\n" + entry.serviceName + "\n";
  return text;
}

bool CConfiguration::ProxyListFromString(const std::string& text, std::vector<SProxyAddress>& list) {
  int32_t count = 0;
  const std::optional<std::vector<std::string>> lines = EntryLines(text, count);
  if (!lines) return false;
  std::vector<SProxyAddress> result;
  for (int32_t i = 0; i < count; ++i) result.push_back({(*lines)[1 + 2 * i], (*lines)[2 + 2 * i]});
  list = std::move(result);
  return true;
}

std::string CConfiguration::ServerListToString(const std::vector<SServerAddress>& list) {
  std::string text = Zorv::Platform::Format("%d\n", static_cast<int>(list.size()));
  for (const SServerAddress& entry : list) text += entry.address + "\n" + std::to_string(entry.port) + "\n";
  return text;
}

bool CConfiguration::FromString(const std::string& text, std::vector<SServerAddress>& list) {
  int32_t count = 0;
  const std::optional<std::vector<std::string>> lines = EntryLines(text, count);
  if (!lines) return false;
  std::vector<SServerAddress> result;
  for (int32_t i = 0; i < count; ++i) {
    SServerAddress entry{(*lines)[1 + 2 * i], 0};
    // One unreadable port rejects the whole text, and the caller's list is left as it was. The
    // port's range is not checked, so -1 passes.
    if (!ReadInt((*lines)[2 + 2 * i], entry.port)) return false;
    ZORV_TRACE("* Address = %s", entry.address.c_str());
    ZORV_TRACE("* Port    = %d", entry.port);
    result.push_back(std::move(entry));
  }
  ZORV_TRACE("* uiListSize = %u", static_cast<unsigned>(result.size()));
  list = std::move(result);
  return true;
}

}  // namespace Vtp::win32
