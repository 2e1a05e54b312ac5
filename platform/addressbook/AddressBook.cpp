#include "platform/addressbook/AddressBook.h"

#include <libebook/libebook.h>

namespace Zorv::Platform {

namespace {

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
  void operator()(T* object) const { g_object_unref(object); }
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
  bool Cancelled() const { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
};

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// True when the bus answered the call with a boolean true; `failed` when it
// did not answer.
bool CallForBool(GDBusConnection* bus, const char* method, bool& failed, std::string& why) {
  SError error;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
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
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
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

void CopyContact(EContact* contact, SAddressBookContact& out) {
  static constexpr EContactField kPhones[SAddressBookContact::kPhoneCount] = {
      E_CONTACT_PHONE_HOME,      E_CONTACT_PHONE_HOME_2,       E_CONTACT_PHONE_BUSINESS,  E_CONTACT_PHONE_BUSINESS_2,
      E_CONTACT_PHONE_MOBILE,    E_CONTACT_PHONE_HOME_FAX,     E_CONTACT_PHONE_BUSINESS_FAX, E_CONTACT_PHONE_ASSISTANT,
      E_CONTACT_PHONE_CALLBACK,  E_CONTACT_PHONE_CAR,          E_CONTACT_PHONE_COMPANY,   E_CONTACT_PHONE_ISDN,
      E_CONTACT_PHONE_OTHER_FAX, E_CONTACT_PHONE_OTHER,        E_CONTACT_PHONE_PRIMARY,   E_CONTACT_PHONE_PAGER,
      E_CONTACT_PHONE_RADIO,     E_CONTACT_PHONE_TELEX,        E_CONTACT_PHONE_TTYTDD};
  if (auto* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME))) {
    out.firstName = Text(name->given);
    out.middleName = Text(name->additional);
    out.lastName = Text(name->family);
    e_contact_name_free(name);
  }
  out.company = Text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_ORG)));
  out.email = Text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_EMAIL_1)));
  for (int i = 0; i < SAddressBookContact::kPhoneCount; ++i) {
    out.phones[i] = Text(static_cast<const char*>(e_contact_get_const(contact, kPhones[i])));
  }
}

}  // namespace

class CDesktopAddressBook::CPrivate {
 public:
  CPrivate() : cancellable(g_cancellable_new()) {}
  ~CPrivate() { g_object_unref(cancellable); }
  GCancellable* cancellable;
};

CDesktopAddressBook::CDesktopAddressBook() : private_(std::make_unique<CPrivate>()) {}

CDesktopAddressBook::~CDesktopAddressBook() = default;

bool CDesktopAddressBook::IsAvailable(std::string& why) {
  SError error;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    why = "no session bus: " + error.Text();
    return false;
  }
  // A connection of its own: the shared one would stay bound to this bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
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
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return available;
}

CDesktopAddressBook::EResult CDesktopAddressBook::Read(std::vector<SAddressBookContact>& contacts,
                                                       std::string& error, size_t limit) {
  contacts.clear();
  GCancellable* cancellable = private_->cancellable;
  if (g_cancellable_is_cancelled(cancellable)) return EResult::kStopped;
  if (!IsAvailable(error)) return EResult::kNoService;

  // The program lives on when the desktop's bus ends: the shared connection
  // would otherwise end the process with it.
  SError failure;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &failure));
  if (!bus) {
    error = "the session bus can't be reached: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kNoService;
  }
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

  GObjectPtr<ESourceRegistry> registry(e_source_registry_new_sync(cancellable, &failure));
  if (!registry) {
    error = "the address-book service did not answer: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kNoService;
  }
  GObjectPtr<ESource> source(e_source_registry_ref_default_address_book(registry.get()));
  if (!source) {
    error = "the address-book service has no default address book";
    return EResult::kNoAddressBook;
  }
  GObjectPtr<EClient> client(e_book_client_connect_sync(source.get(), kConnectSeconds, cancellable, &failure));
  if (!client) {
    error = "the address book can't be opened: " + failure.Text();
    return failure.Cancelled() ? EResult::kStopped : EResult::kFailed;
  }

  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* expression = e_book_query_to_string(query);
  e_book_query_unref(query);
  GSList* found = nullptr;
  const gboolean read =
      e_book_client_get_contacts_sync(E_BOOK_CLIENT(client.get()), expression, &found, cancellable, &failure);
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
      if (g_cancellable_is_cancelled(cancellable)) {
        result = EResult::kStopped;
        break;
      }
      contacts.emplace_back();
      CopyContact(E_CONTACT(each->data), contacts.back());
    }
  }
  g_slist_free_full(found, g_object_unref);
  return result;
}

void CDesktopAddressBook::Stop() { g_cancellable_cancel(private_->cancellable); }

void CDesktopAddressBook::Reset() { g_cancellable_reset(private_->cancellable); }

}  // namespace Zorv::Platform
