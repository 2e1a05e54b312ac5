// CMainDisplayPictures: the main window's part of the display-picture
// exchange. A contact whose announced picture differs from the stored one
// gets a receiver that fetches it over a peer-to-peer session; a contact's
// session asking for the own picture gets a sender (accepted when pictures
// are on, refused with cause 24 otherwise). A picture that arrived comes
// back to the main window as WM_APP + 26 with the contact's user name.
//
//   pictures_.RequestChanged("bert");           // the engine told of a change
//   pictures_.HandleSession(slot, accept);      // a session of type 5 offered
//
// Threads: the GUI thread; the receivers and senders run under the
// framework lock and delete themselves. The arrival is posted through a
// process-wide poster that names the window by its id, so a receiver that
// outlives the window posts to nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::App {

class CCalvanetDlg;

class CMainDisplayPictures {
 public:
  static constexpr uint32_t kPictureReceived = 0x8000 + 26;  // WM_APP + 26
  static constexpr uint32_t kRejectCause = 24;

  explicit CMainDisplayPictures(CCalvanetDlg& main) : main_(main) {}

  void RequestChanged(const std::string& userName);
  bool HandleSession(int sessionId, bool accept);
  // WM_APP + 26 (wParam 1): the contact's picture file is in place; the
  // contact store takes its checksum, and the contacts pane, the chats with
  // the contact and the profile card showing it show the new picture.
  void OnPictureReceived(const std::string& userName);

 private:
  CCalvanetDlg& main_;
};

}  // namespace Zorv::App
