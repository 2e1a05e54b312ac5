// For the skins' tests and benchmark only: stand-ins for the skinned
// controls (they record the setters the dialog calls and look like what they
// stand for), a main window with its seven panes bound to the ids the
// built-in skin names, a profile of the test's own and the trace lines
// written meanwhile.
//
//   UiTest::Application();
//   Testing::RegisterStandInControls();
//   Testing::CHarnessMain main;
//   main.Create();
//   main.ApplySkinSource(kSkinSourceBuiltIn, "", 0);
//   main.ShowTab("numpad");
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/trace/TraceTestSupport.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui::Testing {

// ---------------------------------------------------------------------------
// A profile of the test's own, and the trace.

class CSkinProfileScope {
 public:
  // The folder member is constructed before this body runs, so its path can be handed over as the
  // place for the registry.
  CSkinProfileScope() {
    Platform::SetRegistryFolder(folder_ / "registry");
    Ng::SetAppRegistryKey("Plovik", "Plovik");
  }
  // This body runs before `folder_` is destroyed, so the registry is pointed elsewhere while the
  // temporary folder object still exists.
  ~CSkinProfileScope() { Platform::SetRegistryFolder(""); }
  // Not copyable, because the destructor of a copy would change the registry folder while the
  // first scope is still in use.
  CSkinProfileScope(const CSkinProfileScope&) = delete;
  CSkinProfileScope& operator=(const CSkinProfileScope&) = delete;
  std::string Path() const { return folder_.Path(); }

 private:
  Platform::CTestTempFolder folder_;
};

using Ng::LogTrace::Testing::CTraceCapture;

// ---------------------------------------------------------------------------
// Skins made on the spot: their files, as a folder or as an archive.

struct SSkinFile {
  // Joined to the skin folder's path with a slash by WriteSkinFolder.
  std::string name;
  std::string data;
};

// A picture's file in "BMP" or "PNG".
inline std::string PictureFile(const QImage& image, const char* format) {
  QByteArray bytes;
  // The buffer writes into `bytes` without owning it, so the array is declared first and outlives
  // the buffer.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A picture of one colour with `corner` pixels of magenta at each corner.
inline QImage KeyedPicture(int width, int height, QColor color, int corner = 0) {
  // This format has no alpha channel. Transparency comes from the magenta key alone, once a
  // control applies its mask colour.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  for (int y = 0; y < corner; ++y) {
    // Each row is one pixel shorter than the one before, which makes a triangle: a corner of 3
    // paints 3 + 2 + 1 = 6 pixels. A corner of 0 paints none.
    for (int x = 0; x < corner - y; ++x) {
      // The same offset is mirrored to all four corners, so `corner` must not exceed the width or
      // the height.
      for (const QPoint p : {QPoint(x, y), QPoint(width - 1 - x, y), QPoint(x, height - 1 - y),
                             QPoint(width - 1 - x, height - 1 - y)}) {
        image.setPixelColor(p, QColor(255, 0, 255));
      }
    }
  }
  return image;
}

// Replaces the first occurrence only, in its own copy of the text. When `from` is not found the
// text comes back unchanged, so a misspelt pattern gives no sign of itself.
inline std::string ReplacedText(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Creates the folder before writing into it and returns its path, so the call can stand as an
// argument. Files already there under other names are not removed here.
inline std::string WriteSkinFolder(const std::string& folder, const std::vector<SSkinFile>& files) {
  Platform::CreateFolders(folder);
  for (const SSkinFile& file : files) Platform::WriteFileAtomically(folder + "/" + file.name, file.data);
  return folder;
}

// ---------------------------------------------------------------------------
// Stand-in controls

inline std::string ColorText(ColorRef color) {
  // Decimal parts in the order red, green, blue, whatever their order inside ColorRef: magenta
  // reads "255,0,255".
  return std::to_string(RedOf(color)) + "," + std::to_string(GreenOf(color)) + "," + std::to_string(BlueOf(color));
}

// Records every setter in order ("SetBkColor 255,255,255") and leaves the
// drawing to the widget it took over.
class CStandInControl : public CWindow, public ISkinControl {
 public:
  // The control is its own window, so the reference is good only as long as the control lives.
  CWindow& SkinWindow() override { return *this; }

  // Grows with each setter call and is not emptied here; a test that looks at one step alone has
  // to clear it first.
  std::vector<std::string> calls;
  void Log(const std::string& call) { calls.push_back(call); }
  // Compares only the start of each entry, so arguments can be left out. "SetTextColor" therefore
  // also finds "SetTextColors"; add the blank after the name to tell them apart.
  bool Called(const std::string& prefix) const {
    for (const std::string& call : calls) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  void SetSkinId(const std::string& id) override { Log("SetSkinId " + id); }
  void SetImages(const CGdiImage* normal, const CGdiImage* pressed, const CGdiImage* disabled, ColorRef) override {
    // Only the presence of each picture is recorded, as in "SetImages np-" for a normal and a
    // pressed one. The mask colour is not logged.
    Log(std::string("SetImages ") + (normal ? "n" : "-") + (pressed ? "p" : "-") + (disabled ? "d" : "-"));
  }
  void SetTextLocation(int location) override { Log("SetTextLocation " + std::to_string(location)); }
  void SetTextMargins(int h, int v) override { Log("SetTextMargins " + std::to_string(h) + "," + std::to_string(v)); }
  void SetCaption(const std::string& text) override { Log("SetCaption " + text); }
  void SetTextColors(std::optional<ColorRef> n, std::optional<ColorRef> p, std::optional<ColorRef> h) override {
    // A colour that was not given is logged as "-", which tells it from black, "0,0,0".
    Log("SetTextColors " + (n ? ColorText(*n) : "-") + " " + (p ? ColorText(*p) : "-") + " " + (h ? ColorText(*h) : "-"));
  }
  void SetFontName(const std::string& face) override { Log("SetFontName " + face); }
  void SetFontSizes(int height, std::optional<int> pressed) override {
    Log("SetFontSizes " + std::to_string(height) + " " + (pressed ? std::to_string(*pressed) : "-"));
  }
  void SetFixText(bool fixed) override { Log(std::string("SetFixText ") + (fixed ? "1" : "0")); }
  void SetHandCursor(bool hand) override { Log(std::string("SetHandCursor ") + (hand ? "1" : "0")); }
  void SetSkinFont(const std::vector<uint8_t>& file, const std::string& face, int height) override {
    // Logs the number of bytes in the font file, not its content, so two files of equal size look
    // the same.
    Log("SetSkinFont " + std::to_string(file.size()) + " " + face + " " + std::to_string(height));
  }
  void SetSkinText(const std::string& text) override { Log("SetSkinText " + text); }
  void SetBkColor(ColorRef color) override { Log("SetBkColor " + ColorText(color)); }
  void SetTextColor(ColorRef color) override { Log("SetTextColor " + ColorText(color)); }
  void SetBorderColor(ColorRef color) override { Log("SetBorderColor " + ColorText(color)); }
  void SetOrientation(int orientation) override { Log("SetOrientation " + std::to_string(orientation)); }
  void SetMeterColors(const std::vector<ColorRef>& colors) override {
    // All colours go into one entry, each after a blank; an empty list leaves the bare name.
    std::string text = "SetMeterColors";
    for (ColorRef c : colors) text += " " + ColorText(c);
    Log(text);
  }
  void SetColumnHeader(bool shown) override { Log(std::string("SetColumnHeader ") + (shown ? "1" : "0")); }
  void ResetColors() override { Log("ResetColors"); }
  void SetRowColors(ColorRef text, ColorRef back) override {
    Log("SetRowColors " + ColorText(text) + " " + ColorText(back));
  }
  void SetAlternatingRowColors(ColorRef t1, ColorRef b1, ColorRef t2, ColorRef b2) override {
    // The order is text and background of the first kind of row, then text and background of the
    // second.
    Log("SetAlternatingRowColors " + ColorText(t1) + " " + ColorText(b1) + " " + ColorText(t2) + " " + ColorText(b2));
  }
  void SetSelectionColors(ColorRef text, ColorRef back) override {
    Log("SetSelectionColors " + ColorText(text) + " " + ColorText(back));
  }
  void SetListFont(const std::string& face, int height) override {
    Log("SetListFont " + face + " " + std::to_string(height));
  }
  void SetItemHeight(int height) override { Log("SetItemHeight " + std::to_string(height)); }
};

// A button that shows its normal picture (magenta transparent, the dialog's
// background behind it) and its caption, as the skinned button will.
class CStandInButton final : public CMyZorvWnd<CWindow>, public ISkinControl {
 public:
  CStandInButton() : CMyZorvWnd<CWindow>(false) {}
  CWindow& SkinWindow() override { return *this; }

  // Uses the same wording as CStandInControl, from which this class does not derive. A setter that
  // is not overridden here leaves no entry.
  std::vector<std::string> calls;
  CGdiImage normal;
  // Empty until SetCaption has stored a text; drawing and measuring then fall back to the window's
  // own text.
  std::string caption;
  ColorRef textColor = Rgb(0, 0, 0);
  // -1 means that no size was set. Font() depends on this value.
  int fontHeight = -1;
  std::string fontName;

  void SetSkinId(const std::string& id) override { calls.push_back("SetSkinId " + id); }
  void SetImages(const CGdiImage* n, const CGdiImage* p, const CGdiImage* d, ColorRef mask) override {
    calls.push_back(std::string("SetImages ") + (n ? "n" : "-") + (p ? "p" : "-") + (d ? "d" : "-"));
    // Freed before the null test, so a skin without a normal picture also clears the one of the
    // skin before. OnPaint then leaves the drawing to the push button.
    normal.Free();
    if (n == nullptr) return;
    normal.Assign(*n);
    // The mask is applied to this control's own image, after Assign has filled it, as `n` is
    // const.
    normal.MakeColorTransparent(mask);
    // The window takes the picture's size. Without a picture the early return above leaves the
    // size alone.
    SetWindowSize(normal.GetWidth(), normal.GetHeight());
  }
  void SetTextLocation(int location) override { calls.push_back("SetTextLocation " + std::to_string(location)); }
  void SetTextMargins(int h, int v) override {
    calls.push_back("SetTextMargins " + std::to_string(h) + "," + std::to_string(v));
  }
  void SetCaption(const std::string& text) override {
    calls.push_back("SetCaption " + text);
    // An empty caption does not wipe the window's text. The read-back below then stores whatever
    // the window shows, so `caption` and the window agree after either case.
    if (!text.empty()) SetText(text);
    caption = GetText();
  }
  void SetTextColors(std::optional<ColorRef> n, std::optional<ColorRef> p, std::optional<ColorRef> h) override {
    calls.push_back("SetTextColors " + (n ? ColorText(*n) : "-") + " " + (p ? ColorText(*p) : "-") + " " +
                    (h ? ColorText(*h) : "-"));
    // Only the normal colour is used for drawing, and one that is not given keeps the colour set
    // before. The other two are just logged.
    if (n) textColor = *n;
  }
  void SetFontName(const std::string& face) override {
    calls.push_back("SetFontName " + face);
    fontName = face;
  }
  void SetFontSizes(int height, std::optional<int> pressed) override {
    calls.push_back("SetFontSizes " + std::to_string(height) + " " + (pressed ? std::to_string(*pressed) : "-"));
    // The pressed size is logged but not drawn with.
    fontHeight = height;
  }
  void SetFixText(bool fixed) override { calls.push_back(std::string("SetFixText ") + (fixed ? "1" : "0")); }
  void SetHandCursor(bool hand) override {
    calls.push_back(std::string("SetHandCursor ") + (hand ? "1" : "0"));
    SetCursor(hand ? ECursor::kHand : ECursor::kArrow);
  }
  int GetTextWidth() const override {
    QFontMetrics metrics(Font());
    // Uses the same font and the same choice of text as DrawClient, so the measured width is that
    // of the drawn caption.
    return metrics.horizontalAdvance(QString::fromStdString(caption.empty() ? GetText() : caption));
  }

  void DrawClient(CPainter& dc) override {
    const SRect r = GetClientRect();
    // The picture goes first so that the caption lands on top of it.
    normal.DrawAt(dc.Qt(), 0, 0);
    const std::string text = caption.empty() ? GetText() : caption;
    if (text.empty()) return;
    dc.SelectFont(Font());
    dc.SetTextColor(textColor);
    // Keeps the picture visible between the letters instead of filling a box behind the text.
    dc.SetBkMode(EBkMode::kTransparent);
    dc.DrawText(text, r, kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  }

 protected:
  // Without a picture the push button draws itself.
  bool OnPaint(CPainter& dc) override { return normal.IsLoaded() && CMyZorvWnd<CWindow>::OnPaint(dc); }

 private:
  QFont Font() const {
    SFontAttributes attributes;
    attributes.face = fontName;
    // Reached with -1 only when a face was set without a size; the attributes then get a height of
    // 0. With neither set, the stock font is returned and the attributes are not used.
    attributes.height = fontHeight == -1 ? 0 : fontHeight;
    return fontName.empty() && fontHeight == -1 ? StockFont(EStockFont::kDefaultGui) : ToQFont(attributes);
  }
};

// A list of rows with a few sample entries: the views' own lists and the
// skinned list.
class CStandInList final : public CStandInControl {
 public:
  // Gives null both without a widget and with a widget of another kind, so the methods below test
  // it before use.
  QTreeWidget* Tree() const { return qobject_cast<QTreeWidget*>(Widget()); }
  void Fill(const std::vector<std::vector<std::string>>& rows) {
    QTreeWidget* tree = Tree();
    // The rows are tested too, because front() on an empty vector is undefined.
    if (tree == nullptr || rows.empty()) return;
    // The first row decides the number of columns: cells past it in longer rows do not show.
    tree->setColumnCount(static_cast<int>(rows.front().size()));
    tree->setHeaderHidden(true);
    tree->header()->setStretchLastSection(true);
    tree->setColumnWidth(0, 160);
    for (const auto& row : rows) {
      // Constructing the item with the tree as parent adds it as a row and makes the tree its
      // owner, so it is not deleted here.
      auto* item = new QTreeWidgetItem(tree);
      for (size_t i = 0; i < row.size(); ++i) item->setText(static_cast<int>(i), QString::fromStdString(row[i]));
    }
  }
  void SetColumnHeader(bool shown) override {
    // Logged through the base class first, so the call is on record even without a tree. The flag
    // is turned round below, as Qt asks whether the header is hidden.
    CStandInControl::SetColumnHeader(shown);
    if (Tree() != nullptr) Tree()->setHeaderHidden(!shown);
  }
  // Without a tree the count is 0, so a loop over the columns does nothing.
  int GetColumnCount() const override { return Tree() != nullptr ? Tree()->columnCount() : 0; }
  int GetColumnWidth(int column) const override { return Tree() != nullptr ? Tree()->columnWidth(column) : 0; }
  void SetColumnWidth(int column, int width) override {
    if (Tree() != nullptr) Tree()->setColumnWidth(column, width);
  }
};

// The credit line's text windows: their text's width is what the credit
// box centres.
class CStandInText final : public CStandInControl {
 public:
  int GetTextWidth() const override {
    QWidget* widget = Widget();
    if (widget == nullptr) return 0;
    // Measured with the widget's own font, so the result follows a font change on the widget.
    // Before there is a widget the width is 0.
    return QFontMetrics(widget->font()).horizontalAdvance(QString::fromStdString(GetText()));
  }
};

// Registers a stand-in under every skinned class name (again after a test
// took one away). The wide edits make their own window on the dialog.
inline void RegisterStandInControls() {
  auto plain = [](WindowId) -> std::unique_ptr<ISkinControl> { return std::make_unique<CStandInControl>(); };
  for (const char* name : {kSkinEditClass, kSkinComboClass, kSkinComboV2Class, kSkinCountryPrefixComboClass,
                           kSkinHyperlinkClass, kSkinProgressClass, kSkinSliderClass, kSkinStaticClass,
                           kSkinStaticV2Class, kSkinDateTimeClass, kSkinRadioClass, kSkinCheckClass}) {
    UnregisterSkinControlClass(name);
    RegisterSkinControlClass(name, plain);
  }
  for (const char* name : {kSkinListClass, kContactListClass, kActiveCallListClass, kHistoryListClass}) {
    UnregisterSkinControlClass(name);
    RegisterSkinControlClass(name, [](WindowId) { return std::make_unique<CStandInList>(); });
  }
  UnregisterSkinControlClass(kSkinButtonClass);
  RegisterSkinControlClass(kSkinButtonClass, [](WindowId) { return std::make_unique<CStandInButton>(); });
  UnregisterSkinControlClass(kSkinEditWClass);
  RegisterSkinControlClass(kSkinEditWClass, [](WindowId dialog) -> std::unique_ptr<ISkinControl> {
    auto edit = std::make_unique<CStandInControl>();
    // Unlike the other factories this one uses the dialog's id, as the parent of the window it
    // creates. The control has its window before the dialog receives it.
    edit->CreateControl("Edit", "", uint32_t{kEditMultiLine} | kStyleBorder, SRect{0, 0, 10, 10}, dialog, kIdStatic);
    return edit;
  });
}

// ---------------------------------------------------------------------------
// The harness: a main window with the seven panes.

struct SBinding {
  int type;
  // Not owned. A pane copies the binding but not the characters, and reads them in OnInitDialog,
  // so the text has to outlive the pane.
  const char* id;
  int controlId;
  // Null means that the template gets no control for this entry because the skin control makes its
  // own window.
  const char* className;  // of the dialog's control
  const char* text;
  uint32_t style;
};

// Builds the dialog from the same bindings that are later bound, so control ids in the template
// and in BindSkinControl agree. The rectangle is in the template's units.
inline SDialogTemplate MakeSkinTemplate(int id, const SRect& units, uint32_t style,
                                        const std::vector<SBinding>& bindings) {
  SDialogTemplate tpl;
  tpl.id = id;
  tpl.caption = "Plovik";
  tpl.units = units;
  tpl.style = style;
  int y = 0;
  for (const SBinding& b : bindings) {
    if (b.className == nullptr) continue;
    // Rows are 4 units apart and start again at the top after fifty controls: the 50th sits at
    // 196, the 51st at 0. At a height of 10 they overlap.
    tpl.controls.push_back(SControlTemplate{b.controlId, b.className, b.text, SRect::FromSize(2, y % 200, 40, 10),
                                            b.style});
    y += 4;
  }
  return tpl;
}

// A pane: a child dialog that binds its controls; a view that draws a list
// of its own registers it.
class CHarnessPane final : public CSkinDialog {
 public:
  // A `listType` of 0 means no list of its own; `listId` and `rows` are then not used.
  CHarnessPane(int templateId, std::vector<SBinding> bindings, int listType = 0, const char* listId = nullptr,
               std::vector<std::vector<std::string>> rows = {})
      : CSkinDialog(templateId, false),
        bindings_(std::move(bindings)),
        listType_(listType),
        listId_(listId),
        rows_(std::move(rows)),
        template_(MakeSkinTemplate(templateId, SRect{0, 0, 200, 150}, kDialogChild, bindings_)) {
    // The dialog gets the address of a member, so the pane must stay where it was built;
    // CHarnessMain holds its panes by unique_ptr. The template itself was made from `bindings_`,
    // as the parameter was already moved from, and this needs `bindings_` declared before
    // `template_`.
    UseTemplate(&template_);
  }

  // Null before OnInitDialog has run and for panes without a list type. The pane keeps ownership.
  CStandInList* OwnList() const { return list_.get(); }

 protected:
  bool OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    // Entries without a class name are bound as well, though the template has no control for them.
    for (const SBinding& b : bindings_) BindSkinControl(b.type, b.id, b.controlId);
    if (listType_ != 0) {
      list_ = std::make_unique<CStandInList>();
      // The order matters: Fill returns without doing anything until there is a tree widget, and
      // the list is filled before the skin dialog learns of it.
      list_->CreateControl("SysListView32", "", kListViewReport | kListViewSingleSelect, SRect{0, 0, 100, 100}, GetId(),
                           kIdStatic);
      list_->Fill(rows_);
      AddSkinControl(listType_, listId_, list_.get());
    }
    return true;
  }

 private:
  std::vector<SBinding> bindings_;
  int listType_;
  const char* listId_;
  std::vector<std::vector<std::string>> rows_;
  SDialogTemplate template_;
  // Owned here; the skin dialog is given the raw pointer.
  std::unique_ptr<CStandInList> list_;
};

// One table serves the constructor, which builds the template from it, and OnInitDialog, which
// binds it. Being static, it is ready before any member of the main window exists.
inline const std::vector<SBinding>& MainBindings() {
  static const std::vector<SBinding> bindings = {
      {kSkinTypeButton, "close", 1001, "Button", "x", 0},
      {kSkinTypeButton, "minimize", 1002, "Button", "_", 0},
      {kSkinTypeButton, "maximize", 1003, "Button", "+", 0},
      {kSkinTypeButton, "Profile", 1004, "Button", "", 0},
      {kSkinTypeButton, "AddContact", 1005, "Button", "", 0},
      {kSkinTypeButton, "Chat", 1006, "Button", "Chat", 0},
      {kSkinTypeButton, "SpeakerPhone", 1007, "Button", "", 0},
      {kSkinTypeButton, "Search", 1008, "Button", "", 0},
      {kSkinTypeComboBox, "infocombo", 1009, "ComboBox", "", kComboDropDownList},
      {kSkinTypeButton, "buycredit", 1010, "Button", "Buy credit", 0},
      {kSkinTypeButton, "offhook.directcall", 1011, "Button", "", 0},
      {kSkinTypeButton, "offhook", 1012, "Button", "", 0},
      {kSkinTypeButton, "onhook", 1013, "Button", "", 0},
      {kSkinTypeButton, "button.size", 1014, "Button", "", 0},
      {kSkinTypeButton, "options", 1015, "Button", "", 0},
      {kSkinTypeButton, "liveupdate", 1016, "Button", "", 0},
      {kSkinTypeButton, "show.start", 1050, "Button", "Start", 0},
      {kSkinTypeButton, "show.contacts", 1051, "Button", "Contacts", 0},
      {kSkinTypeButton, "show.dialpad", 1052, "Button", "Dialpad", 0},
      {kSkinTypeButton, "show.directcall", 1053, "Button", "Direct call", 0},
      {kSkinTypeButton, "show.sms", 1054, "Button", "SMS", 0},
      {kSkinTypeButton, "show.calllist", 1055, "Button", "History", 0},
      {kSkinTypeButton, "show.activecalls", 1056, "Button", "", 0},
      {kSkinTypeHyperlink, "link.addcredits", 1017, "Static", "Add credit", kStaticNotify},
      {kSkinTypeHyperlink, "link.todo", 1018, "Static", "To do", kStaticNotify},
      {kSkinTypeHyperlink, "link.changes", 1019, "Static", "Changes", kStaticNotify},
      {kSkinTypeSlider, "volume", 1020, "msctls_trackbar32", "", 0},
      {kSkinTypeButton, "recording", 1021, "Button", "", 0},
  };
  return bindings;
}

// The main window's panes in the order they are registered, with their
// template ids.
inline constexpr const char* kPaneNames[] = {"Start", "contacts", "numpad", "DirectCall", "Sms", "CallList",
                                             "ActiveCalls"};

// The constructor only prepares the template. Panes, credit texts and task bar records are made
// known in OnInitDialog, so Pane, Credits and FreeDays give null before the window is created.
class CHarnessMain final : public CSkinDialog {
 public:
  // The panes' template ids follow directly, from 9101 to 9107.
  static constexpr int kTemplateId = 9100;

  CHarnessMain()
      : CSkinDialog(kTemplateId, true),
        template_(MakeSkinTemplate(kTemplateId, SRect{0, 0, 250, 300},
                                   kDialogCaption | kDialogSysMenu | kDialogThickFrame, MainBindings())) {
    UseTemplate(&template_);
    SetSkinName("MainView");
  }

  // Looks the name up without regard to letter case and uses its index in kPaneNames for `panes_`.
  // An unknown name gives null.
  CHarnessPane* Pane(std::string_view name) const {
    for (size_t i = 0; i < panes_.size(); ++i) {
      if (Platform::EqualsNoCase(name, kPaneNames[i])) return panes_[i].get();
    }
    return nullptr;
  }
  // Shows one pane and hides the others, as the tab buttons do.
  void ShowTab(std::string_view name) {
    // A name that matches no pane hides them all.
    for (size_t i = 0; i < panes_.size(); ++i) panes_[i]->Show(Platform::EqualsNoCase(name, kPaneNames[i]));
  }
  CStandInText* Credits() const { return credits_.get(); }
  CStandInText* FreeDays() const { return freeDays_.get(); }
  // The four records are registered by address in OnInitDialog, so they live in the window itself
  // and a test can read what the skin wrote to them.
  SkinControlRecord taskBar;
  SkinControlRecord taskBarAnswer;
  SkinControlRecord taskBarHangup;
  SkinControlRecord taskBarCall;

 protected:
  bool OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    // Builds the pane objects only; their windows follow in the loop below, where GetId() serves
    // as their parent.
    MakePanes();
    for (size_t i = 0; i < panes_.size(); ++i) {
      // The id is computed from the index and has to equal the template id given in MakePanes:
      // index 2, "numpad", is 9103.
      panes_[i]->Create(9101 + static_cast<int>(i), GetId());
      AddSkinView(kPaneNames[i], panes_[i].get());
    }
    for (const SBinding& b : MainBindings()) BindSkinControl(b.type, b.id, b.controlId);
    AddSkinRecord("TaskBarWnd", &taskBar);
    AddSkinRecord("TaskBarWnd.Answer", &taskBarAnswer);
    AddSkinRecord("TaskBarWnd.Hangup", &taskBarHangup);
    AddSkinRecord("TaskBarWnd.Call", &taskBarCall);
    // The text windows are created on the dialog before they are added, and the members keep them
    // alive while the dialog holds raw pointers.
    credits_ = MakeText("Credit: 12.50 EUR");
    freeDays_ = MakeText("Free days: 3");
    AddSkinControl(kSkinTypeText, "credits", credits_.get());
    AddSkinControl(kSkinTypeText, "freedays", freeDays_.get());
    // Comes last because it looks records up by id, and these three are bound or added above. An
    // id without a record is passed over.
    for (const char* id : {"infocombo", "credits", "freedays"}) {
      SkinControlRecord* record = nullptr;
      if (GetSkinRecord(id, record)) record->hideWhenOffline = true;
    }
    return true;
  }

 private:
  // Uses GetId() as the parent, so it can be called only once the main window exists.
  std::unique_ptr<CStandInText> MakeText(const char* text) {
    auto window = std::make_unique<CStandInText>();
    window->CreateControl("Static", text, kStaticNoPrefix, SRect::FromSize(0, 0, 120, 16), GetId(), kIdStatic);
    return window;
  }

  void MakePanes() {
    const std::vector<SBinding> none;
    std::vector<SBinding> numpad;
    const char* keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "asterisk", "hash"};
    // The bindings keep pointers into these strings, so they are static and outlive every pane.
    // They are also filled completely before the first c_str() is taken: growth of the vector
    // could move the strings and leave pointers dangling.
    static std::vector<std::string> keyIds;
    if (keyIds.empty()) {
      for (const char* key : keys) keyIds.push_back(std::string("numpad.") + key);
    }
    for (size_t i = 0; i < keyIds.size(); ++i) {
      // Control ids follow the key order, not the digit: "1" is 1200, "0" is 1209 and "hash" is
      // 1211.
      numpad.push_back({kSkinTypeButton, keyIds[i].c_str(), 1200 + static_cast<int>(i), "Button", "", 0});
    }
    // The table itself is local, which is enough because the pane's constructor takes a copy and
    // the texts are literals.
    const std::vector<SBinding> directCall = {
        {kSkinTypeStatic, "directcall.st_anr", 1301, "Static", "Your number (caller id):", 0},
        {kSkinTypeStatic, "directcall.st_bnr", 1302, "Static", "Number to call:", 0},
        {kSkinTypeComboBoxV2, "directcall.cb_callerid", 1303, "ComboBox", "", kComboDropDownList},
        {kSkinTypeTextBox, "directcall.tb_bnr", 1304, "Edit", "+44 20 7946 0000", uint32_t{kEditAutoHScroll} | kStyleBorder},
        {kSkinTypeButton, "directcall.phonebook", 1305, "Button", "Contacts", 0},
        {kSkinTypeButton, "directcall.call", 1306, "Button", "Call", 0},
        {kSkinTypeButton, "directcall.help", 1307, "Button", "", 0},
    };
    // sms.tb_text has no class name, so MakeSkinTemplate leaves it out. The group style on
    // sms.rb_now starts the group that sms.rb_later continues.
    const std::vector<SBinding> sms = {
        {kSkinTypeStatic, "sms.st_callerid", 1401, "Static", "Sender:", 0},
        {kSkinTypeComboBoxV2, "sms.cb_callerid", 1402, "ComboBox", "", kComboDropDownList},
        {kSkinTypeButton, "sms.callerid", 1403, "Button", "Verify...", 0},
        {kSkinTypeStatic, "sms.st_recipient", 1404, "Static", "To:", 0},
        {kSkinTypeTextBox, "sms.tb_recipient", 1405, "Edit", "", uint32_t{kEditMultiLine} | kStyleBorder},
        {kSkinTypeButton, "sms.add", 1406, "Button", "Add...", 0},
        {kSkinTypeStatic, "sms.st_text", 1407, "Static", "Message:", 0},
        {kSkinTypeStaticV2, "sms.st_charsleft", 1408, "Static", "160 characters left", 0},
        {kSkinTypeTextBoxW, "sms.tb_text", 1409, nullptr, "", 0},
        {kSkinTypeStatic, "sms.st_timetosend", 1410, "Static", "Send:", 0},
        {kSkinTypeRadio, "sms.rb_now", 1411, "Button", "", uint32_t{kButtonRadio} | kStyleGroup},
        {kSkinTypeStatic, "sms.st_now", 1412, "Static", "now", 0},
        {kSkinTypeRadio, "sms.rb_later", 1413, "Button", "", kButtonRadio},
        {kSkinTypeStatic, "sms.st_later", 1414, "Static", "later", 0},
        {kSkinTypeDateTime, "sms.dt_date", 1415, "Edit", "2026-12-16", kStyleBorder},
        {kSkinTypeDateTime, "sms.dt_time", 1416, "Edit", "14:30", kStyleBorder},
        {kSkinTypeButton, "sms.send", 1417, "Button", "Send", 0},
        {kSkinTypeStaticV2, "sms.st_currenttime", 1418, "Static", "Time here: 14:05", 0},
    };
    // Holds the two level meters only; the list of calls is the pane's own and is passed
    // separately below.
    const std::vector<SBinding> activeCalls = {
        {kSkinTypeProgress, "MicLevel", 1501, "msctls_progress32", "", 0},
        {kSkinTypeProgress, "SpeakerLevel", 1502, "msctls_progress32", "", 0},
    };
    // The order has to follow kPaneNames, as Pane, ShowTab and OnInitDialog pair the two by index.
    // A pane put in between shifts the names of those after it.
    panes_.push_back(std::make_unique<CHarnessPane>(9101, none));
    panes_.push_back(std::make_unique<CHarnessPane>(9102, none, kSkinTypeContactList, "contactlist",
                                                    std::vector<std::vector<std::string>>{{"Anna Berg"},
                                                                                          {"Carlos Diaz"},
                                                                                          {"Eva Fischer"},
                                                                                          {"Goran Horvat"}}));
    panes_.push_back(std::make_unique<CHarnessPane>(9103, numpad));
    panes_.push_back(std::make_unique<CHarnessPane>(9104, directCall));
    panes_.push_back(std::make_unique<CHarnessPane>(9105, sms));
    // The first row has three cells, so the list gets three columns.
    panes_.push_back(std::make_unique<CHarnessPane>(9106, none, kSkinTypeCallList, "calllist1",
                                                    std::vector<std::vector<std::string>>{
                                                        {"Anna Berg", "Today 09:12", "3:05"},
                                                        {"+49 30 1234567", "Yesterday", "0:42"},
                                                        {"Carlos Diaz", "Monday", "12:30"}}));
    panes_.push_back(std::make_unique<CHarnessPane>(9107, activeCalls, kSkinTypeActiveCallList, "activecalllist",
                                                    std::vector<std::vector<std::string>>{{"Anna Berg", "02:41"}}));
  }

  SDialogTemplate template_;
  // Held by pointer, so the panes keep their addresses while the vector grows; each one has handed
  // out the address of its own template.
  std::vector<std::unique_ptr<CHarnessPane>> panes_;
  std::unique_ptr<CStandInText> credits_;
  std::unique_ptr<CStandInText> freeDays_;
};

}  // namespace Zorv::Ui::Testing
