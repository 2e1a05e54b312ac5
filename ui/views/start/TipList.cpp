/*
 * Remembers per user which tips were read. A tip looks up its mark once, when AddTip constructs it
 * with the list's current user name, so SetUser has to come first; later changes of the user do
 * not reach tips already added.
 */
#include "ui/views/start/TipList.h"

#include "app/ProfileKeys.h"
#include "framework/util/RegistryHelpers.h"

namespace Zorv::Views {

CTip::CTip(uint32_t id, std::string text, std::string userName)
    : id_(id), text_(std::move(text)), userName_(std::move(userName)) {
  const std::string key = ReadKey(userName_);
  // A missing mark reads as 0, so tip 0 always counts as read.
  read_ = (key.empty() ? 0 : Ng::AppRegGetInt(key, std::to_string(id_), 0)) == id_;
}

std::string CTip::ReadKey(const std::string& userName) {
  const std::string user = App::UserKeyName(userName);
  return user.empty() ? std::string() : user + "\\Tips\\Read";
}

void CTip::SetRead(bool persist) {
  read_ = true;
  const std::string key = ReadKey(userName_);
  if (persist && !key.empty()) Ng::AppRegWriteInt(key, std::to_string(id_), id_);
}

CTip& CTipList::AddTip(uint32_t id, const std::string& text) {
  tips_.push_back(std::make_unique<CTip>(id, text, userName_));
  return *tips_.back();
}

CTip* CTipList::FindFirstUnreadTip() {
  for (const auto& tip : tips_) {
    if (!tip->IsRead()) return tip.get();
  }
  return nullptr;
}

}  // namespace Zorv::Views
