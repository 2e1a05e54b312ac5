#include "app/mainwindow/MainMailContacts.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "engine/contacts/ContactStore.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"

namespace Zorv::App {

namespace {

// The bus the module's callback posts on; set while a main window's
// mail-client contacts exist. A callback posts while holding the guard, so
// the owner, clearing the bus under it, waits for a post still in flight
// before the bus may go (a module may go on reporting after its stop).
std::shared_mutex gEventBusGuard;
Engine::INotificationBus* gEventBus = nullptr;

// The module's callback, on any thread: the event goes to the window
// as a copy (the module keeps its own strings); a window that is gone
// gets nothing.
void OnMailClientModuleEvent(uintptr_t window, int32_t kind, const char* name, const char* const* numbers,
                             const int32_t* types, int32_t count, int32_t code) {
  auto event = Engine::MakePayload(Contacts::CMailClientEvent::From(kind, name, numbers, types, count, code));
  std::shared_lock lock(gEventBusGuard);
  if (gEventBus == nullptr) return;
  gEventBus->Post(window, CMainMailContacts::kEventMessage, 0, 0, std::move(event));
}

}  // namespace

CMainMailContacts::CMainMailContacts(std::string folder, Engine::INotificationBus& poster,
                                     Engine::CNotificationBus& windowBus, SHooks hooks)
    : windowBus_(windowBus), hooks_(std::move(hooks)), module_(std::move(folder)) {
  busId_ = windowBus_.Register(this, false);
  std::unique_lock lock(gEventBusGuard);
  gEventBus = &poster;
}

CMainMailContacts::~CMainMailContacts() {
  {
    std::unique_lock lock(gEventBusGuard);
    gEventBus = nullptr;
  }
  windowBus_.Unregister(busId_);
}

std::string CMainMailContacts::ProgramLibraryFolder() {
  const std::string program = Platform::ExecutablePath();
  return Platform::JoinPath(Platform::FolderOf(Platform::FolderOf(program)),
                            "lib/" + Platform::FileNameOf(program));
}

bool CMainMailContacts::Load(const std::string& file, uint32_t& error) { return module_.Load(error, file); }

bool CMainMailContacts::Start(uint32_t& error) { return module_.Start(busId_, &OnMailClientModuleEvent, error); }

void CMainMailContacts::Stop() { module_.Stop(); }

bool CMainMailContacts::Unload(bool force) { return module_.Unload(nullptr, force, 0); }

void CMainMailContacts::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kEventMessage) return;
  if (auto* event = Engine::PayloadValue<Contacts::CMailClientEvent>(notification.payload.get())) OnEvent(*event);
}

void CMainMailContacts::OnEvent(const Contacts::CMailClientEvent& event) {
  using E = Contacts::CMailClientEvent;
  ZORV_TRACE("CCalvanetDlg::OnMailClientEvent - %d", event.kind);
  IContactsView* contacts = hooks_.contacts ? hooks_.contacts() : nullptr;
  CContactStore& store = hooks_.store();
  switch (event.kind) {
    case E::kFailed:
      if (hooks_.failed) hooks_.failed(static_cast<uint32_t>(event.code), ErrorName(static_cast<uint32_t>(event.code)));
      return;
    case E::kAdded:
    case E::kChanged: {
      uint32_t kind = CContactRecord::kKindAddressBook;
      // A change is for a contact the list holds.
      if (event.kind == E::kChanged && !store.ContactExists(event.name, kind)) return;
      const size_t count = std::min(event.numbers.size(), kMaxNumbers);
      std::vector<std::string> numbers(event.numbers.begin(), event.numbers.begin() + count);
      std::vector<uint32_t> types(event.types.begin(), event.types.begin() + count);
      store.RemoveAddressBookContact(event.name);
      store.AddAddressBookContact(event.name, numbers, types);
      if (contacts != nullptr) contacts->UpdateContact(event.name, event.name, CContactRecord::kKindAddressBook);
      return;
    }
    case E::kRemoved:
      store.RemoveAddressBookContact(event.name);
      if (contacts != nullptr) contacts->RemoveContact(event.name, CContactRecord::kKindAddressBook);
      return;
    case E::kFinished:
      if (hooks_.counted) hooks_.counted();
      module_.Unload(nullptr, false, Contacts::CMailClientModule::kFinishedArgument);
      return;
    case E::kRefresh:
      if (contacts != nullptr) contacts->RefreshList();
      if (hooks_.counted) hooks_.counted();
      return;
    default:
      return;
  }
}

}  // namespace Zorv::App
