/*
 * Loads, saves and looks up the pairs of English text and translation that a language file holds,
 * and finds such files in the program's or the user's folder. Loading runs from
 * ResolveLanguageFilePath through CLangFileText to LoadText, which fills the table; Lookup hands a
 * translation out only if its printf placeholders fit the source. A translator's mutex_ guards its
 * data, while the two folder paths are shared by the whole process under a mutex of their own.
 * Neither mutex is taken twice by one thread, so code that holds one must not call a method that
 * locks it.
 */
#include "ui/skin/translation/Translator.h"

#include <algorithm>
#include <climits>

#include "framework/tables/MemDbs.h"
#include "framework/trace/Trace.h"
#include "framework/util/FileVersion.h"
#include "framework/util/PrintfFormat.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/skin/translation/LangFileText.h"
#include "ui/skin/translation/TranslateModel.h"

namespace Zorv::Ui {
namespace {

constexpr std::string_view kFileVersionKey = "FILEVERSION=";
constexpr std::string_view kLanguageKey = "LANGUAGE=";
constexpr std::string_view kLangVersionKey = "LANGVERSION=";
constexpr std::string_view kOriginalKey = "ORIGINAL=";
constexpr std::string_view kTranslationKey = "TRANSLATION=";
// Reading accepts any version from 1 up, but version 1 also turns "<BR>" into a line break. Files
// written here as version 2 keep a literal "<BR>" as it is.
constexpr int32_t kWrittenFileVersion = 2;
// Language files of the program are a few hundred kilobytes; the header of
// one is in its first lines.
constexpr size_t kHeaderReadBytes = 64 * 1024;

struct SLanguageFolders {
  std::mutex mutex;
  bool set = false;
  std::string program;
  std::string user;
};

// Built on first use, so it is ready even for a call made while other statics are being set up.
SLanguageFolders& Folders() {
  static SLanguageFolders folders;
  return folders;
}

// The caller holds folders.mutex. The defaults are worked out at most once, and not at all if
// SetLanguageFolders came first. Without a product name the user folder stays empty, which the
// callers take as having none.
void EnsureDefaultFolders(SLanguageFolders& folders) {
  if (folders.set) return;
  folders.set = true;
  folders.program = Platform::ExecutableFolder();
  Ng::CFileVersion self;
  const std::string product = Platform::EncodeFileName(self.QueryStringValue("ProductName"));
  if (!product.empty()) {
    folders.user = Platform::JoinPath(Platform::JoinPath(Platform::UserDataFolder(), product), "languages");
  }
}

// "<CR>" as CR, "<LF>" as LF and, in files of version 1, "<BR>" as CR LF.
// One pass does what one pass per escape would: no replacement holds a
// '<' or '>', so none can make a new escape with its neighbours.
std::string Unescape(std::string_view value, int32_t fileVersion) {
  size_t at = value.find('<');
  if (at == std::string_view::npos) return std::string(value);
  std::string text(value.substr(0, at));
  text.reserve(value.size());
  while (at < value.size()) {  // `at` is at a '<'
    // For "a<CR>b" `at` is 1 and the token matches; CR is added, `at` becomes 5, and the "b" up to
    // the end is copied. Near the end of the value substr gives fewer than four characters, which
    // match no escape.
    const std::string_view token = value.substr(at, 4);
    if (token == "<CR>") {
      text += '\r';
      at += 4;
    } else if (token == "<LF>") {
      text += '\n';
      at += 4;
    } else if (fileVersion == 1 && token == "<BR>") {
      text += "\r\n";
      at += 4;
    } else {
      // Moving on by one character only lets an escape start right behind a lone '<': "<<CR>"
      // gives '<' and then CR.
      text += '<';
      at += 1;
    }
    const size_t next = std::min(value.find('<', at), value.size());
    text.append(value.substr(at, next - at));
    at = next;
  }
  return text;
}

// A CR LF becomes "<CR><LF>", which keeps the text on one line of the file and reads back the same
// under the version SaveText writes.
std::string Escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      escaped += "<CR>";
    } else if (c == '\n') {
      escaped += "<LF>";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The file's value of "FILEVERSION=" (its first such line), 0 without one.
int32_t FileVersionOf(const CLangFileText& text) {
  for (std::string_view line : text.Lines()) {
    if (StartsWithKey(line, kFileVersionKey)) return ParseDecimal(line.substr(kFileVersionKey.size()));
  }
  return 0;
}

// The Part of the percent-sign walk that looks only at the first character
// after each '%': true when the two texts agree there.
bool FirstCharactersAgree(std::string_view s, std::string_view t) {
  // Finds the next '%' that starts a placeholder and steps over "%%" in pairs. In "50%% of %d" the
  // search stops at index 2, sees the pair, goes on from index 4 and returns 8.
  auto next = [](std::string_view text, size_t from) {
    size_t at = text.find('%', from);
    while (at != std::string_view::npos && at + 1 < text.size() && text[at + 1] == '%') at = text.find('%', at + 2);
    return at;
  };
  size_t i = next(s, 0);
  size_t j = next(t, 0);
  while (true) {
    if (i == std::string_view::npos || j == std::string_view::npos) {
      // The texts agree only if both run out together; one ending earlier means it has fewer
      // placeholders.
      return i == std::string_view::npos && j == std::string_view::npos;
    }
    // A '%' as the last character has nothing behind it to compare and counts as a mismatch, even
    // when both texts end that way.
    if (i + 1 == s.size() || j + 1 == t.size()) return false;
    if (s[i + 1] != t[j + 1]) return false;
    if (s.substr(i + 1, 4) == "I64d" && t.substr(j + 1, 4) != "I64d") return false;
    i = next(s, i + 1);
    j = next(t, j + 1);
  }
}

// Compares the argument kinds place by place, because printf takes its arguments in the order of
// the conversions. A translation that swaps a number and a string is refused although it holds the
// same placeholders.
bool ReadsTheSameKinds(std::string_view s, std::string_view t) {
  const std::vector<Ng::SPrintfConversion> a = Ng::PrintfConversions(s);
  const std::vector<Ng::SPrintfConversion> b = Ng::PrintfConversions(t);
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].kind != b[k].kind) return false;
    // Two conversions of the unsupported kind may still differ from each other, so here the letter
    // itself has to match.
    if (a[k].kind != Ng::EPrintfArgument::kUnsupported) continue;
    // A conversion that writes through its argument is never taken.
    if (a[k].conversion != b[k].conversion || a[k].conversion == 'n') return false;
  }
  return true;
}

