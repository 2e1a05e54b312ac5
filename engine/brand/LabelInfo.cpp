/*
 * Supplies the brand's names, numbers and web addresses, drawn from the engine settings, the
 * version block and built-in constants. Most getters go through Cached, which fills one slot of a
 * process-wide cache on first use. Addresses are built from the domain, itself a cached value, so
 * a changed setting shows only after ResetLabelCache has emptied the slots together. The version
 * block is read through CFileVersionST under a mutex of its own, apart from the cache's.
 */
#include "engine/brand/LabelInfo.h"

#include <cstdarg>
#include <mutex>

#include "engine/brand/EngineSettings.h"
#include "framework/trace/Trace.h"
#include "platform/SecureRandom.h"
#include "platform/Text.h"

namespace Zorv::Engine {

namespace {

// The numbers this build announces to the service.
constexpr int32_t kProductNumber = 300;
constexpr int32_t kBrandNumber = 825;
constexpr int32_t kLabelNumber = 203;

// What the build names itself when its version block lacks a name: the
// user must never see an empty title.
constexpr const char* kFallbackName = "Plovik";

// An empty text or a -1 means "not read yet"; there are no separate flags. A text that came out
// empty would therefore be made again on each call.
struct SLabelCache {
  std::mutex mutex;
  std::string domain, company, product, title, clientBase, commonBase, autoLogon;
  int32_t productNumber = -1, brandNumber = -1, labelNumber = -1;
};

// The function-local static is built on the first call, so the cache is usable even during the
// start-up of other static objects.
SLabelCache& Cache() {
  static SLabelCache cache;
  return cache;
}

std::mutex& VersionMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string Site(const char* scheme, const char* host) {
  return std::string(scheme) + host + "." + GetLabelDomain();
}

// The readers clear the name when the block has none, so one test for empty covers both a missing
// and an empty entry.
std::string NameFromBlock(void (*read)(std::string&), const char* what) {
  std::string name;
  read(name);
  if (name.empty()) {
    ZORV_TRACE("LabelInfo - the version block has no %s", what);
    name = kFallbackName;
  }
  return name;
}

// Caches `value` from `make` on first use; a copy comes back.
template <class F>
std::string Cached(std::string SLabelCache::*member, F make) {
  SLabelCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!(cache.*member).empty()) return cache.*member;
  }
  std::string value = make();  // outside the lock: it may read other cached values
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Checked again because another thread may have filled the slot while `make` ran. The first
  // value stored wins and both callers return it; a title set in the meantime is kept too.
  if ((cache.*member).empty()) cache.*member = value;
  return cache.*member;
}

int32_t CachedNumber(int32_t SLabelCache::*member, int32_t builtIn) {
  SLabelCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The built-in number is at hand and needs no other cached value, so test and store fit under
  // one lock.
  if (cache.*member == -1) cache.*member = builtIn;
  return cache.*member;
}

// The 0 in the attribute tells the compiler that the arguments come as a va_list, so it checks
// only the format string.
std::string FormatArgs(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatArgs(const char* format, va_list args) { return Platform::FormatV(format, args); }

}  // namespace

std::string GetLabelDomain() {
  return Cached(&SLabelCache::domain, [] { return ReadEngineText(kBrandDomainValue, kDefaultBrandDomain); });
}

std::string GetCompanyName() {
  return Cached(&SLabelCache::company, [] { return NameFromBlock(&CFileVersionST::GetCompanyName, "CompanyName"); });
}

std::string GetProductName(bool fresh) {
  // Goes past the cache but still through NameFromBlock, so a missing name gives the fallback here
  // as well.
  if (fresh) return NameFromBlock(&CFileVersionST::GetProductName, "ProductName");
  return Cached(&SLabelCache::product, [] { return NameFromBlock(&CFileVersionST::GetProductName, "ProductName"); });
}

std::string GetProductTitle() {
  // Starts out as the product name but has its own slot, so SetProductTitle changes the title and
  // leaves GetProductName alone.
  return Cached(&SLabelCache::title, [] { return NameFromBlock(&CFileVersionST::GetProductName, "ProductName"); });
}

void SetProductTitle(const std::string& title) {
  // An empty text marks an unread slot, so storing one would bring the product name back on the
  // next read.
  if (title.empty()) {
    ZORV_TRACE("SetProductTitle - an empty title is not taken");
    return;
  }
  std::lock_guard<std::mutex> lock(Cache().mutex);
  Cache().title = title;
}

