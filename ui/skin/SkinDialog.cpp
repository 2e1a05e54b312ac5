// CSkinDialog: construction, binding, reading and walking the skin. The
// application of the values is in SkinDialogApply.cpp, painting and the
// offline view in SkinDialogPaint.cpp.
#include "ui/skin/SkinDialog.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/SkinCheck.h"
#include "ui/skin/SkinFileReader.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/skin/xml/XmlDocument.h"

namespace Zorv::Ui {

namespace {

// In lower case, because they are compared with ids that have already been lowered. A list with
// one of these ids gets its own type when it is bound and again when its element is delivered, so
// that both sides agree.
constexpr const char* kActiveCallListId = "activecalllist";
constexpr const char* kCallListId = "calllist1";

// Ids pass through this before they serve as keys of controls_, which is what makes lookups
// independent of letter case.
std::string Lower(std::string_view text) { return Platform::ToLowerAscii(text); }

// Expects text already in lower case; anything but the three words, the empty string included,
// counts as no.
bool IsYes(const std::string& lowerValue) { return lowerValue == "yes" || lowerValue == "true" || lowerValue == "on"; }

// Counts matches that do not overlap by resuming the search behind each one: "view/view" with the
// word "view" gives 2. The word must not be empty, or the search would never advance.
int CountOf(const std::string& text, std::string_view word) {
  int count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// One text location under both letter orders: "lt" and "tl" both mean 2. The numbers begin at 1,
// because 0 in a record means that no location was given.
struct SLocation {
  const char* a;
  const char* b;
  int location;
};
constexpr SLocation kTextLocations[] = {
    {"cc", "cc", 1}, {"lt", "tl", 2}, {"ct", "tc", 3}, {"rt", "tr", 4}, {"lc", "cl", 5},
    {"rc", "cr", 6}, {"lb", "bl", 7}, {"cb", "bc", 8}, {"rb", "br", 9},
};

// Which types BindSkinControl makes by taking a control of the dialog over.
bool IsSubclassedType(int type) {
  switch (type) {
    case kSkinTypeButton:
    case kSkinTypeEditBox:
    case kSkinTypeTextBox:
    case kSkinTypeComboBox:
    case kSkinTypeList:
    case kSkinTypeContactList:
    case kSkinTypeActiveCallList:
    case kSkinTypeCallList:
    case kSkinTypeHyperlink:
    case kSkinTypeProgress:
    case kSkinTypeSlider:
    case kSkinTypeStatic:
    case kSkinTypeStaticV2:
    case kSkinTypeComboBoxV2:
    case kSkinTypeDateTime:
    case kSkinTypeRadio:
    case kSkinTypeCountryPrefixCombo:
    case kSkinTypeCheck: return true;
    // The EditBoxW and TextBoxW types land here as well: BindSkinControl admits them separately,
    // since their controls create a window of their own instead of taking one over.
    default: return false;
  }
}

}  // namespace

CSkinDialog::CSkinDialog(int templateId, bool mainWindow, WindowId parent)
    : CMyZorvWnd<CDialogWindow>(true, templateId, parent),
      mainWindow_(mainWindow),
      bkColor_(GetSysColor(ESysColor::kBtnFace)) {}

// The records go first: their controls are windows of this dialog.
CSkinDialog::~CSkinDialog() {
  // images_ only points at records that controls_ may own, so it is emptied before they are
  // destroyed.
  images_.clear();
  controls_.clear();
  statusBar_.reset();
}

int CSkinDialog::DoModal() {
  ZORV_TRACE("%s", "CSkinDialog::DoModal");
  ZORV_TRACE_SCOPE();
  // Lives until the function returns, so the lock stays given up for the whole modal loop.
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

bool CSkinDialog::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  // Done here and not in the constructor because CreateStatusBar is virtual, and a call from the
  // constructor would not reach a derived class's override. The null test keeps an existing bar if
  // the dialog is initialised again.
  if (mainWindow_ && !statusBar_) statusBar_ = CreateStatusBar();
  TranslateWindow(GetId(), false);
  return true;
}

// ---------------------------------------------------------------------------
// The table of records

bool CSkinDialog::HasRecord(const std::string& key) const {
  // The key must already be in lower case. An entry without a record counts as absent.
  const auto found = controls_.find(key);
  return found != controls_.end() && found->second.record != nullptr;
}

// The common end of all binding methods. With `owned` set the table keeps the record alive; with
// null the caller does. BindSkinControl refuses an id that is taken, but the Add methods come here
// without that test and replace the earlier record.
SkinControlRecord* CSkinDialog::Insert(std::unique_ptr<SkinControlRecord> owned, SkinControlRecord* record) {
  // The id may have belonged to an image record before; without this, images_ would go on pointing
  // at it after the replacement.
  images_.erase(record->id);
  SEntry& entry = controls_[record->id];
  // Destroys the record this id owned before, together with the control in it, so pointers to that
  // record must not be used after this.
  entry.owned = std::move(owned);
  entry.record = record;
  if (record->type == kSkinTypeImage) images_[record->id] = record;
  return record;
}

// The list is a snapshot of pointers: adding records to the table while looping over it does not
// disturb the loop, but replacing a record makes its pointer here invalid.
std::vector<SkinControlRecord*> CSkinDialog::Records() const {
  std::vector<SkinControlRecord*> records;
  records.reserve(controls_.size());
  for (const auto& [key, entry] : controls_) {
    if (entry.record != nullptr) records.push_back(entry.record);
  }
  return records;
}

// Creates the skinned control first and the record last, so each failure on the way drops the
// control and leaves the table as it was. Two kinds of control pass through: those that take over
// an existing control of the dialog, and those that bring their own window.
SkinControlRecord* CSkinDialog::BindSkinControl(int type, std::string_view id, int controlId) {
  const std::string key = Lower(id);
  if (key.empty() || HasRecord(key)) return nullptr;
  // Has to happen before the class name is looked up: a "List" bound as "ActiveCallList" must get
  // the class of the active call list, not that of a plain list.
  if (type == kSkinTypeList && key == kActiveCallListId) type = kSkinTypeActiveCallList;
  if (type == kSkinTypeList && key == kCallListId) type = kSkinTypeCallList;
  const bool ownWindow = type == kSkinTypeEditBoxW || type == kSkinTypeTextBoxW;
  if (!IsSubclassedType(type) && !ownWindow) return nullptr;

  // Every type let through above has a case in SkinClassOfType, so there is a name here for the
  // factory and for the trace lines.
  const char* className = SkinClassOfType(type);
  std::unique_ptr<ISkinControl> control = CreateSkinControl(className, GetId());
  if (!control) {
    ZORV_TRACE("CSkinDialog::BindSkinControl - no class %s for \"%s\"", className, key.c_str());
    return nullptr;
  }
  // Refers into the control object itself, so it stays valid when ownership moves into the record
  // below.
  CWindow& window = control->SkinWindow();
  if (ownWindow) {
    if (!window.HasWindow()) {
      ZORV_TRACE("CSkinDialog::BindSkinControl - %s for \"%s\" made no window", className, key.c_str());
      return nullptr;
    }
    // This window was not found through controlId, so the id is given to it afterwards.
    window.SetControlId(controlId);
  } else if (!window.SubclassItem(controlId, GetId())) {
    ZORV_TRACE("CSkinDialog::BindSkinControl - no control %d for \"%s\"", controlId, key.c_str());
    return nullptr;
  }
  if (type == kSkinTypeButton) control->SetSkinId(key);

  auto record = std::make_unique<SkinControlRecord>();
  record->type = type;
  record->id = key;
  record->window = &window;
  // The raw pointer is read before the next line moves the control away; in the opposite order it
  // would be null.
  record->control = control.get();
  record->ownedControl = std::move(control);
  SkinControlRecord* raw = record.get();
  return Insert(std::move(record), raw);
}

// Types that BindSkinControl makes, and those the skin walk or AddSkinView create, are refused.
// The record only points at the window: ownedControl stays empty, so replacing or destroying the
// record does not destroy the window.
SkinControlRecord* CSkinDialog::AddSkinControl(int type, std::string_view id, CWindow* window) {
  switch (type) {
    case kSkinTypeCtrl:
    case kSkinTypeContactList:
    case kSkinTypeActiveCallList:
    case kSkinTypeCallList:
    case kSkinTypeText:
    case kSkinTypeHtml:
    case kSkinTypeOwnWindow: break;
    default: return nullptr;
  }
  auto record = std::make_unique<SkinControlRecord>();
  record->type = type;
  record->id = Lower(id);
  record->window = window;
  // Null when the window has no skin setters, or when no window was passed.
  record->control = dynamic_cast<ISkinControl*>(window);
  SkinControlRecord* raw = record.get();
  return Insert(std::move(record), raw);
}

// Registers the child under its skin name, which is also the id of the View element it will look
// for. The level is computed once, at this moment: with this dialog at 0 the child gets 1, and a
// child of that child gets 2. A view must therefore be added to its parent before it receives
// children of its own.
SkinControlRecord* CSkinDialog::AddSkinView(std::string_view id, CSkinDialog* child) {
  if (child == nullptr) return nullptr;
  auto record = std::make_unique<SkinControlRecord>();
  record->type = kSkinTypeView;
  record->id = Lower(id);
  record->window = child;
  record->view = child;
  child->SetSkinName(record->id);
  child->viewLevel_ = viewLevel_ + 1;
  SkinControlRecord* raw = record.get();
  return Insert(std::move(record), raw);
}

// The table stores only the pointer, so the caller's record must outlive its entry. Type, id,
// window and control are overwritten; as the type becomes "ctrl", only a "ctrl" element can fill
// it.
SkinControlRecord* CSkinDialog::AddSkinRecord(std::string_view id, SkinControlRecord* record) {
  if (record == nullptr) return nullptr;
  record->type = kSkinTypeCtrl;
  record->id = Lower(id);
  record->window = nullptr;
  record->control = nullptr;
  return Insert(nullptr, record);
}

// Null can also mean a known record without a window, such as an image or a caller's record;
// GetSkinRecord tells the two cases apart.
CWindow* CSkinDialog::GetSkinControl(std::string_view id) const {
  const auto found = controls_.find(Lower(id));
  if (found == controls_.end() || found->second.record == nullptr) return nullptr;
  return found->second.record->window;
}

// On failure `record` is left as the caller passed it.
bool CSkinDialog::GetSkinRecord(std::string_view id, SkinControlRecord*& record) const {
  const auto found = controls_.find(Lower(id));
  if (found == controls_.end() || found->second.record == nullptr) return false;
  record = found->second.record;
  return true;
}

// ---------------------------------------------------------------------------
// Reading the skin

bool CSkinDialog::Fail(const char* method, const std::string& reason) {
  // Kept for GetLastSkinError. The result is always false, so that a caller can report and leave
  // in a single return statement.
  lastError_ = reason;
  ZORV_TRACE("CSkinDialog::%s - %s", method, reason.c_str());
  return false;
}

// The view's place and picture go too: a skin without this dialog's View
// must not place it again by the last skin's values, which are stored
// measured already.
void CSkinDialog::ResetSkinValues() {
  viewPosition_ = SkinValues{kSkinNotGiven, kSkinNotGiven, kSkinNotGiven, kSkinNotGiven};
  viewOrigins_ = SkinValues{};
  viewImage_.clear();
  viewBkMode_ = 0;
  background_ = QImage();
  for (SkinControlRecord* record : Records()) record->Reset();
}

// Reads the values but does not put them into effect; a direct caller has to call ApplySkin
// afterwards, as ApplySkinSource does. The old values are reset before the archive is opened, so
// they are gone even when this fails.
bool CSkinDialog::ApplySkinFile(const std::string& path, uint8_t flag) {
  walkFlag_ = flag;
  ResetSkinValues();
  CZipReader zip;
  // Set before the archive is opened, so that the limit holds for each item read from it.
  zip.SetMaxItemSize(kMaxSkinItemBytes);
  std::string text;
  if (!zip.Open(path)) return Fail("ApplySkinFile", "cannot open the skin archive \"" + path + "\": " + zip.GetLastError());
  if (!ReadArchiveSkinText(zip, text)) return Fail("ApplySkinFile", "no readable skin.xml in \"" + path + "\"");
  GetSkinManager().LoadFromZip(text, zip);
  return ApplyText(kSourceFile, path, 0, text, std::string());
}

bool CSkinDialog::ApplySkinResource(int resourceId, uint8_t flag) {
  walkFlag_ = flag;
  ResetSkinValues();
  const uint8_t* data = nullptr;
  size_t size = 0;
  // The built-in skin has a lookup of its own; other numbers go through the resource table.
  const bool found = resourceId == kBuiltInSkinId ? FindBuiltInSkin(data, size)
                                                  : FindResource(resourceId, kSkinResourceType, data, size);
  if (!found) return Fail("ApplySkinResource", "no skin resource " + std::to_string(resourceId));
  CZipReader zip;
  zip.SetMaxItemSize(kMaxSkinItemBytes);
  std::string text;
  // The text is read only if the archive opened, and both failures share one message.
  if (!zip.OpenFromMemory(data, size) || !ReadArchiveSkinText(zip, text)) {
    return Fail("ApplySkinResource", "skin resource " + std::to_string(resourceId) + " holds no readable skin.xml");
  }
  GetSkinManager().LoadFromZip(text, zip);
  return ApplyText(kSourceResource, std::string(), resourceId, text, std::string());
}

bool CSkinDialog::ApplySkinFolder(const std::string& folder, uint8_t flag) {
  walkFlag_ = flag;
  ResetSkinValues();
  const std::string file = FindFolderSkinFile(folder);
  if (file.empty()) return Fail("ApplySkinFolder", "no skin.xml in \"" + folder + "\"");
  std::string text;
  // If this read fails or exceeds the limit, only the skin manager is passed over; ApplyText loads
  // the file by itself and decides about success.
  if (Platform::ReadWholeFile(file, text, CXmlDocument::kMaxTextBytes)) GetSkinManager().LoadFromFolder(text, folder);
  return ApplyText(kSourceFolder, folder, 0, text, file);
}

// The text parsed again in the author's letter case (from the file for a
// folder skin), checked, and walked.
bool CSkinDialog::ApplyText(int kind, const std::string& path, int resourceId, const std::string& text,
                            const std::string& xmlFile) {
  CXmlDocument document;
  // An archive or resource skin comes with an empty xmlFile and is parsed from the text already in
  // memory.
  const bool parsed = xmlFile.empty() ? document.LoadXml(text) : document.LoadFile(xmlFile);
  if (!parsed) return Fail("ApplyText", "skin.xml does not parse: " + document.GetLastError());
  CSkinFileReader reader(kind, path, resourceId);
  std::string problem;
  if (!CheckSkinDocument(document, reader, problem)) return Fail("ApplyText", "refused: " + problem);
  // Recorded only once the document has parsed and passed the check, so a refused skin leaves the
  // source of the previous one in place.
  sourceKind_ = kind;
  sourcePath_ = path;
  if (kind == kSourceResource) resourceId_ = resourceId;
  lastError_.clear();
  return WalkSkin(document);
}

// Tries the requested source, then the built-in skin, and applies whichever was read. For a folder
// that fails, the sequence is ApplySkinFolder, a trace line, ApplySkinResource with the built-in
// id, and ApplySkin.
bool CSkinDialog::ApplySkinSource(int source, const std::string& path, uint8_t flag) {
  bool applied = false;
  switch (source) {
    case kSkinSourceArchive: applied = ApplySkinFile(path, flag); break;
    case kSkinSourceFolder: applied = ApplySkinFolder(path, flag); break;
    // `applied` stays false on purpose: the common fallback below loads the built-in skin, and the
    // trace about a failed skin is passed over for this source.
    case kSkinSourceBuiltIn: break;
    default: lastError_ = "skin source " + std::to_string(source) + " unknown"; break;
  }
  if (!applied && source != kSkinSourceBuiltIn) {
    ZORV_TRACE("CSkinDialog::ApplySkinSource - the skin \"%s\" cannot be applied (%s): the built-in skin is used",
               path.c_str(), lastError_.c_str());
  }
  if (!applied) applied = ApplySkinResource(kBuiltInSkinId, flag);
  if (!applied) {
    ZORV_TRACE("CSkinDialog::ApplySkinSource - not even the built-in skin can be applied: %s", lastError_.c_str());
    return false;
  }
  ApplySkin(0);
  return true;
}

// Walks the whole document once for this dialog and then again for each child view, which picks
// its own elements from it. The parsed document is shared, so nothing is read from disk a second
// time for the children.
bool CSkinDialog::WalkSkin(CXmlDocument& document) {
  for (SkinControlRecord* record : Records()) record->applied = false;
  SkinControlRecord scratch;
  // Points at a local object, so it is valid only during the walk and is cleared right after it.
  // The element handlers rely on it and must not run at other times.
  scratch_ = &scratch;
  document.Walk(this, &CSkinDialog::OnSkinElementThunk, walkFlag_);
  scratch_ = nullptr;
  // Fetched anew, because the walk may have added records for images and browsers.
  for (SkinControlRecord* record : Records()) {
    if (record->type != kSkinTypeView || record->view == nullptr) continue;
    CSkinDialog* child = record->view;
    // The apply methods reset only the dialog they are called on, and ApplyText stores the source
    // only there. A child gets both here, before its own walk.
    child->ResetSkinValues();
    child->sourceKind_ = sourceKind_;
    child->sourcePath_ = sourcePath_;
    child->resourceId_ = resourceId_;
    child->walkFlag_ = walkFlag_;
    child->WalkSkin(document);
  }
  return true;
}

void CSkinDialog::OnSkinElementThunk(void* userData, int kind, std::string path, std::string name,
                                     std::string parentId, std::string attribute, std::string value,
                                     uint8_t /*flag*/) {
  // The walk takes a plain function with a user pointer, so this static method leads back to the
  // object.
  static_cast<CSkinDialog*>(userData)->OnSkinElement(kind, path, name, parentId, attribute, value);
}

// An element's values gather in the scratch record while its attributes
// arrive; the walk has no end-of-element event, so they are delivered when
// the next node starts or the walk ends.
void CSkinDialog::OnSkinElement(int kind, const std::string& path, const std::string& name,
                                const std::string& parentId, const std::string& attribute, const std::string& value) {
  SkinControlRecord& scratch = *scratch_;
  if (kind == XmlWalkNode || kind == XmlWalkEnd) {
    // Must come before the reset: the scratch record still holds the previous element, which would
    // otherwise be lost.
    FlushElement();
    scratch.Reset();
    // Reset keeps the id, so it is cleared separately. Otherwise an element without an id would be
    // delivered to the record of the element before it.
    scratch.id.clear();
    if (const int type = SkinTypeOfElement(name); type >= 0) scratch.type = type;
    return;
  }
  if (kind != XmlWalkAttribute) return;
  const std::string lowerValue = Lower(value);
  // Tested on each attribute, whatever its name, and before the level is looked at, so the type is
  // right when the element is delivered.
  if (lowerValue == "contactlist") scratch.type = kSkinTypeContactList;
  // Depth counts the views above the element: a dialog takes the elements
  // of its own level, and View elements at any level.
  const int depth = CountOf(Lower(path), "view") - 1;
  // A path with two views gives depth 1: a pane at level 1 takes the element, and the main dialog
  // at level 0 passes over it unless it is a View itself.
  if (depth != viewLevel_ && scratch.type != kSkinTypeView) return;
  if (Platform::EqualsNoCase(attribute, "id")) {
    OnIdAttribute(lowerValue, parentId);
    return;
  }
  OnAttribute(Lower(attribute), value, lowerValue);
}

// Delivers the gathered element to one of two places: the dialog's own view values if the id is
// its skin name, or else the record bound under that id. Elements without an id or without a
// record are dropped; the first event of a walk also ends here, with nothing gathered yet.
void CSkinDialog::FlushElement() {
  SkinControlRecord& scratch = *scratch_;
  if (scratch.id.empty()) return;
  if (Platform::EqualsNoCase(scratch.id, skinName_)) {
    viewPosition_ = scratch.position;
    viewOrigins_ = scratch.origins;
    viewImage_ = scratch.imageName;
    // The view's background colour comes from the mask colour, which "bkcolor" sets along with
    // "maskcolor"; without either it is the desktop's button face colour.
    bkColor_ = scratch.maskColor;
    viewMaskColor_ = scratch.maskColor;
    viewBkMode_ = scratch.bkMode;
    viewCaption_ = scratch.caption;
    return;
  }
  const auto found = controls_.find(scratch.id);
  if (found == controls_.end() || found->second.record == nullptr) return;
  // Mirrors the change of type made when the list was bound. Without it the element would still
  // have the type "List" (5) while the record has 7 or 8, and CopySkinValues would refuse it.
  if (scratch.id == kActiveCallListId) scratch.type = kSkinTypeActiveCallList;
  if (scratch.id == kCallListId) scratch.type = kSkinTypeCallList;
  found->second.record->CopySkinValues(scratch);
}

// Images, browsers and offline images need no binding in code: their records are created here,
// when the id arrives. The values follow in FlushElement, which finds the new record by its id, so
// attributes before and after the id both count.
void CSkinDialog::OnIdAttribute(const std::string& lowerValue, const std::string& parentId) {
  SkinControlRecord& scratch = *scratch_;
  scratch.id = lowerValue;
  // Only the direct children of this dialog's own View make records here.
  if (!Platform::EqualsNoCase(parentId, skinName_)) return;
  // An id starting with '#' creates no record. An existing record is kept, so walking another skin
  // with the same id does not create a second browser or image.
  if (lowerValue.empty() || lowerValue.front() == '#' || HasRecord(lowerValue)) return;
  if (scratch.type == kSkinTypeImage) {
    auto record = std::make_unique<SkinControlRecord>();
    record->type = kSkinTypeImage;
    record->id = lowerValue;
    record->image = std::make_unique<CSkinImage>(this);
    SkinControlRecord* raw = record.get();
    Insert(std::move(record), raw);
  } else if (scratch.type == kSkinTypeBrowser) {
    std::unique_ptr<ISkinControl> browser = CreateSkinControl(kSkinBrowserClass, GetId());
    // Since no record is inserted in this case, the next walk tries to create the browser again.
    if (!browser || !browser->SkinWindow().HasWindow()) {
      ZORV_TRACE("CSkinDialog::OnSkinElement - no browser for \"%s\": the element is left out", lowerValue.c_str());
      return;
    }
    auto record = std::make_unique<SkinControlRecord>();
    record->type = kSkinTypeBrowser;
    record->id = lowerValue;
    record->window = &browser->SkinWindow();
    record->control = browser.get();
    record->ownedControl = std::move(browser);
    SkinControlRecord* raw = record.get();
    Insert(std::move(record), raw);
  } else if (scratch.type == kSkinTypeOfflineImage) {
    // Has neither window nor control; it exists to hold the values and the picture data.
    auto record = std::make_unique<SkinControlRecord>();
    record->type = kSkinTypeOfflineImage;
    record->id = lowerValue;
    SkinControlRecord* raw = record.get();
    Insert(std::move(record), raw);
  }
}

// Stores one attribute in the scratch record; names that match no branch are ignored. Nearly all
// values are read from the lowered text.
void CSkinDialog::OnAttribute(const std::string& attribute, const std::string& value, const std::string& lower) {
  SkinControlRecord& s = *scratch_;
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (attribute == name) return true;
    }
    return false;
  };
  auto number = [&]() { return SkinTextToInt(lower); };
  if (is({"left"})) {
    ParseSkinPosition(lower, s.position[kSkinLeft], s.origins[kSkinLeft]);
  } else if (is({"top"})) {
    ParseSkinPosition(lower, s.position[kSkinTop], s.origins[kSkinTop]);
  } else if (is({"right"})) {
    // A right edge is stored as a width, measured from the left gathered so far, so "left" has to
    // precede it: left 10 and right 110 give width 100. The origin goes to the left slot.
    int right = 0;
    ParseSkinPosition(lower, right, s.origins[kSkinLeft]);
    s.position[kSkinWidth] = right - s.position[kSkinLeft];
  } else if (is({"bottom"})) {
    // Works like "right", with the top: top 20 and bottom 50 give height 30.
    int bottom = 0;
    ParseSkinPosition(lower, bottom, s.origins[kSkinTop]);
    s.position[kSkinHeight] = bottom - s.position[kSkinTop];
  } else if (is({"width"})) {
    ParseSkinPosition(lower, s.position[kSkinWidth], s.origins[kSkinWidth]);
  } else if (is({"height"})) {
    ParseSkinPosition(lower, s.position[kSkinHeight], s.origins[kSkinHeight]);
  } else if (is({"anchor"})) {
    s.anchors |= ParseSkinAnchors(lower);
  } else if (is({"bkmode"})) {
    // One value sets a single mode, the first that matches in this order: "stretch mask" sets only
    // kSkinBkStretch.
    if (lower.find("stretch") != std::string::npos) {
      s.bkMode |= kSkinBkStretch;
    } else if (lower.find("tile") != std::string::npos) {
      s.bkMode |= kSkinBkTile;
    } else if (lower.find("mask") != std::string::npos) {
      s.bkMode |= kSkinBkMask;
    }
  } else if (is({"maskcolor"})) {
    ParseSkinColor(lower, s.maskColor);
  } else if (is({"bitmap", "image", "normal"})) {
    s.imageName = lower;
  } else if (is({"pressed"})) {
    s.pressedImage = lower;
  } else if (is({"disabled"})) {
    s.disabledImage = lower;
  } else if (is({"tooltip"})) {
    s.tooltip = lower;
  } else if (is({"orientation"})) {
    // Any other word leaves the orientation at 0, which means none.
    if (lower == "lr") s.orientation = 1;
    if (lower == "rl") s.orientation = 2;
    if (lower == "tb") s.orientation = 3;
    if (lower == "bt") s.orientation = 4;
  } else if (is({"bkcolor"})) {
    // Parsed into a local first, so a value that does not parse changes none of the three colours.
    ColorRef color = 0;
    if (ParseSkinColor(lower, color)) s.maskColor = s.bkColor1 = s.bkColor2 = color;
  } else if (is({"bkcolor1"})) {
    ParseSkinColor(lower, s.bkColor1);
  } else if (is({"bkcolor2", "bordercolor"})) {
    ParseSkinColor(lower, s.bkColor2);
  } else if (is({"fontfile", "ff"})) {
    s.fontFile = lower;
  } else if (is({"fontname", "fn"})) {
    s.fontName = lower;
  } else if (is({"fontsize", "fs"})) {
    // Skins may write the size with either sign; it is stored as a negative character height, so
    // 12 and -12 both become -12, and 0 stays 0.
    s.fontSize = number() > 0 ? -number() : number();
  } else if (is({"fontsizepressed", "fzp"})) {
    s.pressedFontSize = number() > 0 ? -number() : number();
  } else if (is({"textlocation", "tl"})) {
    for (const SLocation& entry : kTextLocations) {
      if (lower == entry.a || lower == entry.b) s.textLocation = entry.location;
    }
  } else if (is({"horizontaltextmargin", "htm"})) {
    s.horizontalTextMargin = number();
  } else if (is({"verticaltextmargin", "vtm"})) {
    s.verticalTextMargin = number();
  } else if (is({"textcolor", "tc"})) {
    // Sets both text colours. As attributes apply in the order they arrive, a "color2" after this
    // one replaces only the second.
    s.textColorSet = ParseSkinColor(lower, s.textColor);
    s.secondColorSet = ParseSkinColor(lower, s.secondColor);
  } else if (is({"color1", "textcolor1"})) {
    s.textColorSet = ParseSkinColor(lower, s.textColor);
  } else if (is({"color2", "textcolor2", "textcolorpressed"})) {
    s.secondColorSet = ParseSkinColor(lower, s.secondColor);
  } else if (is({"color3"})) {
    s.thirdColorSet = ParseSkinColor(lower, s.thirdColor);
  } else if (is({"selectedtextcolor", "textcolorselected"})) {
    ParseSkinColor(lower, s.selectedTextColor);
  } else if (is({"textcolorhover", "hovertextcolor"})) {
    // The flag follows the parse result, so a colour that cannot be read counts as not given.
    s.hoverColorSet = ParseSkinColor(lower, s.hoverColor);
  } else if (is({"selectedbkcolor"})) {
    ParseSkinColor(lower, s.selectedBkColor);
  } else if (is({"itemheight"})) {
    s.itemHeight = number();
  } else if (is({"caption"})) {
    s.caption = IsYes(lower);
  } else if (is({"border"})) {
    s.border = IsYes(lower);
  } else if (is({"hyperlink"})) {
    s.hyperlink = lower;
  } else if (is({"text"})) {
    // The one attribute taken from the original value, because this text is shown and must keep
    // its letter case.
    s.text = value;
  } else if (is({"fixtext"})) {
    s.fixText = IsYes(lower);
  } else if (is({"cursor"})) {
    s.handCursor = lower == "hand";
  } else if (is({"logo"})) {
    s.logo = IsYes(lower);
  }
}

}  // namespace Zorv::Ui