struct SLanguageName {
  const char* name;
  const char* code;
};

// English language names and their ISO 639 codes, withdrawn codes included;
// the first equal name wins.
constexpr SLanguageName kLanguageNames[] = {
    {"Afar", "aa"}, {"Abkhazian", "ab"}, {"Afrikaans", "af"}, {"Amharic", "am"}, {"Arabic", "ar"},
    {"Assamese", "as"}, {"Aymara", "ay"}, {"Azerbaijani", "az"}, {"Bashkir", "ba"}, {"Byelorussian", "be"},
    {"Bulgarian", "bg"}, {"Bihari", "bh"}, {"Bislama", "bi"}, {"Bengali", "bn"}, {"Tibetan", "bo"},
    {"Breton", "br"}, {"Catalan", "ca"}, {"Corsican", "co"}, {"Czech", "cs"}, {"Welsh", "cy"},
    {"Danish", "da"}, {"German", "de"}, {"Bhutani", "dz"}, {"Greek", "el"}, {"English", "en"},
    {"Esperanto", "eo"}, {"Spanish", "es"}, {"Estonian", "et"}, {"Basque", "eu"}, {"Persian", "fa"},
    {"Finnish", "fi"}, {"Fiji", "fj"}, {"Faeroese", "fo"}, {"French", "fr"}, {"Frisian", "fy"},
    {"Irish", "ga"}, {"Scots Gaelic", "gd"}, {"Galician", "gl"}, {"Guarani", "gn"}, {"Gujarati", "gu"},
    {"Hausa", "ha"}, {"Hindi", "hi"}, {"Croatian", "hr"}, {"Hungarian", "hu"}, {"Armenian", "hy"},
    {"Interlingua", "ia"}, {"Interlingue", "ie"}, {"Inupiak", "ik"}, {"Indonesian", "in"}, {"Icelandic", "is"},
    {"Italian", "it"}, {"Italiano", "it"}, {"Inuktut", "iu"}, {"Hebrew", "iw"}, {"Japanese", "ja"},
    {"Yiddish", "ji"}, {"Javanese", "jw"}, {"Georgian", "ka"}, {"Kazakh", "kk"}, {"Greenlandic", "kl"},
    {"Cambodian", "km"}, {"Kannada", "kn"}, {"Korean", "ko"}, {"Kashmiri", "ks"}, {"Kurdish", "ku"},
    {"Kirghiz", "ky"}, {"Latin", "la"}, {"Lingala", "ln"}, {"Laothian", "lo"}, {"Lithuanian", "lt"},
    {"Latvian, Lettish", "lv"}, {"Malagasy", "mg"}, {"Maori", "mi"}, {"Macedonian", "mk"}, {"Malayalam", "ml"},
    {"Mongolian", "mn"}, {"Moldavian", "mo"}, {"Marathi", "mr"}, {"Malay", "ms"}, {"Maltese", "mt"},
    {"Burmese", "my"}, {"Nauru", "na"}, {"Nepali", "ne"}, {"Dutch", "nl"}, {"Norwegian", "no"},
    {"Occitan", "oc"}, {"Oromo", "om"}, {"Oriya", "or"}, {"Punjabi", "pa"}, {"Polish", "pl"},
    {"Pashto", "ps"}, {"Portuguese", "pt"}, {"Quechua", "qu"}, {"Rhaeto-Romance", "rm"}, {"Kirundi", "rn"},
    {"Romanian", "ro"}, {"Russian", "ru"}, {"Kinyarwanda", "rw"}, {"Sanskrit", "sa"}, {"Sindhi", "sd"},
    {"Sangro", "sg"}, {"Serbo-Croatian", "sh"}, {"Singhalese", "si"}, {"Slovak", "sk"}, {"Slovenian", "sl"},
    {"Samoan", "sm"}, {"Shona", "sn"}, {"Somali", "so"}, {"Albanian", "sq"}, {"Serbian", "sr"},
    {"Siswati", "ss"}, {"Sesotho", "st"}, {"Sundanese", "su"}, {"Swedish", "sv"}, {"Swahili", "sw"},
    {"Tamil", "ta"}, {"Tegulu", "te"}, {"Tajik", "tg"}, {"Thai", "th"}, {"Tigrinya", "ti"},
    {"Turkmen", "tk"}, {"Tagalog", "tl"}, {"Setswana", "tn"}, {"Tonga", "to"}, {"Turkish", "tr"},
    {"Tsonga", "ts"}, {"Tatar", "tt"}, {"Twi", "tw"}, {"Ukrainian", "uk"}, {"Urdu", "ur"},
    {"Uzbek", "uz"}, {"Vietnamese", "vi"}, {"Volapuk", "vo"}, {"Wolof", "wo"}, {"Xhosa", "xh"},
    {"Yoruba", "yo"}, {"Zhuang", "za"}, {"Chinese", "zh"}, {"Zulu", "zu"},
};
// Fails the build if a row gets lost or is added without adjusting the count.
static_assert(std::size(kLanguageNames) == 139);

}  // namespace

