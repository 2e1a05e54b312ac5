// The skin manager: the active skin's document and where its images come
// from. A skin is skin.xml with the images, fonts and colours it names,
// taken from the archive built into the program (resource "SKIN" 871), from
// a skin archive file (.skin, .zip) or from a skin folder.
//
// There is one manager (GetSkinManager). The main window loads the first
// skin into it at start (Load); every skin a skinned dialog applies later
// is handed to it again (LoadFromZip, LoadFromFolder), so it always holds
// the skin applied last. Views read their values by element path and id:
//
//   ColorRef back = Rgb(255, 255, 255);                    // the default stays
//   GetSkinManager().GetElementColor("skin/view/view/list", "CallList1", "bkcolor", back);
//   CGdiImage splash;
//   GetSkinManager().LoadSkinImage("Splash.bmp", &splash, nullptr);
//
// The manager's copy of skin.xml is folded to lower case as a whole, so
// paths, ids and attribute names may be written in any case and every text
// a query answers is lower case; the skinned dialogs, which need the
// author's letter case, parse the text again themselves. A query that finds
// nothing answers false and leaves its out value alone, so each caller's
// default stays in force.
//
// Skins come from outside, so: ids reach the queries as XPath variables,
// never as expression text; a folder skin's files are found without regard
// to letter case, only by names that stay inside the folder (no "..", no
// absolute path, no link that leads out); archive items are read under the
// archive reader's limits; pictures decode under CGdiImage's.
//
// GUI thread only (image loading uses the toolkit's image readers).
#pragma once

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/SkinValues.h"
#include "ui/skin/zip/ZipReader.h"

namespace Zorv::Ui {

class CXmlDocument;

// Where a skin comes from, as the profile ("ActiveSkin", "iSkinSource")
// and the skin selection dialog number them.
enum ESkinSource : int {
  kSkinSourceBuiltIn = 0,
  kSkinSourceArchive = 1,
  kSkinSourceFolder = 2,
};

inline constexpr int kBuiltInSkinId = 871;
inline constexpr const char* kSkinResourceType = "SKIN";
inline constexpr const char* kSkinFileName = "skin.xml";
// The profile section and values of the skin choice.
inline constexpr const char* kActiveSkinSection = "ActiveSkin";
inline constexpr const char* kSkinSourceValue = "iSkinSource";
inline constexpr const char* kSkinPathValue = "sSkinSource";
inline constexpr const char* kInternalSkinValue = "iInternalSkin";
// Skin archives hold small pictures: an entry larger than this is refused.
inline constexpr uint64_t kMaxSkinItemBytes = 16ull * 1024 * 1024;

// The skin the user chose (profile section "ActiveSkin"): the path of an
// archive file or folder, the source, and the index of the built-in skin.
struct SSkinChoice {
  std::string path;
  int source = kSkinSourceBuiltIn;
  int builtInIndex = 0;
  friend bool operator==(const SSkinChoice&, const SSkinChoice&) = default;
};
SSkinChoice ReadSkinChoice();
bool WriteSkinChoice(const SSkinChoice& choice);

// A skin colour: "#RRGGBB" (hexadecimal, at most two digits each) or
// "R,G,B" (decimal, blanks allowed before each number, each reduced to its
// low 8 bits). False, `color` untouched, for anything else.
bool ParseSkinColor(std::string_view text, ColorRef& color);

// True when the program runs with the switch "skinedit" or "editskin":
// only then does the profile's skin choice count.
bool IsSkinEditMode();

// The built-in skin archive: resource "SKIN" 871 when the program
// registered one, else the archive the build embedded.
bool FindBuiltInSkin(const uint8_t*& data, size_t& size);

// skin.xml out of an open archive: the folder of the first entry named
// skin.xml (any case) becomes SkinArchiveFolder(). False, with the reason
// traced, when there is none or it cannot be read.
bool ReadArchiveSkinText(CZipReader& zip, std::string& text);
// The path of skin.xml in a skin folder (any letter case), empty when none.
std::string FindFolderSkinFile(const std::string& folder);
// The path of the file `name` (a relative name, '/' or '\' between its
// parts, each part matched without regard to case) inside `folder`; false
// when there is none or the name would lead out of the folder.
bool ResolveSkinFolderFile(const std::string& folder, std::string_view name, std::string& path);

// It answers the skinned windows that read their own values (the HTML and
// text windows of ui/skin/controls, through ISkinValues).
class CSkinManager final : public ISkinValues {
 public:
  CSkinManager();
  ~CSkinManager();
  CSkinManager(const CSkinManager&) = delete;
  CSkinManager& operator=(const CSkinManager&) = delete;

