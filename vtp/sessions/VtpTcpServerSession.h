// VTP TCP server sessions: byte or message streams between the client and a
// server behind the VTP proxy, each on one channel of the proxy link. A
// server is named by address and port, or by a service name ("ConnectionServer",
// "VtpWebGateway", "VtpTcpProxy") whose servers come from the well-known
// server list the service supplied; a refused or failed service session is
// retried on the next server of the list.
//
//   using namespace Vtp::VtpTcpServerSession;
//   CSessionInfo* session = nullptr;
//   std::string error;
//   if (CVtpTcpServerSession::Start(context, "ConnectionServer", &user, session, error))
//     CVtpTcpServerSession::Send(session, bytes, length, false);   // buffered until connected
//   ... user.IVtpTcpServerSession_Data(session, context, bytes, length)
//   CVtpTcpServerSession::Cancel(session);                           // no callback follows
//
// No callback reports the connection itself: writes wait in the slot until
// the proxy reports the session connected, then go out in order.
//
// Threads: no lock of its own. Start, Send and Cancel are called with the
// framework lock held, and the client protocol reports with it held.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vtp/VtpSslTransport.h"

namespace Vtp::VtpTcpServerSession {

class IVtpTcpServerSession;

// One session slot; its address is the handle the user holds from a
// successful Start until SessionStopped, SessionFailed or Cancel.
struct CSessionInfo {
  struct SPendingWrite {
    std::vector<uint8_t> bytes;
    bool encryption = false;
  };
  bool inUse = false;
  bool connected = false;
  CVtpChannel* channel = nullptr;
  IVtpTcpServerSession* callback = nullptr;
  uintptr_t context = 0;
  std::unique_ptr<std::list<SPendingWrite>> pendingWrites;
  std::string serviceName;  // empty for sessions by address
  std::string wellknownAddress;
  int32_t wellknownPort = 0;
};

class IVtpTcpServerSession {
 public:
  virtual ~IVtpTcpServerSession() = default;
  virtual void IVtpTcpServerSession_Data(CSessionInfo* session, uintptr_t context, const uint8_t* bytes,
                                         uint32_t length) = 0;
  virtual void IVtpTcpServerSession_SessionStopped(CSessionInfo* session, uintptr_t context, int32_t code,
                                                   const std::string& text) = 0;
  virtual void IVtpTcpServerSession_SessionFailed(CSessionInfo* session, uintptr_t context, int32_t code,
                                                  const std::string& text) = 0;
  virtual void IVtpTcpServerSession_StopRequest(CSessionInfo* session, uintptr_t context) = 0;
};

namespace Private {

// The per-service choice of a well-known server: one server is kept while it
// works; after a failure each attempt takes the next one of the list, and
// once every server was tried without a success the service starts over
// from a random pick.
class CWellknownServerAddressSelector {
 public:
  enum EState : int32_t { kUnknown = 0, kSuccess = 1, kFailed = 2 };
  struct SEntry {
    std::string address;
    int32_t port = 0;
    EState state = kUnknown;
    uint32_t index = 0;
    uint32_t retries = 0;
  };

  void SetConfiguration(IOs_Configuration* configuration) { configuration_ = configuration; }
  bool HasConfiguration() const { return configuration_ != nullptr; }

  bool FetchAddress(const std::string& service, std::string& address, int32_t& port);
  void SignalConnectSuccess(const std::string& service);
  void SignalConnectFailed(const std::string& service);
  const SEntry* Entry(const std::string& service) const;

 private:
  bool FetchRandomAddress(const std::string& service, std::string& address, int32_t& port);
  bool SelectOtherAddress(const std::string& service, SEntry& entry, std::string& address, int32_t& port);

  IOs_Configuration* configuration_ = nullptr;
  std::map<std::string, SEntry> entries_;
};

class CVtpTcpServerSessionPriv final : public IVtpClientProtocolRxVtp {
 public:
  static constexpr uint32_t kSlotCount = 256;
  static constexpr int32_t kRefusedCode = -1;

  static CVtpTcpServerSessionPriv& GetInstance();