// Setting the mark here keeps the defaults from replacing these paths later, even when both are
// empty. A later call replaces the paths again.
void SetLanguageFolders(const std::string& programFolder, const std::string& userFolder) {
  SLanguageFolders& folders = Folders();
  std::lock_guard<std::mutex> lock(folders.mutex);
  folders.set = true;
  folders.program = programFolder;
  folders.user = userFolder;
}

std::string GetProgramLanguageFolder() {
  SLanguageFolders& folders = Folders();
  std::lock_guard<std::mutex> lock(folders.mutex);
  EnsureDefaultFolders(folders);
  return folders.program;
}

std::string GetUserLanguageFolder() {
  SLanguageFolders& folders = Folders();
  std::lock_guard<std::mutex> lock(folders.mutex);
  EnsureDefaultFolders(folders);
  return folders.user;
}

// Only a bare name is searched for; anything with a '/' comes back unchanged. The program's folder
// wins over the user's. If neither has the file, the path in the program's folder is returned and
// the failure shows when it is read. Both folder getters lock, so this must not be called with the
// folders' mutex held.
std::string ResolveLanguageFilePath(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  const std::string inProgram = Platform::JoinPath(GetProgramLanguageFolder(), path);
  if (Platform::FileExists(inProgram)) return inProgram;
  const std::string userFolder = GetUserLanguageFolder();
  if (!userFolder.empty()) {
    const std::string inUser = Platform::JoinPath(userFolder, path);
    if (Platform::FileExists(inUser)) return inUser;
  }
  return inProgram;
}

