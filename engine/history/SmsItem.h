// One SMS that the user sent (or, in older history files, received): its
// text or business card, its other party, its delivery state and why it
// failed.
//
// The item sends its own request to the service, takes the service's
// answer (SmsResponse) and the delivery report (an XML document that
// arrives as a queued message), moves through its states, gives its state
// as a translated text for the history pane, and reads and writes its lines
// of the history file. The history list owns the items; the main window
// makes one per recipient, routes the answers to the item with their GUID
// and saves the history afterwards.
//
//   auto sms = std::make_unique<CSmsItem>();
//   sms->SetNumber("+31612345678");
//   sms->SetTextW("Hello");
//   CSmsItem* item = sms.get();
//   history.Add(std::move(sms));
//   item->Start(engine);                 // SmsRequest out: state 1 (sending)
//   item->OnSignalingMessage(answer);    // 4 sent, 5 scheduled or 3 failed
//   item->OnDeliveryReport(xml);         // status 8: sent; else failed
//
// States: 0 new, 1 sending, 2 pending (older files only), 3 failed, 4 sent,
// 5 scheduled, 6 cancelling, 7 cancelled.
//
// Threads: every operation that changes the state takes the framework lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/brand/TextFileLines.h"
#include "signalling/VoipSignalingMessageV2.h"

// What an SMS needs of the engine and the program (the engine fills it).
class ISmsItemHost {
 public:
  // Sends a request that belongs to no call; false when it could not go out.
  virtual bool SendSmsRequest(CVoipSignalingMessageV2& message) = 0;
  virtual std::string GetUsername() = 0;
  // The first physical network adapter's hardware address; false when none.
  virtual bool GetMacAddressBytes(std::array<uint8_t, 6>& address) = 0;
  virtual bool GetProductVersion(int& major, int& minor, int& build) = 0;
  virtual bool CreateGuidString(std::string& guid) = 0;

 protected:
  ~ISmsItemHost() = default;
};

class CSmsItem {
 public:
  static constexpr uint32_t kStateNew = 0;
  static constexpr uint32_t kStateSending = 1;
  static constexpr uint32_t kStatePending = 2;
  static constexpr uint32_t kStateFailed = 3;
  static constexpr uint32_t kStateSent = 4;
  static constexpr uint32_t kStateScheduled = 5;
  static constexpr uint32_t kStateCancelling = 6;
  static constexpr uint32_t kStateCancelled = 7;

  static constexpr uint32_t kDirectionReceived = 1;
  static constexpr uint32_t kDirectionSent = 2;

  // End causes the item sets itself; the others come from the service.
  static constexpr int32_t kEndCauseDelivered = 1;
  static constexpr int32_t kEndCauseTechnicalFailure = 4;
  static constexpr int32_t kEndCauseNoRoute = 41;

  // The delivery report's status of a delivered SMS.
  static constexpr int32_t kStatusDelivered = 8;

  void SetDestinationIsContact(bool isContact) { destinationIsContact_ = isContact; }
  void SetNumber(const std::string& number) { number_ = number; }
  void SetName(const std::string& name) { name_ = name; }
  void SetCallerId(const std::string& callerId) { callerId_ = callerId; }
  void SetUserCountry(int32_t country) { userCountry_ = country; }
  void Schedule(const SLegacyDateTime& timeToSend);
  void SetTextW(const std::string& text) { textW_ = text; }
  void SetBusinessCard(const IESmsVcardV1& card);

  const std::string& GetNumber() const { return number_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetGuid() const { return guid_; }
  uint32_t GetState() const { return state_; }
  int32_t GetEndCause() const { return endCause_; }
  int32_t GetFailCode() const { return failCode_; }
  uint32_t GetDirection() const { return direction_; }
  int64_t GetTime() const { return time_; }
  bool IsScheduled() const { return scheduled_; }
  const SLegacyDateTime& GetTimeToSend() const { return timeToSend_; }
  // Without the line breaks, CR LF, then LF, then CR each become a blank.
  std::string GetTextW(bool keepLineBreaks) const;
  std::string GetText(bool keepLineBreaks) const;
  // The number with "+" unless it begins with "0" or "+"; with a name,
  // "<name> (<number>)".
  std::string GetDisplayName() const;
  // The state for the history pane; `fullRefresh` when the whole list is
  // rebuilt.
  std::string GetStateText(bool fullRefresh) const;

  // Time now, direction sent, a new GUID, then the request goes out. False
  // when no GUID could be made (nothing sent) or the request could not go
  // out (the item then shows the failure).
  bool Start(ISmsItemHost& host);
  // A scheduled SMS: the cancellation goes out.
  void Cancel(ISmsItemHost& host);
  // An SmsResponse for this item; other messages are ignored.
  void OnSignalingMessage(const CVoipSignalingMessageV2& message);
  // The delivery report's XML; one without a status changes nothing.
  void OnDeliveryReport(const std::string& xml);

  // The Status of "//smsdc-notify/notification/Status" as a number; false
  // when the text is no well-formed XML or has no such node.
  static bool ParseDeliveryStatus(const std::string& xml, int32_t& status);

  // History file lines (the history list writes the TYPE= line).
  bool Load(TextLines::CLineReader& reader);
  void Save(TextLines::CLineWriter& writer) const;

 private:
  enum class EEvent { kSend, kAnswer, kDeliveryReport, kCancel };

  void HandleEvent(EEvent event, ISmsItemHost* host, const CVoipSignalingMessageV2* answer, int32_t status);
  void AnswerWhileSending(const CVoipSignalingMessageV2& answer);
  // The end cause of a refusal without EndCauseV1.
  static int32_t RefusalCause(const CVoipSignalingMessageV2& answer);
  bool SendRequest(ISmsItemHost& host);
  bool SendCancelRequest(ISmsItemHost& host);
  // The elements every request of this SMS carries.
  void AddCommonElements(ISmsItemHost& host, CVoipSignalingMessageV2& message, uint32_t requestType) const;

  int64_t time_ = 0;
  std::string guid_;
  std::string number_;
  std::string name_;
  std::string text_;   // older files' text
  std::string textW_;  // every SMS the program sends
  bool hasBusinessCard_ = false;
  IESmsVcardV1 businessCard_;
  int32_t userCountry_ = 0;
  uint32_t direction_ = 0;
  int32_t endCause_ = 0;
  int32_t failCode_ = 0;
  std::string callerId_;
  bool scheduled_ = false;
  SLegacyDateTime timeToSend_;  // 1980-01-01 00:00:00 until set
  bool destinationIsContact_ = false;
  uint32_t state_ = kStateNew;
};
