// The brand label of this build: what identifies the program to the user
// and to the service. One code base serves many brands; each build carries
// one label, and every name, number and web address of the brand comes from
// here.
//
//   GetLabelDomain()        "plovik.example" (a setting, see below)
//   GetClientBaseUrl()      "https://client.plovik.example"
//   FormatWwwUrl("myaccount/%s", page)
//   GetProductNumber()      300: sent with logon and registration
//
// The texts are read once and cached until ResetLabelCache. The company and
// product names come from the program's version block (identity.ini). The
// brand domain is the setting "BrandDomain" of the configuration key
// "Engine", with the build's domain as default; the four sites of the
// brand are fixed hosts below it ("client.", "common.", "www.",
// "versions."), reached over http, the auto-logon page over https. The
// client site serves the web configuration, which carries an upload
// password and settings that steer the transport: it is reached over
// verified https unless the setting "ClientSiteScheme" asks for "http".
//
// Threads: the caches are guarded by one mutex, so ResetLabelCache and
// SetProductTitle may run while other threads read.
#pragma once

#include <cstdint>
#include <string>

#include "framework/util/FileVersion.h"

namespace Zorv::Engine {

inline constexpr const char* kEngineSettingsKey = "Engine";
inline constexpr const char* kBrandDomainValue = "BrandDomain";
inline constexpr const char* kDefaultBrandDomain = "plovik.example";
// "https" (the default) or "http"; any other value counts as "https".
inline constexpr const char* kClientSiteSchemeValue = "ClientSiteScheme";
inline constexpr const char* kDefaultClientSiteScheme = "https";

std::string GetLabelDomain();
std::string GetCompanyName();
// `fresh`: read the version block again, neither using nor changing the cache.
std::string GetProductName(bool fresh = false);
std::string GetProductTitle();
// An empty title is refused (the title shown to the user is never empty).
void SetProductTitle(const std::string& title);

std::string GetClientBaseUrl();
std::string GetCommonBaseUrl();
std::string FormatCommonUrl(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string GetAutoLogonUrl();
std::string FormatAutoLogonUrl(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string GetWwwBaseUrl();
std::string FormatWwwUrl(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string GetErrorPageUrl();
std::string GetVersionsBaseUrl();

int32_t GetProductNumber();
int32_t GetBrandNumber();
int32_t GetLabelNumber();

void ResetLabelCache();

// A delay from one hour up to, not including, one day, in whole seconds,
// as milliseconds: when the version check tries again.
uint32_t GetRandomRecheckDelay();

// The running program's version block, one process-wide reader.
class CFileVersionST {
 public:
  static Ng::CFileVersion& GetInstance();
  // "CompanyName" and "ProductName" of the block; empty when missing.
  static void GetCompanyName(std::string& name);
  static void GetProductName(std::string& name);
  // "ProductVersion" parsed as "%d.%d build %d"; false when it does not parse.
  static bool GetProductVersion(int& major, int& minor, int& build);
  static bool GetProductVersionText(std::string& text);
};

}  // namespace Zorv::Engine
