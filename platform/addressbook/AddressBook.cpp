#include "platform/addressbook/AddressBook.h"

#include <dlfcn.h>
#include <libebook/libebook.h>

#include <mutex>

namespace Zorv::Platform {

namespace {

// The address-book library is loaded when an address book is first looked
// for, not at the program's start: with it come some thirty libraries
// (GIO, the service's client libraries, a telephone-number library with
// its own runtime) that take about 6 MB of memory in a program that never
// reads an address book. GLib itself is the toolkit's and always there.
// The functions of the library and of those it brings, each as its header
// declares it.
struct SLibrary {
#define ZORV_ADDRESS_BOOK_FUNCTIONS(X)                                                                        \
  X(g_object_unref) X(g_io_error_quark) X(g_dbus_address_get_for_bus_sync)                                  \
  X(g_dbus_connection_new_for_address_sync) X(g_dbus_connection_call_sync) X(g_dbus_connection_close_sync) \
  X(g_bus_get_sync) X(g_dbus_connection_set_exit_on_close) X(g_cancellable_new) X(g_cancellable_is_cancelled) \
  X(g_cancellable_cancel) X(g_cancellable_reset) X(e_source_registry_new_sync)                             \
  X(e_source_registry_ref_default_address_book) X(e_book_client_connect_sync)                              \
  X(e_book_client_get_contacts_sync) X(e_book_query_any_field_contains) X(e_book_query_to_string)          \
  X(e_book_query_unref) X(e_contact_get) X(e_contact_get_const) X(e_contact_name_free)
#define ZORV_DECLARE(name) decltype(&::name) name = nullptr;
  ZORV_ADDRESS_BOOK_FUNCTIONS(ZORV_DECLARE)
#undef ZORV_DECLARE
  std::string error;  // why it is not loaded
  bool loaded = false;
};

// Loads the library once for the process's life (GLib's types cannot be
// unloaded); the same answer after that.
const SLibrary& Library() {
  static const SLibrary library = [] {
    SLibrary loaded;
    void* handle = ::dlopen(ZORV_EBOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      loaded.error = std::string("the address-book library can't be loaded: ") + (why ? why : ZORV_EBOOK_LIBRARY);
      return loaded;
    }
#define ZORV_RESOLVE(name)                                                        \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(::dlsym(handle, #name)); \
  if (loaded.name == nullptr) loaded.error = "the address-book library has no " #name;
    ZORV_ADDRESS_BOOK_FUNCTIONS(ZORV_RESOLVE)
#undef ZORV_RESOLVE
    loaded.loaded = loaded.error.empty();
    return loaded;
  }();
  return library;
}

// The service that lists the desktop's address books; the address-book
// factory it names is started by the bus on demand.
constexpr const char* kSourcesService = "org.gnome.evolution.dataserver.Sources5";
constexpr int kBusCallMs = 2000;
// Opening waits for no back end to come on line: the contacts of a local
// address book are there at once, and the wait would need a main loop
// running on the reading thread.
constexpr guint32 kConnectSeconds = static_cast<guint32>(-1);

// The library's reference counting and error values, released when they go.
template <typename T>
struct SUnref {
  void operator()(T* object) const { Library().g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, SUnref<T>>;

struct SError {
  GError* error = nullptr;
  ~SError() {
    if (error) g_error_free(error);
  }
  GError** operator&() { return &error; }
  std::string Text() const { return error && error->message ? error->message : "unknown error"; }
  bool Cancelled() const { return g_error_matches(error, Library().g_io_error_quark(), G_IO_ERROR_CANCELLED); }
};

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// True when the bus answered the call with a boolean true; `failed` when it
// did not answer.
bool CallForBool(GDBusConnection* bus, const char* method, bool& failed, std::string& why) {
  SError error;
  GVariant* reply = Library().g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, g_variant_new("(s)", kSourcesService),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusCallMs, nullptr,
                                                &error);
  if (reply == nullptr) {
    failed = true;
    why = "the session bus did not answer: " + error.Text();
    return false;
  }
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  g_variant_unref(reply);
  return value;
}

bool IsActivatable(GDBusConnection* bus, bool& failed, std::string& why) {
  SError error;
  GVariant* reply = Library().g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kBusCallMs, nullptr,
                                                &error);
  if (reply == nullptr) {
    failed = true;
    why = "the session bus did not answer: " + error.Text();
    return false;
  }
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = g_strcmp0(name, kSourcesService) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

void CopyContact(const SLibrary& library, EContact* contact, SAddressBookContact& out) {
  static constexpr EContactField kPhones[SAddressBookContact::kPhoneCount] = {
      E_CONTACT_PHONE_HOME,      E_CONTACT_PHONE_HOME_2,       E_CONTACT_PHONE_BUSINESS,  E_CONTACT_PHONE_BUSINESS_2,
      E_CONTACT_PHONE_MOBILE,    E_CONTACT_PHONE_HOME_FAX,     E_CONTACT_PHONE_BUSINESS_FAX, E_CONTACT_PHONE_ASSISTANT,
      E_CONTACT_PHONE_CALLBACK,  E_CONTACT_PHONE_CAR,          E_CONTACT_PHONE_COMPANY,   E_CONTACT_PHONE_ISDN,
      E_CONTACT_PHONE_OTHER_FAX, E_CONTACT_PHONE_OTHER,        E_CONTACT_PHONE_PRIMARY,   E_CONTACT_PHONE_PAGER,
      E_CONTACT_PHONE_RADIO,     E_CONTACT_PHONE_TELEX,        E_CONTACT_PHONE_TTYTDD};
  if (auto* name = static_cast<EContactName*>(library.e_contact_get(contact, E_CONTACT_NAME))) {
    out.firstName = Text(name->given);
    out.middleName = Text(name->additional);
    out.lastName = Text(name->family);
    library.e_contact_name_free(name);
  }
  out.company = Text(static_cast<const char*>(library.e_contact_get_const(contact, E_CONTACT_ORG)));
  out.email = Text(static_cast<const char*>(library.e_contact_get_const(contact, E_CONTACT_EMAIL_1)));
  for (int i = 0; i < SAddressBookContact::kPhoneCount; ++i) {
    out.phones[i] = Text(static_cast<const char*>(library.e_contact_get_const(contact, kPhones[i])));
  }
}

}  // namespace

// The cancellable is made at the first read, when the library is there; a
// Stop before that is kept in `stopped`.
class CDesktopAddressBook::CPrivate {
 public:
  ~CPrivate() {
    if (cancellable != nullptr) Library().g_object_unref(cancellable);
  }
  // The read's cancellable, or null when stopped.
  GCancellable* Start(const SLibrary& library) {
    std::lock_guard<std::mutex> guard(lock);
    if (stopped) return nullptr;
    if (cancellable == nullptr) cancellable = library.g_cancellable_new();
    return cancellable;
  }
  void Stop() {
    std::lock_guard<std::mutex> guard(lock);
    stopped = true;
    if (cancellable != nullptr) Library().g_cancellable_cancel(cancellable);
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    stopped = false;
    if (cancellable != nullptr) Library().g_cancellable_reset(cancellable);
  }

