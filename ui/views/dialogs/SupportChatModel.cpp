/*
 * Turns typed names and profile replies into status texts. A name that is long enough sends a
 * request and stores its query id, which OnReply uses to drop answers to earlier requests. Both
 * put their text in the queue, and TakeStatus empties it for display.
 */
#include "ui/views/dialogs/SupportChatModel.h"

#include "framework/trace/Trace.h"
#include "messaging/LegacyEnumTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Views {

using M = CVoipSignalingMessageV2;

void CSupportChatModel::Queue(std::string text) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(text));
}

void CSupportChatModel::OnUserNameChange(const std::string& userName) {
  if (userName.size() < kMinUserName) {
    Queue(kTooShort);
    return;
  }
  // Earlier requests stay out; only the last one's answer counts.
  queryId_ = engine_.SendGetUserInfo(userName);
  Queue(kSearching);
}

void CSupportChatModel::OnReply(const std::string& queryId, const M& reply) {
  // An empty stored id means that nothing was sent or that sending failed; without the first test
  // a reply with an empty id would match it.
  if (queryId.empty() || queryId != queryId_) {
    ZORV_TRACE("CSupportChatDlg::OnUserProfileReply - an earlier query's reply, ignored");
    return;
  }
  if (!reply.IsPresent(M::ieResultV1)) {
    Queue(kNoResult);
  } else if (reply.m_tResultV1.result == kResultFound) {
    Queue(::GetUserStatusText(static_cast<int32_t>(reply.m_tUserInfoV2.status)));
  } else if (reply.m_tResultV1.result == kResultNotFound) {
    Queue(kNotFound);
  } else {
    Queue(kUnknownResult);
  }
}

std::optional<std::string> CSupportChatModel::TakeStatus() {
  std::lock_guard lock(queueMutex_);
  std::optional<std::string> shown;
  while (!queue_.empty()) {
    // Each pass overwrites the last text, so the newest remains.
    shown = std::move(queue_.front());
    queue_.pop_front();
  }
  return shown;
}

}  // namespace Zorv::Views