// ---- CTranslator

class CTranslator::CTable : public Ng::CMemDbs<Ng::CMemDbsString<110>, std::string> {
 public:
  // The same key mode as the table in CTranslateModel::Fill, so texts that differ only in the case
  // of A-Z share one entry here too.
  CTable() : CMemDbs(Ng::kMemDbsUniqueReplace, "") {}
  CTable& operator=(const CTable& other) {
    CMemDbs::operator=(other);
    return *this;
  }
};

// CTable is defined only in this source, so the constructor that makes it and the destructor both
// stand after its definition.
CTranslator::CTranslator() : table_(std::make_unique<CTable>()) {}
CTranslator::~CTranslator() = default;

CTranslator& CTranslator::Global() {
  static CTranslator global;
  return global;
}

CTranslator& CTranslator::operator=(const CTranslator& other) {
  // Locking one mutex twice through scoped_lock would be undefined, so self-assignment must leave
  // first. Taking both locks in one step prevents a deadlock when two threads assign in opposite
  // directions.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  languageName_ = other.languageName_;
  *table_ = *other.table_;
  filePath_ = other.filePath_;
  loaded_ = other.loaded_;
  return *this;
}

// The caller holds mutex_. The language name is left alone and stays until a LANGUAGE= line
// replaces it.
void CTranslator::ResetForLoadLocked(const std::string& path) {
  languageVersion_ = 0;
  loaded_ = false;
  filePath_ = path;
  table_->RemoveAll();
  readProblem_.clear();
}

// The old texts are dropped before anything is read, so a failed load or an empty path leaves an
// empty, unloaded translator that remembers the path as given, not as resolved. The disk is read
// without the lock, so lookups from other threads do not wait for it; they find no texts
// meanwhile.
bool CTranslator::LoadFile(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetForLoadLocked(path);
  }
  if (path.empty()) return false;
  std::string bytes;
  bool complete = false;
  if (!ReadLanguageFile(ResolveLanguageFilePath(path), SIZE_MAX, bytes, complete)) {
    ZORV_TRACE("CTranslator::LoadFile - cannot read %s", path.c_str());
    return false;
  }
  LoadText(CLangFileText(bytes, complete, path), path);
  if (!complete) {
    std::lock_guard<std::mutex> lock(mutex_);
    // LoadText has just set readProblem_, and a fault it found in the text takes precedence over
    // the note about the size.
    if (readProblem_.empty()) readProblem_ = path + ": only its first 64 MiB are read";
    ZORV_TRACE("CTranslator::LoadFile - %s", readProblem_.c_str());
  }
  return true;
}

// The name serves messages only; filePath_ keeps its value, so GetLanguageCode does not follow it.
void CTranslator::LoadBytes(std::string_view bytes, const std::string& name) {
  LoadText(CLangFileText(bytes, true, name), name);
}

