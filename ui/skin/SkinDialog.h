// CSkinDialog: the base of every skinned window, the main window and its
// panes. It ties together the dialog's controls, its part of skin.xml and
// the application of that part.
//
// A skinned dialog binds its controls to skin ids; each gets the skinned
// class registered under the kind's class name (controls/SkinControl.h) and
// a record of its skin values (SkinControlRecord.h). The main window adds
// its panes as child views, so that one walk of the skin reaches them all:
//
//   class CPaneNumpad : public CSkinDialog {           // a pane: a child template
//    public:
//     CPaneNumpad() : CSkinDialog(kNumpadTemplate, false) {}
//     bool OnInitDialog() override {
//       CSkinDialog::OnInitDialog();                   // translates the dialog
//       BindSkinControl(kSkinTypeButton, "numpad.1", 1201);
//       ...
//     }
//   };
//   main.AddSkinView("numpad", &numpad);               // after numpad.Create(..., main.GetId())
//   main.BindSkinControl(kSkinTypeButton, "Options", 1011);
//   main.ApplySkinSource(kSkinSourceBuiltIn, "", 0);   // walks and applies, falls back
//
// Applying a skin: one of ApplySkinFile, ApplySkinFolder and
// ApplySkinResource reads skin.xml (from an archive file, a folder or the
// archive built into the program), hands it to the skin manager, checks it
// (every picture it names present and of a sane size, every coordinate
// sane) and walks it in the author's letter case for this dialog and every
// child view: each picks out the "View" element named by its skin name and
// the elements inside it. ApplySkin then puts the values into effect:
// background, window shape, frame and place of the dialog; for every
// control its visibility, border, setters and place, recursively for the
// child views. Controls bound but absent from the skin are hidden. From
// then on a resize moves the controls by their anchors (RelayoutControls),
// and painting draws the background colour, the background picture and the
// skin's image elements, or, while offline, a centred text with the skin's
// offline images.
//
// ApplySkinSource is what the main window calls on every skin change: a
// skin archive or folder that cannot be read or fails the check falls back
// to the built-in skin, with a trace line that says why.
//
// GUI thread only. DoModal gives the framework lock up for its modal loop.
#pragma once

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/SkinPosition.h"
#include "ui/skin/base/MyZorvWnd.h"

namespace Zorv::Ui {

class CGdiImage;
class CSkinFileReader;
class CXmlDocument;

// The main window's status bar, when no other is made.
inline constexpr int kSkinStatusBarHeight = 20;
inline constexpr const char* kSkinStatusBarClass = "ZorvSkinStatusBar";
// Where the banner browser goes, after the service's client base address.
inline constexpr const char* kBannerPath = "/banner/banner.aspx?username=&language=&curcy=&balance=&condition=";
// Sane bounds of a skin from outside: coordinates, font heights, pictures.
inline constexpr int kMaxSkinCoordinate = 4096;
inline constexpr int kMaxSkinFontSize = 256;
inline constexpr int kMaxSkinImageSide = 4096;
// All pictures of a skin together, decoded (four bytes each): 256 MB.
inline constexpr uint64_t kMaxSkinPixels = 64ull * 1024 * 1024;

// The base address of the service's client web pages, for the banner;
// the shell sets it once it knows the brand's domain.
void SetSkinClientBaseUrl(const std::string& url);
const std::string& SkinClientBaseUrl();

class CSkinDialog : public CMyZorvWnd<CDialogWindow> {
 public:
  // Skin source kinds of a dialog.
  enum ESourceKind : int { kSourceNone = 0, kSourceFile = 1, kSourceFolder = 2, kSourceResource = 3 };

  CSkinDialog(int templateId, bool mainWindow, WindowId parent = kNoWindow);
  ~CSkinDialog() override;

  // The modal loop runs with the framework lock given up.
  int DoModal();

  // ---- binding controls (ids in any letter case; an id is bound once)
  // Makes the skinned control of the type and takes the dialog's control
  // with that id over; null when the type has no class, no class is
  // registered under its name, or the control does not exist. A "List"
  // with the id "activecalllist" or "calllist1" becomes the view's list of
  // that kind.
  SkinControlRecord* BindSkinControl(int type, std::string_view id, int controlId);
  // A window the view made itself (types 0, 6, 7, 8, 20, 21, 24 only).
  SkinControlRecord* AddSkinControl(int type, std::string_view id, CWindow* window);
  // A child view: its skin name becomes the id, its level this one's + 1.
  SkinControlRecord* AddSkinView(std::string_view id, CSkinDialog* child);
  // A record the caller keeps (values for windows that are not children).
  SkinControlRecord* AddSkinRecord(std::string_view id, SkinControlRecord* record);
  void SetSkinName(const std::string& name) { skinName_ = name; }
  const std::string& GetSkinName() const { return skinName_; }
  // The control's window; null when the id is unknown or has none.
  CWindow* GetSkinControl(std::string_view id) const;
  bool GetSkinRecord(std::string_view id, SkinControlRecord*& record) const;

