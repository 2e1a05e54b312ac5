// The main window's own messages: the numbers other threads and the
// window's parts post to it (ui/platform/AppMessage.h delivers them).
#pragma once

#include <cstdint>

#include "ui/platform/AppMessage.h"

namespace Zorv::Ui {

// Sets the numbers under which work reaches the main window as posted messages, each a fixed
// offset from kAppMessage, so that poster and receiver agree by sharing one constant. The offsets
// rise but are not continuous: 4, 10, 11, 19, 21, 24 and 27 have no name here. Two names with one
// offset would still compile, and the receiver could not tell the messages apart, so a new entry
// needs an offset of its own.
inline constexpr uint32_t kMainWindowTrayNotify = kAppMessage + 0;
inline constexpr uint32_t kMainWindowBalloonNotify = kAppMessage + 1;
inline constexpr uint32_t kMainWindowOldVersion = kAppMessage + 2;
inline constexpr uint32_t kMainWindowSetCallName = kAppMessage + 3;
inline constexpr uint32_t kMainWindowEngineEvent = kAppMessage + 5;
inline constexpr uint32_t kMainWindowCallEvent = kAppMessage + 6;
inline constexpr uint32_t kMainWindowSessionEvent = kAppMessage + 7;
inline constexpr uint32_t kMainWindowPopupRequest = kAppMessage + 8;
inline constexpr uint32_t kMainWindowControlCommand = kAppMessage + 9;
inline constexpr uint32_t kMainWindowWebConfigChanged = kAppMessage + 12;
inline constexpr uint32_t kMainWindowMailContactsImported = kAppMessage + 13;
inline constexpr uint32_t kMainWindowControlChar = kAppMessage + 14;
inline constexpr uint32_t kMainWindowContactAdded = kAppMessage + 15;
inline constexpr uint32_t kMainWindowTonePlayer = kAppMessage + 16;
inline constexpr uint32_t kMainWindowContactsFileDone = kAppMessage + 17;
inline constexpr uint32_t kMainWindowClick2CallEvent = kAppMessage + 18;
inline constexpr uint32_t kMainWindowOwnPictureChanged = kAppMessage + 20;
inline constexpr uint32_t kMainWindowLogonPopup = kAppMessage + 22;
// CMainMailContacts::kEventMessage spells the same offset out as 0x8000 + 23 and does not use this
// constant, so a new number here would not reach it.
inline constexpr uint32_t kMainWindowMailContactsEvent = kAppMessage + 23;
inline constexpr uint32_t kMainWindowChargeInfoReply = kAppMessage + 25;
inline constexpr uint32_t kMainWindowPictureReceived = kAppMessage + 26;
inline constexpr uint32_t kMainWindowPromptVerification = kAppMessage + 28;
inline constexpr uint32_t kMainWindowAccountPageReply = kAppMessage + 29;
inline constexpr uint32_t kMainWindowVersionCheckFailed = kAppMessage + 30;
inline constexpr uint32_t kMainWindowUpdateAvailable = kAppMessage + 31;
inline constexpr uint32_t kMainWindowNoUpdateAvailable = kAppMessage + 32;
inline constexpr uint32_t kMainWindowBringToFront = kAppMessage + 33;

}  // namespace Zorv::Ui