 private:
  std::mutex lock;
  bool stopped = false;
  GCancellable* cancellable = nullptr;
};

CDesktopAddressBook::CDesktopAddressBook() : private_(std::make_unique<CPrivate>()) {}

CDesktopAddressBook::~CDesktopAddressBook() = default;

bool CDesktopAddressBook::IsAvailable(std::string& why) {
  const SLibrary& library = Library();
  if (!library.loaded) {
    why = library.error;
    return false;
  }
  SError error;
  gchar* address = library.g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    why = "no session bus: " + error.Text();
    return false;
  }
  // A connection of its own: the shared one would stay bound to this bus.
  GDBusConnection* bus = library.g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  const std::string where = address;
  g_free(address);
  if (bus == nullptr) {
    why = "the session bus at " + where + " can't be reached: " + error.Text();
    return false;
  }
  bool failed = false;
  const bool available = CallForBool(bus, "NameHasOwner", failed, why) || (!failed && IsActivatable(bus, failed, why));
  if (!available && !failed) why = std::string("no address-book service (") + kSourcesService + ") on the session bus";
  library.g_dbus_connection_close_sync(bus, nullptr, nullptr);
  library.g_object_unref(bus);
  return available;
}

CDesktopAddressBook::EResult CDesktopAddressBook::Read(std::vector<SAddressBookContact>& contacts,
                                                       std::string& error, size_t limit) {
  contacts.clear();
  const SLibrary& library = Library();
  if (!library.loaded) {
    error = library.error;
    return EResult::kNoService;
  }
  GCancellable* cancellable = private_->Start(library);
  if (cancellable == nullptr || library.g_cancellable_is_cancelled(cancellable)) return EResult::kStopped;
  if (!IsAvailable(error)) return EResult::kNoService;

  // The program lives on when the desktop's bus ends: the shared connection
  // would otherwise end the process with it.
  SError failure;
  GObjectPtr<GDBusConnection> bus(library.g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &failure));
  if (!bus) {
    error = "the session bus can't be reached: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kNoService;
  }
  library.g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  GObjectPtr<ESourceRegistry> registry(library.e_source_registry_new_sync(cancellable, &failure));
  if (!registry) {
    error = "the address-book service did not answer: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kNoService;
  }
  GObjectPtr<ESource> source(library.e_source_registry_ref_default_address_book(registry.get()));
  if (!source) {
    error = "the address-book service has no default address book";
    return EResult::kNoAddressBook;
  }
  GObjectPtr<EClient> client(
      library.e_book_client_connect_sync(source.get(), kConnectSeconds, cancellable, &failure));
  if (!client) {
    error = "the address book can't be opened: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kFailed;
  }

  EBookQuery* query = library.e_book_query_any_field_contains("");
  gchar* expression = library.e_book_query_to_string(query);
  library.e_book_query_unref(query);
  GSList* found = nullptr;
  // The client is a book client (it was made by the book client's connect).
  const gboolean read = library.e_book_client_get_contacts_sync(reinterpret_cast<EBookClient*>(client.get()),
                                                                expression, &found, cancellable, &failure);
  g_free(expression);
  EResult result = EResult::kRead;
  if (!read) {
    error = "the address book can't be read: " + failure.Text();
    result = failure.Cancelled() ? EResult::kStopped : EResult::kFailed;
  } else if (g_slist_length(found) > limit) {
    error = "the address book holds more than " + std::to_string(limit) + " contacts";
    result = EResult::kFailed;
  } else {
    for (GSList* each = found; each != nullptr && result == EResult::kRead; each = each->next) {
      if (library.g_cancellable_is_cancelled(cancellable)) {
        result = EResult::kStopped;
        break;
      }
      contacts.emplace_back();
      CopyContact(library, static_cast<EContact*>(each->data), contacts.back());
    }
  }
  g_slist_free_full(found, library.g_object_unref);
  return result;
}

void CDesktopAddressBook::Stop() { private_->Stop(); }

void CDesktopAddressBook::Reset() { private_->Reset(); }

}  // namespace Zorv::Platform
