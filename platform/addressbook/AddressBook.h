// The desktop's address book: the contacts of the user's default address
// book, as the desktop's address-book service (Evolution Data Server, on
// the session bus) keeps them. The mail client's contact reader reads them
// on a thread of its own; where no such service runs it reads a file the
// user chose instead.
//
//   std::string why;
//   if (CDesktopAddressBook::IsAvailable(why)) {
//     CDesktopAddressBook book;
//     std::vector<SAddressBookContact> contacts;
//     std::string error;
//     if (book.Read(contacts, error) == CDesktopAddressBook::EResult::kRead) ...
//   }
//
// Threads: Read blocks the calling thread; Stop may come from any other
// thread and ends a running Read at once. The process's connection to the
// session bus is kept when that bus goes away (the program does not end
// with it).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Platform {

struct SAddressBookContact {
  // The telephone numbers a contact has room for, in the order in which an
  // import takes them.
  enum EPhone {
    kHome, kHome2, kBusiness, kBusiness2, kMobile, kHomeFax, kBusinessFax, kAssistant, kCallback, kCar,
    kCompanyMain, kIsdn, kOtherFax, kOther, kPrimary, kPager, kRadio, kTelex, kTtyTdd,
    kPhoneCount
  };

  std::string firstName, middleName, lastName, company;
  std::string email;  // the first address
  std::array<std::string, kPhoneCount> phones;
};

class CDesktopAddressBook {
 public:
  enum class EResult {
    kRead,           // every contact was read (there may be none)
    kNoService,      // no session bus, or no address-book service on it
    kNoAddressBook,  // the service has no default address book
    kFailed,         // the address book could not be opened or read
    kStopped,        // Stop came first
  };

  CDesktopAddressBook();
  ~CDesktopAddressBook();
  CDesktopAddressBook(const CDesktopAddressBook&) = delete;
  CDesktopAddressBook& operator=(const CDesktopAddressBook&) = delete;

  // A quick look at the session bus: true when the address-book service
  // runs there or the bus can start it. Starts nothing; `why` tells what is
  // missing when false.
  static bool IsAvailable(std::string& why);

  // Reads every contact of the default address book; `error` tells why
  // when the result is not kRead. At most `limit` contacts are kept (more
  // make kFailed: the address book is not the one a user keeps).
  EResult Read(std::vector<SAddressBookContact>& contacts, std::string& error, size_t limit = 100000);

  // Ends a running Read and makes later ones end at once (kStopped); any
  // thread.
  void Stop();
  // Lets Read run again after a Stop (the reading thread, between reads).
  void Reset();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> private_;
};

}  // namespace Zorv::Platform
