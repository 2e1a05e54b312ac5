// The local-agent connection: where every framework part sends its status
// messages (StatusMessage.h), for the local agent that listens on the
// loopback address, port 10300.
//
//   CStatusMessage status(1285, CStatusMessage::kError);
//   status.AddStringField(1035, fileName);
//   CFcrMessageConnection::GetInstance().SendStatusMessage(status);
//
// The framework initialises it at its start (Init) and stops it at its exit
// (Stop). With the framework option "connect to the local agent" off, as in
// the client, Init and every send succeed at once and nothing is connected,
// queued or cached. With it on, the connection hands each message to the
// status-message interface (IStatusMessageInterface), which keys, caches and
// sends it over its link to the agent; that interface lives above this
// folder and is handed over (SetInterface) before the framework starts.
// Before a message goes out, a memory trace kept at level 4 or 5 is written
// out (IMemoryTraceDump), so the agent's report has its history beside it.
//
// Threads: SendStatusMessage comes from any thread, holding the framework
// lock or not; its own lock (a leaf) guards the settings, and the interface
// is called outside it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "framework/status/StatusMessage.h"

namespace Zorv::Ng::Fcr {

// The status-message interface: caches messages by key and sends them to
// the local agent.
class IStatusMessageInterface {
 public:
  struct SSettings {
    uint32_t processNumber = 0;
    uint32_t instanceNumber = 0;
    int32_t logonOptionA = -1;
    int32_t logonOptionB = -1;
    std::string address;
    uint16_t port = 0;
    std::string identity;  // the application name
  };
  virtual bool Init(const SSettings& settings) = 0;
  // Sends (or caches) the message and clears it; false when not initialised.
  virtual bool SendStatusMessageEx(CStatusMessage& message, uint32_t instanceNumber, const std::string& concerning,
                                   int32_t valueA, int32_t valueB, uint8_t ignoreCache, uint8_t log,
                                   int64_t unixTime) = 0;
  virtual void Stop() = 0;

 protected:
  ~IStatusMessageInterface() = default;
};

// The memory trace, written out before a status message goes to the agent.
class IMemoryTraceDump {
 public:
  virtual int32_t GetMemoryTraceLevel() = 0;
  virtual void DumpMemoryTrace() = 0;

 protected:
  ~IMemoryTraceDump() = default;
};

class CFcrMessageConnection {
 public:
  static constexpr const char* kAgentAddress = "127.0.0.1";
  static constexpr uint16_t kAgentPort = 10300;
  // The process number of an application the catalogue does not know.
  static constexpr uint32_t kUnknownProcessNumber = 174;

  // Who this process is, as the framework knows it at its start.
  struct SIdentity {
    std::string applicationName;
    // The application's number in the framework's process catalogue; 0 unknown.
    uint32_t processNumber = 0;
    uint32_t instanceNumber = 0;
    bool connectLocalAgent = false;
  };

  static CFcrMessageConnection& GetInstance();
  // Tests build their own.
  CFcrMessageConnection() = default;
  CFcrMessageConnection(const CFcrMessageConnection&) = delete;
  CFcrMessageConnection& operator=(const CFcrMessageConnection&) = delete;

  // Handed over before the framework starts; null: none.
  void SetInterface(IStatusMessageInterface* statusInterface);
  void SetMemoryTraceDump(IMemoryTraceDump* dump);

  // Always true. With the local agent on, initialises the interface with
  // this process's number (174 when the catalogue does not know it).
  bool Init(const SIdentity& identity);
  // Stops the interface when the local agent is on (or this is process 1).
  void Stop();
  uint32_t GetProcessNumber() const;

  // True at once, the message untouched, with the local agent off;
  // otherwise the interface's answer (false without one). `concerning`,
  // `valueA` and `valueB` go out with the message's header.
  bool SendStatusMessage(CStatusMessage& message, const std::string& concerning = "", int32_t valueA = 0,
                         int32_t valueB = -1, uint8_t ignoreCache = 0, uint8_t log = 1);

 private:
  mutable std::mutex mutex_;  // guards everything below
  IStatusMessageInterface* interface_ = nullptr;
  IMemoryTraceDump* memoryTrace_ = nullptr;
  bool connectLocalAgent_ = false;
  uint32_t processNumber_ = 0;
  uint32_t instanceNumber_ = 0;
};

}  // namespace Zorv::Ng::Fcr
