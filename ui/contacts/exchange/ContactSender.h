// Sending contacts to other users: one peer-to-peer session of the contact
// transfer type per recipient; once a session is connected each chosen
// contact goes out in a message of its own (a user-information record,
// "Data"), one per tick of the caller's 100 ms timer, and the session ends
// after the last one. A sent contact carries no presence, voice-in number
// or telephone numbers.
//
//   CContactSender sender(sessions);
//   sender.Start({"bert"}, {"cleo", "shop"});  // sessions started
//   ...  // session reports: sender.OnSessionEvent(code, slot, message)
//   while (sender.HasQueued()) sender.SendNext();   // every 100 ms
//
// The receiving side reads each record with FillContactFromMessage.
//
// GUI thread (the caller's); the sessions' reports reach it there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"

class CVoipSignalingMessageV2;

namespace Zorv::Contacts {

// The engine's contact-transfer sessions.
class IContactSessions {
 public:
  // Starts a session of the contact-transfer type with the user; its slot,
  // -1 when it could not start.
  virtual int Start(const std::string& userName) = 0;
  virtual bool Send(int slot, CVoipSignalingMessageV2& message) = 0;
  virtual void End(int slot) = 0;
  virtual void EndCause(int slot, uint32_t& cause, uint32_t& location) = 0;
  // A contact of the own list by name (users first); false when gone.
  virtual bool FindContact(const std::string& userName, CContactRecord& contact) = 0;

 protected:
  ~IContactSessions() = default;
};

class CContactSender {
 public:
  static constexpr uint32_t kSessionContacts = 2;
  static constexpr uint32_t kSpacingMs = 100;
  // Session report codes.
  static constexpr uint32_t kEnded = 2;
  static constexpr uint32_t kConnected = 3;
  static constexpr uint32_t kConnectedDirect = 4;
  static constexpr uint32_t kConnectedTimedOut = 5;
  static constexpr uint32_t kOtherMessage = 6;

  explicit CContactSender(IContactSessions& sessions) : sessions_(sessions) {}

  // The recipients' names after ';' splitting and trimming, empty pieces
  // dropped.
  static std::vector<std::string> ParseRecipients(const std::string& text);
  // The record a contact travels in.
  static void BuildContactMessage(const CContactRecord& contact, CVoipSignalingMessageV2& message);

  // Starts a session per recipient; the contacts to send are taken when a
  // session connects. The recipients that got a session.
  std::vector<std::string> Start(const std::vector<std::string>& recipients, std::vector<std::string> contacts);

  // A session's report. Returns what to tell the user (empty: nothing):
  // the code's text and whether it is a warning.
  struct SNotice {
    std::string text;
    bool warning = false;
  };
  SNotice OnSessionEvent(uint32_t code, int slot, const CVoipSignalingMessageV2* message);
  // True when the report was a connect that queued contacts (the dialog
  // then hides).
  bool ConnectedLast() const { return connectedLast_; }

  bool HasQueued() const { return !queue_.empty(); }
  // Sends the next queued contact; a session whose last contact went out
  // is ended.
  void SendNext();
  // The recipient of a session; empty when none.
  std::string RecipientOf(int slot) const;

 private:
  struct SSession {
    std::string userName;
    int slot = -1;
  };
  struct SQueued {
    int slot;
    std::string contact;  // empty: end the session
  };

  IContactSessions& sessions_;
  std::vector<SSession> sessionRecords_;
  std::vector<std::string> contacts_;
  std::deque<SQueued> queue_;
  bool connectedLast_ = false;
};

}  // namespace Zorv::Contacts
