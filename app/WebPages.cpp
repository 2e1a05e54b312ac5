/*
 * Builds web site addresses, opens them in the desktop, deletes one account's stored data and
 * names subscription kinds. An address is put together from the engine's base URL, a path chosen
 * by page number and the language code, which comes from a replaceable function. That function
 * pointer is the only state kept here, and it is shared by the whole process.
 */
#include "app/WebPages.h"

#include <unistd.h>

#include <atomic>

#include "app/ProfileKeys.h"
#include "app/ShellFolders.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "phone/numbers/CountryTable.h"
#include "platform/Desktop.h"

namespace Zorv::App {

namespace {

// Atomic because one thread may replace the source while another is building an address.
std::atomic<TLanguageCodeSource> gLanguageCodeSource{nullptr};

// Two page numbers share "/directcall". Unknown numbers give an empty path, so 12 leads to the
// base address followed directly by "?lang=en".
const char* PagePath(int32_t page) {
  switch (page) {
    case kPageQualityRating: return "/qualityrating";
    case kPageDirectCall:
    case kPageDirectCall2: return "/directcall";
    case kPageHelp: return "/help";
    case kPageFaq: return "/faq";
    case kPageFeedback: return "/feedback";
    case kPageRetrievePassword: return "/retrievepassword";
    case kPageRates: return "/rates";
    case kPageCallForwarding: return "/callforwarding";
    case kPageAreaCode: return "/areacode";
    case kPageVoipIn: return "/voipin";
    default: return "";
  }
}

}  // namespace

void SetLanguageCodeSource(TLanguageCodeSource source) { gLanguageCodeSource = source; }

std::string GetLanguageCode() {
  // The pointer is read once into a local: a second read after the null test could see a source
  // that another thread had just reset to null.
  const TLanguageCodeSource source = gLanguageCodeSource;
  return source != nullptr ? source() : std::string("en");
}

std::string GetWebsiteUrl(int32_t page) {
  // The versions address is answered before PagePath is asked, since it takes neither a path nor a
  // language.
  if (page == kPageVersions) return Engine::GetVersionsBaseUrl();
  return Engine::GetWwwBaseUrl() + PagePath(page) + "?lang=" + GetLanguageCode();
}

void OpenWebsitePage(int32_t page) {
  const std::string url = GetWebsiteUrl(page);
  if (!Platform::OpenWithDesktop(url)) ZORV_TRACE("OpenWebsitePage - the desktop cannot open %s", url.c_str());
}

// The settings key goes first, so a false result can still mean that the key is already gone. An
// empty key path skips the registry step.
bool DeleteUserData(const std::string& userName) {
  if (const std::string key = UserKeyPath(userName); !key.empty()) Ng::RegDeleteKeyTree(Platform::kRegCurrentUser, key);
  std::string folder;
  if (!GetUserFolder(userName, folder)) return false;
  DeleteFolderContents(folder);
  // rmdir removes only an empty folder, so it also checks the step before it: anything
  // DeleteFolderContents left behind makes this fail.
  if (::rmdir(folder.c_str()) != 0) {
    ZORV_TRACE("DeleteUserData - the folder cannot be removed (%d)", errno);
    return false;
  }
  return true;
}

// Kinds 10 to 16 repeat the regions of 1 to 7 in the same order without "Unlimited"; 8, 9 and
// numbers outside the list give "Unknown". The country counts for kind 0 only.
std::string GetSubscriptionName(int32_t kind, int32_t countryKey) {
  switch (kind) {
    case 0:
      if (countryKey == 0) return "Unlimited Country";
      return "Unlimited Country {" + GetCountryName(countryKey, "Unknown") + "}";
    case 1: return "Unlimited Europe";
    case 2: return "Unlimited World";
    case 3: return "Unlimited North-America";
    case 4: return "Unlimited South-America";
    case 5: return "Unlimited Africa";
    case 6: return "Unlimited Asia";
    case 7: return "Unlimited Ocania";
    case 10: return "Europe";
    case 11: return "World";
    case 12: return "North-America";
    case 13: return "South-America";
    case 14: return "Africa";
    case 15: return "Asia";
    case 16: return "Ocania";
    default: return "Unknown";
  }
}

}  // namespace Zorv::App
