/*
 * Finds the skin to use, keeps its skin.xml parsed in lower case and answers queries for values
 * and images. Load picks a source, and each source ends in LoadFromZip or LoadFromFolder, which
 * parse the text first and switch the image source only after that. Images then come from the
 * cache, else from the open archive, else from the folder. ReadArchiveSkinText also records where
 * skin.xml lies in the shared SkinArchiveFolder(), which ReadItem uses later, so an archive's text
 * has to be read before its images are.
 */
#include "ui/skin/SkinManager.h"

#include <QResource>
#include <filesystem>
#include <cctype>
#include <system_error>

#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/skin/SkinPosition.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/xml/XmlDocument.h"

namespace Zorv::Ui {

namespace fs = std::filesystem;

namespace {

// Where the build puts the built-in skin archive among the program's
// embedded files (app/res/CMakeLists.txt).
constexpr const char* kEmbeddedSkinPath = ":/zorv/skin/builtin-skin.zip";

// The length is compared first: with a shorter text the start position of the substring would wrap
// around below zero.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && Platform::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// One to two hexadecimal digits after optional blanks, as "%02x" reads them.
bool ReadHexByte(std::string_view& text, int& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int digits = 0;
  value = 0;
  // Two digits at most, so that "FF8000" splits into three bytes across three calls.
  while (digits < 2 && !text.empty() && std::isxdigit(static_cast<unsigned char>(text.front()))) {
    const char c = Platform::ToLowerAscii(text.front());
    // Digits sort below letters in ASCII and the letter is already lower case: 'f' gives 15, and
    // "ff" gives 15 * 16 + 15 = 255.
    value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0;
}

// A decimal number after optional blanks, as "%d" reads it.
bool ReadDecimal(std::string_view& text, int& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t digitsAt = i;
  if (digitsAt < text.size() && (text[digitsAt] == '+' || text[digitsAt] == '-')) ++digitsAt;
  size_t end = digitsAt;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A sign without a digit behind it is no number; `text` is still whole at this point.
  if (end == digitsAt) return false;
  // The piece still carries its blanks and sign, which SkinTextToInt reads along with the digits.
  value = SkinTextToInt(text.substr(0, end));
  text.remove_prefix(end);
  return true;
}

// Takes one comma that must come at once, so "255 ,128,0" fails on the blank.
bool SkipComma(std::string_view& text) {
  if (text.empty() || text.front() != ',') return false;
  text.remove_prefix(1);
  return true;
}

// Resolves links and ".." and needs the path to exist. A failure comes back as an empty path
// instead of an exception, so callers test for empty.
fs::path CanonicalOrEmpty(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? fs::path() : canonical;
}

// Compares whole path parts, not characters, so "/a/skin2" does not count as inside "/a/skin".
// Both paths must be canonical, or a ".." would be compared as a plain name. The folder itself
// counts as inside.
bool IsInside(const fs::path& inner, const fs::path& folder) {
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (i == inner.end() || *i != *f) return false;
  }
  return true;
}

// The entry of `folder` named `part`: that exact name when it exists, else
// the first in name order that equals it without regard to case.
bool FindEntryNoCase(const fs::path& folder, const std::string& part, fs::path& found) {
  std::error_code error;
  if (fs::exists(folder / part, error)) {
    found = folder / part;
    return true;
  }
  std::string best;
  // A directory lists its entries in no fixed order, so the smallest matching name is kept: of
  // "Key.bmp" and "KEY.bmp" it is "KEY.bmp". With the error code, a folder that cannot be read
  // ends the loop instead of throwing.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (Platform::EqualsNoCase(name, part) && (best.empty() || name < best)) best = name;
  }
  if (best.empty()) return false;
  found = folder / best;
  return true;
}

}  // namespace