  // ---- applying a skin (the flag is handed to every walk)
  bool ApplySkinFile(const std::string& path, uint8_t flag);
  bool ApplySkinFolder(const std::string& folder, uint8_t flag);
  bool ApplySkinResource(int resourceId, uint8_t flag);
  // The skin of that source (kSkinSource..., SkinManager.h) walked and
  // applied; the built-in skin when that one fails. False only when not
  // even the built-in skin could be applied.
  bool ApplySkinSource(int source, const std::string& path, uint8_t flag);
  bool WalkSkin(CXmlDocument& document);
  void ResetSkinValues();
  void ApplySkin(int unused = 0);
  // Why the last apply operation failed.
  const std::string& GetLastSkinError() const { return lastError_; }

  // ---- layout
  void RelayoutControls();
  void LayoutCreditBox();
  static bool IsCreditBoxControl(const SkinControlRecord& record);
  SRect GetImageRect(const SkinControlRecord& record) const;

  // ---- online and offline view
  void SetOfflineView();
  void SetOnlineView();
  bool IsOnline() const { return online_; }
  void SetOfflineText(const std::string& text);

  void DrawClient(CPainter& dc) override;

  // ---- what the skin made of the dialog
  int GetViewLevel() const { return viewLevel_; }
  bool IsMainWindow() const { return mainWindow_; }
  CWindow* GetStatusBar() const { return statusBar_.get(); }
  int GetStatusBarHeight() const;
  const SRect& GetDesignClientRect() const { return designClient_; }
  ColorRef GetBackgroundColor() const { return bkColor_; }
  const QImage& GetBackgroundBitmap() const { return background_; }
  int GetViewBackgroundMode() const { return viewBkMode_; }
  bool HasViewCaption() const { return viewCaption_; }
  int GetSourceKind() const { return sourceKind_; }
  const std::string& GetSourcePath() const { return sourcePath_; }
  // The least size of the client area the skin allows (menu bar and status
  // bar aside), 0 x 0 before a skin.
  SSize GetMinTrackSize() const;
  // Records in key order.
  std::vector<SkinControlRecord*> Records() const;

 protected:
  // Translates the dialog; the main window also gets its status bar.
  bool OnInitDialog() override;
  void OnSize(int cx, int cy) override;
  bool OnMouse(const SMouseEvent& event) override;
  // The main window's status bar: by default a plain bar
  // kSkinStatusBarHeight pixels high.
  virtual std::unique_ptr<CWindow> CreateStatusBar();

 private:
  struct SEntry {
    SkinControlRecord* record = nullptr;
    std::unique_ptr<SkinControlRecord> owned;  // null for caller-owned records
  };
  friend class CSkinWalk;

  SkinControlRecord* Insert(std::unique_ptr<SkinControlRecord> owned, SkinControlRecord* record);
  bool HasRecord(const std::string& key) const;
  bool ApplyText(int kind, const std::string& path, int resourceId, const std::string& text,
                 const std::string& xmlFile);
  bool Fail(const char* method, const std::string& reason);
  static void OnSkinElementThunk(void* userData, int kind, std::string path, std::string name, std::string parentId,
                                 std::string attribute, std::string value, uint8_t flag);
  void OnSkinElement(int kind, const std::string& path, const std::string& name, const std::string& parentId,
                     const std::string& attribute, const std::string& value);
  void FlushElement();
  void OnIdAttribute(const std::string& lowerValue, const std::string& parentId);
  void OnAttribute(const std::string& attribute, const std::string& value, const std::string& lowerValue);

  void ApplyWindowShape();
  void PlaceDialog();
  void SetFramed(bool framed);
  void SetSizeLimits(SSize minimum);
  void ApplyRecord(SkinControlRecord& record, CSkinFileReader& reader);
  void ApplyControlSetters(SkinControlRecord& record, const SSkinPlacement& p, CSkinFileReader& reader);
  void RegisterFont(const SkinControlRecord& record, CSkinFileReader& reader, std::vector<uint8_t>& bytes);
  SRect ChildRect(const CWindow& window) const;
  void DrawOnline(CPainter& dc, const SRect& client);
  void DrawOffline(CPainter& dc, const SRect& client);
  const SkinControlRecord* LinkedImageAt(SPoint point) const;

  bool mainWindow_;
  std::unique_ptr<CWindow> statusBar_;
  std::string skinName_;
  int sourceKind_ = kSourceNone;
  std::string sourcePath_;
  int resourceId_ = 0;
  int viewBkMode_ = 0;
  int previousBkMode_ = 0;
  SkinValues viewPosition_{kSkinNotGiven, kSkinNotGiven, kSkinNotGiven, kSkinNotGiven};
  SkinValues viewOrigins_{};
  std::string viewImage_;
  ColorRef viewMaskColor_ = 0;
  bool viewCaption_ = false;
  std::map<std::string, SEntry> controls_;
  std::map<std::string, SkinControlRecord*> images_;  // type 10, also in controls_
  SRect designClient_;
  int viewLevel_ = 0;
  uint8_t walkFlag_ = 0;
  QImage background_;
  ColorRef bkColor_;
  bool online_ = true;
  std::string offlineText_;
  std::string lastError_;
  SkinControlRecord* scratch_ = nullptr;  // during a walk
  SSize minTrack_;
  uint32_t savedFrameFlags_ = 0;  // the frame's window flags before it lost its caption
};

}  // namespace Zorv::Ui