std::string GetClientBaseUrl() {
  return Cached(&SLabelCache::clientBase, [] {
    std::string scheme = ReadEngineText(kClientSiteSchemeValue, kDefaultClientSiteScheme);
    if (Platform::EqualsNoCase(scheme, "http")) {
      ZORV_TRACE("GetClientBaseUrl - the setting %s asks for plain http: the web configuration travels unprotected",
                 kClientSiteSchemeValue);
      scheme = "http://";
    } else {
      if (!Platform::EqualsNoCase(scheme, "https")) {
        ZORV_TRACE("GetClientBaseUrl - the setting %s names no known scheme (\"%s\"): https",
                   kClientSiteSchemeValue, scheme.c_str());
      }
      scheme = "https://";
    }
    // An empty default stands for "not set", which leads to the brand's own site.
    const std::string address = ReadEngineText(kClientSiteAddressValue, "");
    if (address.empty()) return Site(scheme.c_str(), "client");
    // A host and a port only: nothing that would make the rest of an
    // address part of the host's.
    if (address.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") !=
        std::string::npos) {
      ZORV_TRACE("GetClientBaseUrl - the setting %s is no host and port (\"%s\"): the brand's site",
                 kClientSiteAddressValue, address.c_str());
      return Site(scheme.c_str(), "client");
    }
    return scheme + address;
  });
}

std::string GetCommonBaseUrl() {
  return Cached(&SLabelCache::commonBase, [] { return Site("http://", "common"); });
}

// The formatted text is appended through "%s", so a "%" it holds reaches
// the result unchanged.
std::string FormatCommonUrl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  return GetCommonBaseUrl() + Platform::Format("/%s", text.c_str());
}

std::string GetAutoLogonUrl() {
  return Cached(&SLabelCache::autoLogon, [] { return Site("https://", "www") + "/myaccount/autologon.php"; });
}

std::string FormatAutoLogonUrl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  // No separator is added, so the format brings its own: "?username=%s" follows "autologon.php"
  // directly.
  return GetAutoLogonUrl() + text;
}

// Has no slot of its own; it is put together on each call from the cached domain.
std::string GetWwwBaseUrl() { return Site("http://", "www"); }

std::string FormatWwwUrl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  // The text is joined by concatenation and not formatted a second time, so "a%20b" stays as it
  // is.
  return GetWwwBaseUrl() + "/" + text;
}

std::string GetErrorPageUrl() { return GetWwwBaseUrl() + "/errors/default.php"; }

std::string GetVersionsBaseUrl() { return Site("http://", "versions"); }

int32_t GetProductNumber() { return CachedNumber(&SLabelCache::productNumber, kProductNumber); }
int32_t GetBrandNumber() { return CachedNumber(&SLabelCache::brandNumber, kBrandNumber); }
int32_t GetLabelNumber() { return CachedNumber(&SLabelCache::labelNumber, kLabelNumber); }

void ResetLabelCache() {
  SLabelCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The domain and the addresses that contain it are cleared under one lock, so no reader finds
  // the slots half emptied. A title set by SetProductTitle is dropped as well.
  for (std::string* text : {&cache.domain, &cache.company, &cache.product, &cache.title, &cache.clientBase,
                            &cache.commonBase, &cache.autoLogon}) {
    text->clear();
  }
  cache.productNumber = cache.brandNumber = cache.labelNumber = -1;
}

uint32_t GetRandomRecheckDelay() {
  constexpr uint32_t kMinSeconds = 3600, kMaxSeconds = 86400;
  uint32_t value = 0;
  // If the random source fails the delay is exactly one hour. Otherwise the draw is below 82800,
  // so the longest delay is (3600 + 82799) * 1000 = 86399000 ms, well within 32 bits.
  if (!Platform::SecureRandomBelow(kMaxSeconds - kMinSeconds, value)) value = 0;
  return (kMinSeconds + value) * 1000u;
}

// Takes no lock itself; the methods below lock VersionMutex before they use the shared reader.
Ng::CFileVersion& CFileVersionST::GetInstance() {
  static Ng::CFileVersion instance;
  return instance;
}

void CFileVersionST::GetCompanyName(std::string& name) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  // Cleared on failure so that the caller's old text is not mistaken for a name from the block.
  if (!GetInstance().QueryStringValue(name, "CompanyName")) name.clear();
}

void CFileVersionST::GetProductName(std::string& name) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  if (!GetInstance().QueryStringValue(name, "ProductName")) name.clear();
}

bool CFileVersionST::GetProductVersion(int& major, int& minor, int& build) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  return GetInstance().GetProductVersion(major, minor, build);
}

bool CFileVersionST::GetProductVersionText(std::string& text) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  return GetInstance().GetProductVersionText(text);
}

}  // namespace Zorv::Engine