// Takes the lock itself, so callers must have released it. The table is emptied here too because
// LoadBytes arrives without a reset.
void CTranslator::LoadText(const CLangFileText& text, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_->RemoveAll();
  languageVersion_ = 0;
  readProblem_ = text.Problem();
  if (!readProblem_.empty()) ZORV_TRACE("CTranslator::LoadFile - %s", readProblem_.c_str());
  const int32_t fileVersion = FileVersionOf(text);
  if (fileVersion >= 1) {
    std::string source;
    std::string translation;
    bool haveSource = false;
    bool haveTranslation = false;
    for (std::string_view line : text.Lines()) {
      if (StartsWithKey(line, kLanguageKey)) {
        languageName_ = std::string(line.substr(kLanguageKey.size()));
      } else if (StartsWithKey(line, kLangVersionKey)) {
        languageVersion_ = ParseDecimal(line.substr(kLangVersionKey.size()));
      } else if (StartsWithKey(line, kOriginalKey)) {
        source = Unescape(line.substr(kOriginalKey.size()), fileVersion);
        haveSource = true;
      } else if (StartsWithKey(line, kTranslationKey)) {
        translation = Unescape(line.substr(kTranslationKey.size()), fileVersion);
        haveTranslation = true;
      }
      // A pair is complete once both halves were seen, in either order; a second ORIGINAL= before
      // the translation replaces the first. The marks are reset even when a half is empty and the
      // pair is dropped. Otherwise, after "ORIGINAL=a" with an empty translation, the following
      // "ORIGINAL=b" would be paired at once with that old empty text.
      if (haveSource && haveTranslation) {
        if (!source.empty() && !translation.empty()) table_->InsertAtTail(source, translation);
        haveSource = haveTranslation = false;
      }
    }
  } else if (readProblem_.empty()) {
    // A byte-order mark in front of the first line hides its key.
    readProblem_ = name + ": no positive FILEVERSION= line, so it holds no texts";
  }
  // Set even when the file held no texts; GetReadProblem tells that case apart.
  loaded_ = true;
}

// Reads only the name and the version and leaves the table, the file path and the loaded mark
// alone, so one translator can go through many files. The first attempt takes just the beginning
// of the file, which keeps listing a folder quick.
bool CTranslator::ReadHeader(const std::string& path) {
  const std::string resolved = ResolveLanguageFilePath(path);
  std::string bytes;
  bool complete = false;
  if (!ReadLanguageFile(resolved, kHeaderReadBytes, bytes, complete)) return false;
  while (true) {
    const CLangFileText text(bytes, complete, path);
    const int32_t fileVersion = FileVersionOf(text);
    bool haveName = false;
    bool haveVersion = false;
    std::string name;
    int32_t version = 0;
    if (fileVersion > 0) {
      for (std::string_view line : text.Lines()) {
        if (StartsWithKey(line, kLanguageKey)) {
          name = std::string(line.substr(kLanguageKey.size()));
          haveName = true;
        } else if (StartsWithKey(line, kLangVersionKey)) {
          version = ParseDecimal(line.substr(kLangVersionKey.size()));
          haveVersion = true;
        }
        if (haveName && haveVersion) break;
      }
    }
    // A line not found may lie beyond the part that was read, so it counts as missing only if the
    // file was read completely. Whatever was found is stored even when the result is false; name
    // and version belong together only after true.
    if ((haveName && haveVersion) || complete) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (haveName) languageName_ = name;
      if (haveVersion) languageVersion_ = version;
      return haveName && haveVersion;
    }
    // The beginning did not settle it: the whole file does.
    if (!ReadLanguageFile(resolved, SIZE_MAX, bytes, complete)) return false;
  }
}

// Empties this translator as a load does, so it is no way to peek at a file while the current
// texts are in use. The version goes to the caller's variable only, which stays untouched on
// false, and a FILEVERSION= line with any value is enough.
bool CTranslator::ReadLangVersion(const std::string& path, int32_t& version) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetForLoadLocked(path);
  }
  if (path.empty()) return false;
  std::string bytes;
  bool complete = false;
  if (!ReadLanguageFile(ResolveLanguageFilePath(path), SIZE_MAX, bytes, complete)) return false;
  const CLangFileText text(bytes, complete, path);
  bool haveFileVersion = false;
  for (std::string_view line : text.Lines()) {
    if (StartsWithKey(line, kFileVersionKey)) {
      haveFileVersion = true;
      break;
    }
  }
  if (!haveFileVersion) return false;
  for (std::string_view line : text.Lines()) {
    if (StartsWithKey(line, kLangVersionKey)) {
      version = ParseDecimal(line.substr(kLangVersionKey.size()));
      return true;
    }
  }
  return false;
}