bool ParseSkinColor(std::string_view text, ColorRef& color) {
  if (text.empty()) return false;
  int red = 0;
  int green = 0;
  int blue = 0;
  if (text.front() == '#') {
    text.remove_prefix(1);
    // Each call takes its digits off the front of `text`, so the calls must stay in the order red,
    // green, blue. The numbers go to locals first, which keeps `color` untouched on failure.
    if (!ReadHexByte(text, red) || !ReadHexByte(text, green) || !ReadHexByte(text, blue)) return false;
  } else {
    if (!ReadDecimal(text, red) || !SkipComma(text) || !ReadDecimal(text, green) || !SkipComma(text) ||
        !ReadDecimal(text, blue)) {
      return false;
    }
  }
  // The mask keeps the low 8 bits: 300 becomes 300 - 256 = 44, and -1 becomes 255.
  color = Rgb(static_cast<uint8_t>(red & 0xFF), static_cast<uint8_t>(green & 0xFF), static_cast<uint8_t>(blue & 0xFF));
  return true;
}

SSkinChoice ReadSkinChoice() {
  SSkinChoice choice;
  choice.source = static_cast<int32_t>(Ng::AppRegGetInt(kActiveSkinSection, kSkinSourceValue, kSkinSourceBuiltIn));
  choice.path = Ng::AppRegGetString(kActiveSkinSection, kSkinPathValue, std::string());
  choice.builtInIndex = static_cast<int32_t>(Ng::AppRegGetInt(kActiveSkinSection, kInternalSkinValue, 0));
  return choice;
}

// Each result is stored before they are combined, so a failed write does not keep the later ones
// from being tried.
bool WriteSkinChoice(const SSkinChoice& choice) {
  const bool path = Ng::AppRegWrite(kActiveSkinSection, kSkinPathValue, nullptr, &choice.path, nullptr);
  const bool source = Ng::AppRegWriteInt(kActiveSkinSection, kSkinSourceValue, static_cast<uint32_t>(choice.source));
  const bool index =
      Ng::AppRegWriteInt(kActiveSkinSection, kInternalSkinValue, static_cast<uint32_t>(choice.builtInIndex));
  return path && source && index;
}

bool IsSkinEditMode() { return HasCommandLineSwitch("skinedit") || HasCommandLineSwitch("editskin"); }

bool FindBuiltInSkin(const uint8_t*& data, size_t& size) {
  // Once the embedded archive has been registered below, later calls are answered here.
  if (FindResource(kBuiltInSkinId, kSkinResourceType, data, size)) return true;
  // The embedded file's bytes stay mapped while the program runs, as a
  // registered resource must; uncompressed, since a zip gains nothing.
  const QResource embedded(QString::fromLatin1(kEmbeddedSkinPath));
  // For a compressed resource data() would hand out the compressed bytes, which the zip reader
  // could not open.
  if (!embedded.isValid() || embedded.compressionAlgorithm() != QResource::NoCompression || embedded.size() <= 0) {
    ZORV_TRACE("FindBuiltInSkin - the program holds no built-in skin");
    return false;
  }
  RegisterResource(kBuiltInSkinId, kSkinResourceType, embedded.data(), static_cast<size_t>(embedded.size()));
  return FindResource(kBuiltInSkinId, kSkinResourceType, data, size);
}

