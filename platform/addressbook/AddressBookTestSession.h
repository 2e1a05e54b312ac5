// For tests only: a desktop session of the test program's own, with the
// desktop's address-book service on it. A private session bus (a
// dbus-daemon of the test's) starts the service on demand, and the service
// keeps its address books under a temporary home. The program's
// DBUS_SESSION_BUS_ADDRESS points at that bus for the program's life (the
// bus library keeps its session connection), so the session is started
// once, by the first Get(), and stopped when the program ends; a program
// killed on the way (a time-out, a sanitizer's abort) takes the bus with it,
// and the services end with their bus.
//
//   CAddressBookTestSession& session = CAddressBookTestSession::Get();
//   ASSERT_TRUE(session.Ok()) << session.Output();
//   ASSERT_TRUE(session.Clear());
//   ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\n...END:VCARD\r\n"));
//
// Tests that use it run one after another in one program (not in threads).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace Zorv::Platform {

class CAddressBookTestSession {
 public:
  static CAddressBookTestSession& Get();

  // True when the bus runs and the address-book service answers.
  bool Ok() const { return ok_; }
  // What went wrong: the bus's output and the last error.
  std::string Output() const;
  // Removes every contact of the default address book.
  bool Clear();
  // Adds a contact, given as a vCard, to the default address book.
  bool Add(const std::string& vcard);

 private:
  CAddressBookTestSession();
  bool ok_ = false;
  std::string error_;
};

// Points the program's session bus address elsewhere for the object's
// life (a bus nobody listens on: a desktop without an address-book
// service), and back after. What looks for the desktop's address book
// reads the address anew each time.
class CSessionBusAddress {
 public:
  explicit CSessionBusAddress(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~CSessionBusAddress() {
    if (old_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  CSessionBusAddress(const CSessionBusAddress&) = delete;
  CSessionBusAddress& operator=(const CSessionBusAddress&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace Zorv::Platform