std::string CTranslator::SaveText() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A line break in the name would end its line and start another entry.
    std::string name = languageName_;
    // Each CR and each LF becomes a blank of its own, so a CR LF in the name turns into two
    // blanks.
    std::replace(name.begin(), name.end(), '\r', ' ');
    std::replace(name.begin(), name.end(), '\n', ' ');
    text = Platform::Format("FILEVERSION=%d\r\nLANGUAGE=%s\r\nLANGVERSION=%d\r\n", kWrittenFileVersion,
                            name.c_str(), languageVersion_);
    std::string source;
    // Points at the text inside the table, so it may be used only while the lock is held.
    std::string* translation = nullptr;
    for (bool ok = table_->GetFirst(source, translation); ok; ok = table_->FindNext(source, translation)) {
      text += kOriginalKey;
      text += Escape(source);
      text += "\r\n";
      text += kTranslationKey;
      text += Escape(*translation);
      text += "\r\n";
    }
  }
  return text;
}

// SaveText has released the lock by the time the file is written. The path is used as given,
// without a search in the language folders, and filePath_ does not change.
bool CTranslator::SaveFile(const std::string& path) {
  if (!Platform::WriteFileAtomically(path, SaveText())) {
    ZORV_TRACE("CTranslator::SaveFile - cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// Removes the texts and the path; the language name, the version and the remembered source texts
// stay.
void CTranslator::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  filePath_.clear();
  table_->RemoveAll();
  loaded_ = false;
  readProblem_.clear();
}

// Copies the rows out first and locks only in SetPairs. Rows() is in fill order, so the sort shown
// in the editor has no effect. The result is always true.
bool CTranslator::LoadFromEditor(const CTranslateModel& editor) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(editor.Rows().size());
  for (const CTranslateModel::SRow& row : editor.Rows()) {
    if (!row.translation.empty()) pairs.emplace_back(row.source, row.translation);
  }
  SetPairs(editor.GetLanguageName(), editor.GetRevision(), pairs);
  return true;
}

// Replaces the name, version and texts but leaves the file path and the loaded mark as they were.
// As in LoadText, a pair with an empty half is not stored.
void CTranslator::SetPairs(const std::string& languageName, int32_t version,
                           const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::lock_guard<std::mutex> lock(mutex_);
  languageName_ = languageName;
  languageVersion_ = version;
  table_->RemoveAll();
  for (const auto& [source, translation] : pairs) {
    if (!source.empty() && !translation.empty()) table_->InsertAtTail(source, translation);
  }
}

// The translation is copied under the lock and checked afterwards on the copy. When the
// placeholders do not fit, the result is false although `translation` has been filled; callers
// must go by the result.
bool CTranslator::Lookup(const std::string& source, std::string& translation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string* found = nullptr;
    if (!table_->Find(source, found)) return false;
    translation = *found;
  }
  return PlaceholdersMatch(source, translation);
}

// Works on a local copy because Lookup can fill its output and still fail; `text` therefore
// changes only on true.
bool CTranslator::TranslateString(std::string& text) {
  std::string translation;
  if (!Lookup(text, translation)) return false;
  text = std::move(translation);
  return true;
}

// Both checks are needed. "%5d" and "%5s" agree in their first character and differ only in kind,
// while "%d" and "%i" already fail on the first character.
bool CTranslator::PlaceholdersMatch(std::string_view source, std::string_view translation) {
  return FirstCharactersAgree(source, translation) && ReadsTheSameKinds(source, translation);
}

bool CTranslator::IsLoaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

int32_t CTranslator::GetLanguageVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return languageVersion_;
}

// Returns a copy, as do the other text getters: a reference could change under the caller once the
// lock is released.
std::string CTranslator::GetLanguageName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return languageName_;
}