bool ReadArchiveSkinText(CZipReader& zip, std::string& text) {
  std::string folder;
  if (!zip.FindItemFolder(kSkinFileName, folder)) {
    ZORV_TRACE("ReadArchiveSkinText - the archive holds no %s", kSkinFileName);
    return false;
  }
  // ReadItem puts this text directly before an image name, so it is either empty or ends in its
  // separator, as in "Blue/" and "Blue/logo.png".
  SkinArchiveFolder() = folder;
  const std::string item = folder + kSkinFileName;
  // The reader belongs to the caller: its limit is changed for the text alone and put back below
  // on success and failure alike, so no return may come in between.
  const uint64_t savedLimit = zip.GetMaxItemSize();
  zip.SetMaxItemSize(CXmlDocument::kMaxTextBytes);
  uint64_t size = 0;
  bool ok = zip.GetItemSize(item, size);
  if (ok) {
    // The text must have its full size before the reader writes into it. `length` goes in as the
    // room there is and comes back as the bytes written, to which the text is then cut.
    text.assign(static_cast<size_t>(size), '\0');
    uint64_t length = size;
    ok = zip.UnzipItemToMemory(item, text.data(), length);
    if (ok) text.resize(static_cast<size_t>(length));
  }
  zip.SetMaxItemSize(savedLimit);
  if (!ok) ZORV_TRACE("ReadArchiveSkinText - cannot read %s: %s", item.c_str(), zip.GetLastError().c_str());
  return ok;
}

std::string FindFolderSkinFile(const std::string& folder) {
  std::string path;
  if (folder.empty() || !ResolveSkinFolderFile(folder, kSkinFileName, path)) return std::string();
  return path;
}

