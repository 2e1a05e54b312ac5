// The eight pages of the options sheet (OptionsSheet.h), each a thin window
// over the sheet's values with the rules of OptionRules.h:
//   General        the idle minutes, the link to the profile editor
//   Privacy        who may call and chat, the chat history and its clearing
//   Notifications  the contact events told, when the window shows or hides
//   SoundDevices   the five devices (a missing one kept, marked), two switches
//   HotKeys        the global switch and the five hot keys (CSetHotkey)
//   Connection     the speed, the own port, the manual gateway, live status
//   Advanced       autostart, the link handler, phonebook, the most-used list
//   CallSettings   forwarding (logged on only), own number, call waiting,
//                  area code, texts with links to the web site
// and CallerId, a page without a row whose link opens the profile editor.
// GUI thread only.
#pragma once

#include <iterator>
#include <map>
#include <memory>

#include "ui/options/OptionsPage.h"
#include "ui/skin/controls/GdiImageCtrl.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/StaticAdvanced.h"
#include "ui/skin/popups/InfoWnd.h"

namespace Zorv::Options {

class COptionsPageGeneral final : public COptionsPage {
 public:
  static constexpr int kTemplate = 192;
  static constexpr int kEditProfile = 1138;
  // The pictures beside the rows: 'Away', 'Not Available', the profile link.
  static constexpr int kPictures[] = {1537, 1288, 1289};
  static constexpr int kPictureIds[] = {971, 972, 970};
  COptionsPageGeneral(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  Ui::CGdiImageCtrl pictures_[std::size(kPictures)];
  Ui::CStaticAdvanced link_;
};

class COptionsPagePrivacy final : public COptionsPage {
 public:
  static constexpr int kTemplate = 193;
  static constexpr int kClearHistory = 1172;
  // The pictures before "Allow calls from" and "Allow chats for".
  static constexpr int kPictures[] = {1287, 1493};
  static constexpr int kPictureIds[] = {984, 985};
  COptionsPagePrivacy(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  Ui::CGdiImageCtrl pictures_[std::size(kPictures)];
};

class COptionsPageNotfications final : public COptionsPage {
 public:
  static constexpr int kTemplate = 194;
  // The pictures before the check boxes, top to bottom.
  static constexpr int kPictures[] = {1287, 1288, 1289, 1290, 1291, 1292, 1293, 1294};
  static constexpr int kPictureIds[] = {977, 964, 976, 980, 981, 979, 978, 990};
  COptionsPageNotfications(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;

 private:
  Ui::CGdiImageCtrl pictures_[std::size(kPictures)];
};

class COptionsPageSoundDevices final : public COptionsPage {
 public:
  static constexpr int kTemplate = 196;
  static constexpr int kInput = 1095, kOutput = 1096, kRing = 1097, kInputSp = 1098, kOutputSp = 1099;
  COptionsPageSoundDevices(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}
  void FillDeviceLists();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
};

class COptionsPageHotKeys final : public COptionsPage {
 public:
  static constexpr int kTemplate = 197;
  static constexpr int kGlobal = 1140, kList = 1098, kToggle = 1141, kChange = 1099;
  // Runs the key editor on an entry: true with the new combination (key
  // code, registration bits and the editor's own text of it).
  using TEditKey = std::function<bool(uint32_t& keyCode, uint32_t& modifiers, std::string& text)>;
  COptionsPageHotKeys(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}
  // Tests answer for the key editor; empty: the editor opens.
  void SetKeyEditor(TEditKey editor) { editKey_ = std::move(editor); }
  int CurrentRow() const { return current_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;

 private:
  void ShowRow(int row, const std::string& keyText);
  void UpdateButtons();
  int current_ = 0;
  TEditKey editKey_;
};

class COptionsPageConnection final : public COptionsPage {
 public:
  static constexpr int kTemplate = 198;
  static constexpr int kSpeed = 1095, kUsePort = 1048, kPort = 1019, kGateway = 1726, kGatewayLabel = 1741,
                       kStatus = 1594;
  COptionsPageConnection(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}
  void UpdateConnectionStatus();
  void OnConnectionState(int state) override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  int32_t portAtOpening_ = 0;
  bool updating_ = false;
};

class COptionsPageAdvanced final : public COptionsPage {
 public:
  static constexpr int kTemplate = 199;
  static constexpr int kShowMostUsed = 1049, kCount = 1542, kCountLabel = 1543;
  COptionsPageAdvanced(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
};

class COptionsPageCallSettings final : public COptionsPage {
 public:
  static constexpr int kTemplate = 778;
  static constexpr int kMode = 1095, kFlag = 1048, kNumber = 1374, kOwnNumber = 1428, kMultiCalls = 1052,
                       kAreaCode = 1429;
  static constexpr int kLoggedOnState = 7;
  COptionsPageCallSettings(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}
  // The texts with links to the web site's pages: the forwarded calls'
  // charging (with the rates and call forwarding), Phone-to-Phone and the
  // area code.
  static constexpr int kChargingText = 1377, kDirectCallText = 1427, kAreaCodeText = 1430;
  void UpdateForwardControls();
  void OnConnectionState(int state) override;
  const std::string& LastNotice() const { return lastNotice_; }
  // The layout of a text with links as last painted (nullptr before).
  const Ui::CHtmlDraw* LinkText(int id) const;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;

 private:
  void LoadFromProfile();
  // Drawn in their statics' places (the statics stay hidden).
  std::map<int, std::string> linkTexts_;
  std::map<int, std::unique_ptr<Ui::CHtmlDraw>> linkDraws_;
  Ui::CInfoWnd info_;
  bool updating_ = false;
  std::string lastNotice_;
};

// A page the sheet constructs without a row and without a window: the
// caller id moved to the profile editor, which its link opens.
class COptionsPageCallerId final : public COptionsPage {
 public:
  static constexpr int kTemplate = 859;
  static constexpr int kTitle = 1456, kPicture = 1287, kLink = 1139;
  static constexpr int kPictureId = 965;
  COptionsPageCallerId(SOptionsValues& values, IOptionsHost& host) : COptionsPage(kTemplate, values, host) {}

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;

 private:
  Ui::CGdiImageCtrl picture_;
  Ui::CStaticAdvanced link_;
};

}  // namespace Zorv::Options