std::string CTranslator::GetFilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filePath_;
}

std::string CTranslator::GetReadProblem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readProblem_;
}

size_t CTranslator::GetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_->GetCount();
}

// `visit` runs with the lock held, so it must not call a locking method of this translator, or the
// thread blocks itself. The references are good only during the call; GetPairs makes copies for
// use afterwards.
void CTranslator::ForEachPair(const std::function<void(const std::string&, const std::string&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string source;
  std::string* translation = nullptr;
  for (bool ok = table_->GetFirst(source, translation); ok; ok = table_->FindNext(source, translation)) {
    visit(source, *translation);
  }
}

std::vector<std::pair<std::string, std::string>> CTranslator::GetPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  ForEachPair([&](const std::string& source, const std::string& translation) { pairs.emplace_back(source, translation); });
  return pairs;
}

// Goes by the name of the loaded file, not by its LANGUAGE= line: "lang/Italiano.lang" is lowered,
// cut to "italiano" and found as "it". An empty path or a name outside the table gives "en".
std::string CTranslator::GetLanguageCode() const {
  std::string base = Platform::ToLowerAscii(GetFilePath());
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t extension = base.find(".lang");
  if (extension != std::string::npos) base.erase(extension);
  std::string code;
  return GetIso639Code(base, code) ? code : std::string("en");
}

int CTranslator::GetLanguageId() const { return GetLanguageIdOfCode(GetLanguageCode()); }

// Keeps one record for each handle and index; remembering the same place again replaces both
// texts.
void CTranslator::RememberSourceText(uintptr_t handle, uintptr_t index, const std::string& english,
                                     const std::string& shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  sourceTexts_[{handle, index}] = SPlaceText{english, shown};
}

// On a miss neither output is touched. Pass null for `shown` when only the English text is wanted.
bool CTranslator::GetSourceText(uintptr_t handle, uintptr_t index, std::string& english, std::string* shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sourceTexts_.find({handle, index});
  if (it == sourceTexts_.end()) return false;
  english = it->second.english;
  if (shown != nullptr) *shown = it->second.shown;
  return true;
}

void CTranslator::ForgetSourceTexts(const std::function<bool(uintptr_t handle)>& gone) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool first = true;
  uintptr_t lastHandle = 0;
  bool lastGone = false;
  for (auto it = sourceTexts_.begin(); it != sourceTexts_.end();) {
    // Neighbouring entries with the same handle share one call of `gone`. The `first` mark is
    // needed because a real handle of 0 would otherwise equal the starting value and never be
    // asked about. `gone` runs under the lock and must not call back into this translator.
    if (first || it->first.first != lastHandle) {
      first = false;
      lastHandle = it->first.first;
      lastGone = gone(lastHandle);
    }
    it = lastGone ? sourceTexts_.erase(it) : std::next(it);
  }
}

size_t CTranslator::GetSourceTextCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sourceTexts_.size();
}

// Text without a fitting translation comes back in English, so the result can be shown as it is.
std::string TranslateResourceText(uint32_t, const std::string& english) {
  std::string text = english;
  CTranslator::Global().TranslateString(text);
  return text;
}

// The case of the name does not matter, which lets GetLanguageCode pass a lowered file name.
// `code` is left alone when no row matches.
bool GetIso639Code(const std::string& name, std::string& code) {
  for (const SLanguageName& row : kLanguageNames) {
    if (Platform::EqualsNoCase(name, row.name)) {
      code = row.code;
      return true;
    }
  }
  return false;
}

// Packs the two letters into one number, the first in the high byte: "de" gives 0x64 and 0x65, so
// 0x6465 or 25701. A code of any other length counts as "en", 0x656E. The casts keep a byte above
// 0x7F from turning negative.
int GetLanguageIdOfCode(const std::string& code) {
  const std::string letters = code.size() == 2 ? code : std::string("en");
  return (static_cast<unsigned char>(letters[0]) << 8) | static_cast<unsigned char>(letters[1]);
}

}  // namespace Zorv::Ui