  // Creates the document and loads the skin to start with: the built-in
  // one, or in skin-edit mode the profile's choice (falling back to the
  // built-in skin, traced, when that cannot be read). True also when no
  // skin could be read.
  bool Load();
  // Version 1, no document, no folder, archive closed.
  void Unload();
  bool IsLoaded() const;
  int GetVersion() const { return version_; }

  // The skin text with where its images come from. A parse that fails
  // leaves archive and folder as they were.
  bool LoadFromFolder(std::string_view text, const std::string& folder);
  // Reopens the manager's archive on the source `zip` is open on.
  bool LoadFromZip(std::string_view text, const CZipReader& zip);
  // Folds the text to lower case and parses it; the version is the root's
  // "version", 0 without one. A text that does not parse leaves an empty
  // document (every query fails) and the version.
  bool ParseXml(std::string_view text);

  // ---- queries (paths and names in any letter case)
  bool GetAttribute(std::string_view path, std::string_view attribute, std::string& value) const;
  // The element at `path` whose "id" is `id`.
  bool GetElementAttribute(std::string_view path, std::string_view id, std::string_view attribute,
                           std::string& value) const override;
  bool GetElementColor(std::string_view path, std::string_view id, std::string_view attribute,
                       ColorRef& color) const override;
  // The leading decimal number of the text (0 without one).
  bool GetElementInt(std::string_view path, std::string_view id, std::string_view attribute, int& value) const;
  // True for "true" and "yes", false for any other text; answers whether
  // the attribute exists.
  bool GetElementBool(std::string_view path, std::string_view id, std::string_view attribute,
                      bool& value) const override;
  // Appends the ids of the children at `childPath` of that element, in
  // document order; true when one was appended.
  bool GetChildAttributes(std::string_view path, std::string_view id, std::string_view childPath,
                          std::vector<std::string>& ids) const;

  // ---- images of the active skin: from the open archive (under the bare
  // name, else under SkinArchiveFolder()), else from the skin folder. The
  // holder receives the picture, `bitmap` the picture as a plain bitmap
  // (a BMP as it is, others over opaque black); either may be null.
  bool LoadSkinImage(const std::string& name, CGdiImage* holder, QImage* bitmap) override;
  // The bytes of a file of the active skin (a font).
  bool ReadSkinFile(const std::string& name, std::vector<uint8_t>& bytes);
  // Is an archive open, and the skin folder (empty unless a folder skin).
  bool IsArchiveOpen() const { return archive_.IsOpen(); }
  const std::string& GetFolder() const { return folder_; }

 private:
  bool LoadBuiltIn();
  bool LoadArchiveFile(const std::string& path);
  bool LoadFolder(const std::string& path);
  bool LoadFromOpenArchive(CZipReader& zip);
  std::string Lower(std::string_view text) const;
  bool ReadItem(const std::string& name, std::vector<uint8_t>& bytes);

  int version_ = 0;
  std::unique_ptr<CXmlDocument> document_;
  std::string folder_;
  CZipReader archive_;
  // Pictures decoded since the skin was last loaded, by lower-case name;
  // windows paint their skin images on every paint.
  std::map<std::string, CGdiImage> images_;
};

CSkinManager& GetSkinManager();

}  // namespace Zorv::Ui