// Walks from the canonical root down one part at a time, matching each part against the entries
// that exist, and checks the real place of the result at the end. `path` is written only on
// success.
bool ResolveSkinFolderFile(const std::string& folder, std::string_view name, std::string& path) {
  if (folder.empty() || !CZipReader::IsSafeItemName(name)) return false;
  const fs::path root = CanonicalOrEmpty(folder);
  if (root.empty()) return false;
  fs::path current = root;
  std::string part;
  auto step = [&]() {
    // Doubled or trailing separators give an empty part; like "." it stays in the current folder.
    if (part.empty() || part == ".") return true;
    fs::path next;
    if (!FindEntryNoCase(current, part, next)) return false;
    current = next;
    return true;
  };
  for (const char c : name) {
    // A backslash separates too, since on Linux it would otherwise be read as a letter of the file
    // name.
    if (c == '/' || c == '\\') {
      if (!step()) return false;
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part has no separator behind it, so the loop has not stepped into it yet.
  if (!step()) return false;
  // A link inside the folder may point anywhere: what counts is where the
  // file really is.
  const fs::path real = CanonicalOrEmpty(current);
  std::error_code error;
  // A folder passes the inside test, the root included, so the test for a regular file is what
  // refuses it.
  if (real.empty() || !IsInside(real, root) || !fs::is_regular_file(real, error)) return false;
  path = real.string();
  return true;
}

// ---------------------------------------------------------------------------

CSkinManager::CSkinManager() = default;
// Defined here because the unique_ptr needs the complete CXmlDocument to delete it, and the header
// only declares that class.
CSkinManager::~CSkinManager() = default;

CSkinManager& GetSkinManager() {
  // Built at the first call and kept until the program ends.
  static CSkinManager manager;
  return manager;
}

bool CSkinManager::Load() {
  document_ = std::make_unique<CXmlDocument>();
  if (!document_->Create()) return false;
  int source = kSkinSourceBuiltIn;
  std::string path;
  // Outside edit mode the profile is not even read, so a stored choice has no effect.
  if (IsSkinEditMode()) {
    const SSkinChoice choice = ReadSkinChoice();
    source = choice.source;
    path = choice.path;
  }
  bool loaded = false;
  switch (source) {
    case kSkinSourceArchive: loaded = LoadArchiveFile(path); break;
    case kSkinSourceFolder: loaded = LoadFolder(path); break;
    case kSkinSourceBuiltIn: loaded = LoadBuiltIn(); break;
    default: ZORV_TRACE("CSkinManager::Load - skin source %d unknown", source); break;
  }
  // An unknown source ends up here as well. When the built-in skin itself failed, there is nothing
  // left to fall back to.
  if (!loaded && source != kSkinSourceBuiltIn) {
    ZORV_TRACE("CSkinManager::Load - the skin of source %d at \"%s\" cannot be read, the built-in skin is loaded",
               source, path.c_str());
    // The result is dropped: Load tells whether there is a document to query, not whether a skin
    // is in it.
    LoadBuiltIn();
  }
  return true;
}

void CSkinManager::Unload() {
  version_ = 1;
  // The queries and ParseXml test this pointer, so they fail from here on until Load makes a new
  // document.
  document_.reset();
  folder_.clear();
  archive_.Close();
  images_.clear();
}

bool CSkinManager::IsLoaded() const { return document_ != nullptr; }

bool CSkinManager::LoadBuiltIn() {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!FindBuiltInSkin(data, size)) return false;
  CZipReader zip;
  if (!zip.OpenFromMemory(data, size)) return false;
  // The local reader may go out of scope afterwards, since LoadFromZip opens archive_ on the same
  // source.
  return LoadFromOpenArchive(zip);
}

bool CSkinManager::LoadArchiveFile(const std::string& path) {
  CZipReader zip;
  if (!zip.Open(path)) return false;
  return LoadFromOpenArchive(zip);
}

bool CSkinManager::LoadFromOpenArchive(CZipReader& zip) {
  std::string text;
  if (!ReadArchiveSkinText(zip, text)) return false;
  return LoadFromZip(text, zip);
}

bool CSkinManager::LoadFolder(const std::string& path) {
  const std::string file = FindFolderSkinFile(path);
  std::string text;
  // The text of a folder skin is held to the same size limit as that of an archive.
  if (file.empty() || !Platform::ReadWholeFile(file, text, CXmlDocument::kMaxTextBytes)) {
    ZORV_TRACE("CSkinManager::LoadFolder - no readable %s in \"%s\"", kSkinFileName, path.c_str());
    return false;
  }
  // The folder is passed on as given, not in canonical form; ResolveSkinFolderFile resolves it
  // anew at each lookup.
  return LoadFromFolder(text, path);
}

// Each source replaces the other: images come from the skin loaded last,
// not from an archive that an earlier skin left open.
bool CSkinManager::LoadFromFolder(std::string_view text, const std::string& folder) {
  if (!ParseXml(text)) return false;
  // ReadItem asks an open archive first and does not go on to the folder, so one left open would
  // hide this skin's files.
  archive_.Close();
  folder_ = folder;
  return true;
}

bool CSkinManager::LoadFromZip(std::string_view text, const CZipReader& zip) {
  if (!ParseXml(text)) return false;
  folder_.clear();
  if (!archive_.OpenSameAs(zip)) return false;
  // ReadItem allocates the size the archive states for an entry, so the cap has to be in place
  // before the first image is read.
  archive_.SetMaxItemSize(kMaxSkinItemBytes);
  return true;
}

bool CSkinManager::ParseXml(std::string_view text) {
  // The cache is keyed by name alone, and the new skin may use a name for another picture. It is
  // emptied even when the parse below fails.
  images_.clear();
  if (!document_) return false;
  if (!document_->LoadXml(text, EXmlLetterCase::kLower)) {
    ZORV_TRACE("CSkinManager::ParseXml - %s", document_->GetLastError().c_str());
    return false;
  }
  // The version is the skin's own: one without it is of the first
  // generation, whatever the skin before it was.
  std::string version;
  // Asks the document just parsed, so this must follow LoadXml; after a failed parse the return
  // above keeps the old number.
  version_ = GetAttribute("skin", "version", version) ? SkinTextToInt(version) : 0;
  return true;
}

// Must fold as LoadXml does with kLower; a difference between the two would make queries miss
// elements that exist.
std::string CSkinManager::Lower(std::string_view text) const { return Platform::ToLowerAscii(text); }

bool CSkinManager::GetAttribute(std::string_view path, std::string_view attribute, std::string& value) const {
  if (!document_) return false;
  return document_->SelectAttribute(Lower(path), {}, Lower(attribute), value);
}

bool CSkinManager::GetElementAttribute(std::string_view path, std::string_view id, std::string_view attribute,
                                       std::string& value) const {
  if (!document_) return false;
  // The id is bound to $id as a value, so a quote in it is just another character to compare.
  return document_->SelectAttribute(Lower(path) + "[@id=$id]", {{"id", Lower(id)}}, Lower(attribute), value);
}

bool CSkinManager::GetElementColor(std::string_view path, std::string_view id, std::string_view attribute,
                                   ColorRef& color) const {
  std::string text;
  return GetElementAttribute(path, id, attribute, text) && ParseSkinColor(text, color);
}

bool CSkinManager::GetElementInt(std::string_view path, std::string_view id, std::string_view attribute,
                                 int& value) const {
  std::string text;
  if (!GetElementAttribute(path, id, attribute, text)) return false;
  // "12px" gives 12, and "x" gives 0 although the query still answers true.
  value = SkinTextToInt(text);
  return true;
}

bool CSkinManager::GetElementBool(std::string_view path, std::string_view id, std::string_view attribute,
                                  bool& value) const {
  std::string text;
  if (!GetElementAttribute(path, id, attribute, text)) return false;
  // Comparing with lower case is enough, since the document is folded: "Yes" in a skin arrives as
  // "yes". "1" counts as false.
  value = text == "true" || text == "yes";
  return true;
}

bool CSkinManager::GetChildAttributes(std::string_view path, std::string_view id, std::string_view childPath,
                                      std::vector<std::string>& ids) const {
  if (!document_) return false;
  // The child path follows the id condition, as in skin/view[@id=$id]/image, so images of other
  // views are left out.
  const std::string xpath = Lower(path) + "[@id=$id]/" + Lower(childPath);
  return document_->SelectAttributes(xpath, {{"id", Lower(id)}}, "id", ids) > 0;
}

bool CSkinManager::ReadItem(const std::string& name, std::vector<uint8_t>& bytes) {
  if (archive_.IsOpen()) {
    uint64_t size = 0;
    std::string item = name;
    if (!archive_.GetItemSize(item, size)) {
      // Without a folder the second name would equal the first, which was not found.
      if (SkinArchiveFolder().empty()) return false;
      item = SkinArchiveFolder() + name;
      if (!archive_.GetItemSize(item, size)) return false;
    }
    bytes.resize(static_cast<size_t>(size));
    uint64_t length = size;
    // On failure `bytes` may already have been resized, so its content counts only when the answer
    // is true.
    if (!archive_.UnzipItemToMemory(item, bytes.data(), length)) return false;
    bytes.resize(static_cast<size_t>(length));
    return true;
  }
  std::string path;
  if (folder_.empty() || !ResolveSkinFolderFile(folder_, name, path)) return false;
  return ReadFileBytes(path, bytes);
}

bool CSkinManager::ReadSkinFile(const std::string& name, std::vector<uint8_t>& bytes) {
  return !name.empty() && ReadItem(name, bytes);
}

bool CSkinManager::LoadSkinImage(const std::string& name, CGdiImage* holder, QImage* bitmap) {
  if (name.empty()) return false;
  // "Logo.bmp" and "LOGO.bmp" share one cache entry.
  const std::string key = Lower(name);
  auto cached = images_.find(key);
  if (cached == images_.end()) {
    std::vector<uint8_t> bytes;
    CGdiImage image;
    if (!ReadItem(name, bytes) || !image.LoadFromMemory(bytes.data(), bytes.size())) return false;
    // Only decoded pictures are stored; one that is missing or unreadable is looked up again at
    // each call.
    cached = images_.emplace(key, image).first;
  }
  const CGdiImage& image = cached->second;
  if (holder != nullptr) holder->Assign(image);
  // The ending of the name chooses the form, not the content of the file.
  if (bitmap != nullptr) *bitmap = EndsWithNoCase(name, ".bmp") ? image.GetImage() : image.GetBitmap();
  return true;
}

}  // namespace Zorv::Ui