  // `transport` nullptr: the process-wide transport (tests give their own).
  explicit CVtpTcpServerSessionPriv(CVtpSslTransport* transport = nullptr);
  CVtpTcpServerSessionPriv(const CVtpTcpServerSessionPriv&) = delete;
  CVtpTcpServerSessionPriv& operator=(const CVtpTcpServerSessionPriv&) = delete;

  // The configuration whose well-known server lists the services use; set
  // by the VTP facade's Init.
  void SetConfiguration(IOs_Configuration* configuration) { selector_.SetConfiguration(configuration); }

  bool Start(uintptr_t context, const std::string& address, int32_t port, IVtpTcpServerSession* callback,
             CSessionInfo*& session, std::string& errorText);
  bool Start(uintptr_t context, const std::string& serviceName, IVtpTcpServerSession* callback,
             CSessionInfo*& session, std::string& errorText);
  void Send(CSessionInfo* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  void Send(CSessionInfo* session, const uint8_t* bytes, uint32_t length, bool encryption);
  void Cancel(CSessionInfo* session);
  // While held, what the server sends is still delivered but not
  // acknowledged, so the server stops once its window of unacknowledged
  // data is full; releasing acknowledges what came meanwhile. Nothing for
  // a session not connected yet (its data have not begun).
  void HoldReceiving(CSessionInfo* session, bool hold);

  CWellknownServerAddressSelector& Selector() { return selector_; }
  uint32_t GetCursor() const { return cursor_; }
  CSessionInfo& Slot(uint32_t index) { return slots_[index]; }

  // IVtpClientProtocolRxVtp (the session is the context given at start)
  void IVtpProtocolRxVtp_Stopped(CVtpChannel* channel, uintptr_t context, int32_t reasonCode,
                                 const std::string& reason) override;
  void IVtpProtocolRxVtp_Data(CVtpChannel* channel, uintptr_t context, const uint8_t* bytes,
                              uint32_t length) override;
  void IVtpProtocolRxVtp_Connected(CVtpChannel* channel, uintptr_t context) override;
  void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* channel, uintptr_t context, int32_t reasonCode,
                                       const std::string& reason) override;
  void IVtpProtocolRxVtp_Refused(CVtpChannel* channel, uintptr_t context) override;
  void IVtpProtocolRxVtp_StopRequest(CVtpChannel* channel, uintptr_t context) override;

 private:
  CVtpSslTransport& Transport();
  CSessionInfo* ClaimSlot(std::string& errorText);
  void ResetSessionInfo(CSessionInfo& slot);
  void AddPendingWrite(CSessionInfo& slot, const uint8_t* bytes, uint32_t length, bool encryption);
  void RetryConnectWellknown(CSessionInfo& slot, int32_t code, const std::string& text);
  void ReportStopped(CSessionInfo& slot, int32_t code, const std::string& text);
  // The slot the protocol names by the context given at start, or nullptr
  // (traced) for a context that is no slot of ours, a free slot or a channel
  // the slot has left (an earlier attempt of a retried session).
  CSessionInfo* SlotOf(const CVtpChannel* channel, uintptr_t context);
  void ReportFailed(CSessionInfo& slot, int32_t code, const std::string& text);

  CVtpSslTransport* const transport_;
  CWellknownServerAddressSelector selector_;
  std::array<CSessionInfo, kSlotCount> slots_;
  uint32_t cursor_ = 0;
};

}  // namespace Private

// The stateless facade the users call.
class CVtpTcpServerSession {
 public:
  static bool Start(uintptr_t context, const std::string& address, int32_t port, IVtpTcpServerSession* callback,
                    CSessionInfo*& session, std::string& errorText);
  static bool Start(uintptr_t context, const std::string& serviceName, IVtpTcpServerSession* callback,
                    CSessionInfo*& session, std::string& errorText);
  static void Send(CSessionInfo* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  static void Send(CSessionInfo* session, const uint8_t* bytes, uint32_t length, bool encryption);
  static void Cancel(CSessionInfo* session);
  static void HoldReceiving(CSessionInfo* session, bool hold);
};

}  // namespace Vtp::VtpTcpServerSession
