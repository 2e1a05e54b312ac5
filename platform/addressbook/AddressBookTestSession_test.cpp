// The implementation of the test session (AddressBookTestSession.h): built
// into every test program that uses it.
#include "platform/addressbook/AddressBookTestSession.h"

#include <libebook/libebook.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/TestSupport.h"
#include "platform/addressbook/AddressBook.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Platform {

namespace {

// The bus and the home live as long as the program.
struct SSessionProcess {
  CTestTempFolder home{CTestTempFolder::kRemoveAtExit};
  TestPeers::CPeerProcess bus;
};

SSessionProcess& Process() {
  static auto* process = new SSessionProcess;
  return *process;
}

// The default address book, opened through the library.
EBookClient* OpenBook(std::string& error) {
  GError* failure = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &failure);
  if (registry == nullptr) {
    error = failure->message;
    g_error_free(failure);
    return nullptr;
  }
  ESource* source = e_source_registry_ref_default_address_book(registry);
  EClient* client = source ? e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &failure) : nullptr;
  if (client == nullptr) error = failure ? failure->message : "no default address book";
  if (failure) g_error_free(failure);
  if (source) g_object_unref(source);
  g_object_unref(registry);
  return client ? E_BOOK_CLIENT(client) : nullptr;
}

// Every contact.
std::string AllContacts() {
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* text = e_book_query_to_string(query);
  e_book_query_unref(query);
  std::string all = text;
  g_free(text);
  return all;
}

}  // namespace

CAddressBookTestSession& CAddressBookTestSession::Get() {
  static auto* session = new CAddressBookTestSession;
  return *session;
}

CAddressBookTestSession::CAddressBookTestSession() {
  SSessionProcess& process = Process();
  const std::string home = process.home.Path();
  for (const char* folder : {"/data", "/config", "/cache", "/runtime"}) ::mkdir((home + folder).c_str(), 0700);
  const std::string address = "unix:path=" + home + "/runtime/bus";
  std::ofstream(home + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>"
      << address
      << "</listen><auth>EXTERNAL</auth><standard_session_servicedirs/>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // What the services the bus starts see: the temporary home, and settings
  // kept in memory (no settings service of the machine's).
  const std::vector<std::string> environment = {
      "HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
      "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home + "/runtime",
      "DBUS_SESSION_BUS_ADDRESS=" + address, "GSETTINGS_BACKEND=memory"};
  if (!process.bus.Start(TestPeers::EndingWithTest({TestPeers::FindProgram("dbus-daemon"), "--nofork",
                                                        "--config-file=" + home + "/bus.conf"}),
                         home, environment)) {
    error_ = "dbus-daemon does not start";
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  std::atexit([] { Process().bus.Stop(); });
  ok_ = Eventually([&] { return CDesktopAddressBook::IsAvailable(error_); });
  // The bus ends before the program: the library's session connection
  // (held here for the program's life) must not end the program with it.
  static GDBusConnection* shared = nullptr;
  if (ok_) shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (shared != nullptr) g_dbus_connection_set_exit_on_close(shared, FALSE);
  // The service writes its first address book while it starts.
  if (ok_) ok_ = Clear();
}

std::string CAddressBookTestSession::Output() const { return error_ + "\n" + Process().bus.Output(); }

bool CAddressBookTestSession::Clear() {
  EBookClient* book = OpenBook(error_);
  if (book == nullptr) return false;
  GSList* uids = nullptr;
  GError* failure = nullptr;
  bool done = e_book_client_get_contacts_uids_sync(book, AllContacts().c_str(), &uids, nullptr, &failure);
  if (done && uids != nullptr) done = e_book_client_remove_contacts_sync(book, uids, 0, nullptr, &failure);
  if (failure) {
    error_ = failure->message;
    g_error_free(failure);
  }
  g_slist_free_full(uids, g_free);
  g_object_unref(book);
  return done;
}

bool CAddressBookTestSession::Add(const std::string& vcard) {
  EBookClient* book = OpenBook(error_);
  if (book == nullptr) return false;
  EContact* contact = e_contact_new_from_vcard(vcard.c_str());
  GError* failure = nullptr;
  const bool done = e_book_client_add_contact_sync(book, contact, 0, nullptr, nullptr, &failure);
  if (failure) {
    error_ = failure->message;
    g_error_free(failure);
  }
  g_object_unref(contact);
  g_object_unref(book);
  return done;
}

}  // namespace Zorv::Platform
