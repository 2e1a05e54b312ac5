// The output storage: the one place every output line of the framework goes
// through. Per kind of output (Status, FunStatus, Log, Trace) it decides
// whether a line is written to a local file (by the disk writer,
// LocalDiskStorage.h) and whether it is sent to a management server (by the
// remote sink, when one is plugged in), and it lends the line buffers in
// which the log and trace outputs format their lines.
//
// Its settings come from the configuration store, key "Storage\<kind>\local"
// (values "enable", "directory", "maxfilesize") and "Storage\<kind>\remote"
// ("enable", "connectionname"), read at Start and followed through pushed
// changes. With no storage keys only the local log output is on, writing to
// the folder of the environment variable "zorvlogpath", else the user's
// state folder of this program (DefaultOutputFolder: an installed program
// cannot write beside its executable); the trace folder defaults likewise
// to "zorvtracepath". Until Start no line reaches a file.
//
// Lines come from any thread. The buffer pool is guarded by the storage's
// own lock; the settings are atomic (texts through CSharedText) and change
// under pushed changes; status values are guarded by the framework lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/tables/MemDbsMemMgr.h"
#include "framework/trace/SharedText.h"
#include "framework/trace/StorageInterface.h"
#include "platform/Mutex.h"

namespace Zorv::Ng::Storage {

class CLocalDiskStorage;

// The sink that sends lines to a management server. None is plugged in
// until the management-server connection exists; a kind whose remote output
// is enabled then sends nothing.
class IRemoteStorage {
 public:
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void AddConnection(const std::string& connectionName) = 0;
  // Copies what it keeps (CStorage::CopyBuffer); the buffer stays the caller's.
  virtual void Write(const std::string& connectionName, IStorageInterface::EStorageType kind,
                     IStorageInterface::EStorageDataType dataType, const std::string& prefix,
                     const CLineBuffer& buffer, uint32_t length, const std::string& endOfLine) = 0;

 protected:
  ~IRemoteStorage() = default;
};

// The status message the storage prepares for the management service.
struct SStatusMessage {
  static constexpr uint32_t kTypeStatus = 5;
  struct SNumber {
    std::string keyPath;
    std::string valueName;
    int32_t value = 0;
  };
  struct SText {
    std::string keyPath;
    std::string valueName;
    std::string value;
  };
  uint32_t messageType = 0;
  bool identificationPresent = false;
  std::string applicationName;
  std::string versionText;
  std::vector<SNumber> numbers;
  std::vector<SText> texts;
};

class CStorage final : public IStorageInterface {
 public:
  static CStorage& GetInstance();

  static constexpr uint32_t kLogMaxFileSize = 52428800;
  static constexpr uint32_t kOtherMaxFileSize = 262144000;
  static constexpr const char* kLogPathVariable = "zorvlogpath";
  static constexpr const char* kTracePathVariable = "zorvtracepath";

  // Where the log and the trace go when neither the configuration nor the
  // environment names a folder: the user's state folder ($XDG_STATE_HOME,
  // else ~/.local/state), then the company and the product of the
  // program's version block (the application name when it names neither).
  // The disk writer creates it, readable by the user only.
  static std::string DefaultOutputFolder();

  CStorage();
  ~CStorage();
  CStorage(const CStorage&) = delete;
  CStorage& operator=(const CStorage&) = delete;

  CLineBuffer* AllocateBuffer(uint32_t capacity) override;
  void FreeBuffer(CLineBuffer* buffer) override;
  void FreeBuffers(CLineBuffer* const* buffers, size_t count) override;
  void TrimBuffers() override;
  // Under the framework lock.
  void SetStatusValue(const std::string& keyPath, const std::string& valueName, int32_t value) override;
  void SetStatusValue(const std::string& keyPath, const std::string& valueName, const std::string& value) override;
  void Write(EStorageType kind, const std::string& fileName, EStorageDataType dataType, const std::string& prefix,
             CLineBuffer* buffer, uint32_t length, const std::string& endOfLine) override;
  void SetDirectory(EStorageType kind, const std::string& directory) override;
  std::string GetDirectory(EStorageType kind) override;
  void SetLocalEnabled(EStorageType kind, bool enabled) override;
  bool IsLocalEnabled(EStorageType kind) override;
  uint32_t GetQueueLength(EStorageType kind, const std::string& fileName) override;
  std::optional<Platform::SSystemTime> GetFlowControlTime(EStorageType kind, const std::string& fileName) override;

  // A new buffer of the same capacity holding a copy of all its bytes.
  CLineBuffer* CopyBuffer(const CLineBuffer& buffer);

  // Reads the settings, follows their changes and sets the log and trace
  // switches. Called by the framework start.
  void Start();
  // Ends the subscriptions and stops the remote sink.
  void Exit();
  bool IsStarted() const { return started_.load(); }

  // Puts status values into the pending message: with an empty value name
  // every value whose key path begins with `keyPath`, else the one pair.
  // Under the framework lock.
  void RefreshStatus(const std::string& keyPath, const std::string& valueName);
  // A copy of the pending status message (under the framework lock).
  SStatusMessage GetPendingStatusMessage() const;

  void SetRemoteStorage(IRemoteStorage* remote) { remoteSink_.store(remote); }
  // The disk writer lines go to; null: the process-wide one. For tests.
  void SetLocalDiskStorage(CLocalDiskStorage* writer) { writer_ = writer; }
  uint32_t GetMaxFileSize(EStorageType kind) const;
  bool IsRemoteEnabled(EStorageType kind) const;

 private:
  class CLocalSettings;
  class CRemoteSettings;
  class CPrivate;

  struct SLocal {
    std::atomic<int32_t> enable{0};
    CSharedText directory;
    std::atomic<uint32_t> maxFileSize{0};
  };
  struct SRemote {
    std::atomic<int32_t> enable{0};
    CSharedText connectionName;
  };

  CLocalDiskStorage& Writer();
  static bool IsKind(uint32_t kind) { return kind < kKindCount; }
  void ApplyLocal(uint32_t kind, const CLocalSettings& settings);
  void ApplyRemote(uint32_t kind, const CRemoteSettings& settings);
  void UpdateSwitch(uint32_t kind);
  void RegisterSettings(uint32_t kind, bool local);
  void BuildMessage(bool clear);
  void AddToMessage(const std::pair<std::string, std::string>& key, const Configuration::CConfigurationValue& value);

  std::unique_ptr<CPrivate> private_;
  std::unique_ptr<CLocalSettings> localSettings_[kKindCount];
  std::unique_ptr<CRemoteSettings> remoteSettings_[kKindCount];
  SLocal local_[kKindCount];
  SRemote remote_[kKindCount];
  std::atomic<bool> started_{false};

  // Elements kept back from the pool for the next lines. A pool gives a
  // region back to the system as soon as its last element returns, and
  // lines stream through regions: without this stock every few dozen lines
  // would map a fresh region and unmap an emptied one. The stock grows to
  // the most lines ever in flight (bounded by the disk writer's flow
  // control) and shrinks to kBufferStockKept when a writer goes idle.
  static constexpr size_t kBufferStockKept = 1024;

  Platform::CMutex poolLock_;  // the storage lock: guards pool_ and stock_
  CMemDbsMemMgr pool_;
  std::vector<CLineBuffer*> stock_;  // released buffers, still constructed

  // Guarded by the framework lock.
  std::map<std::pair<std::string, std::string>, Configuration::CConfigurationValue> statusValues_;
  SStatusMessage pendingMessage_;

  std::atomic<IRemoteStorage*> remoteSink_{nullptr};
  std::atomic<CLocalDiskStorage*> writer_{nullptr};
};

}  // namespace Zorv::Ng::Storage
