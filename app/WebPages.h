// The pages of the service's web site and the small shell services several
// views use: the address of a site page in the user's language, opening
// it, removing what the program keeps for one account ("Forget me"), and the
// names of the subscription kinds.
//
//   OpenWebsitePage(kPageFaq);          // www.<domain>/faq?lang=en in the desktop's browser
//   if (!DeleteUserData(name)) ...      // the account's key and folder are gone
//
// Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::App {

enum EWebsitePage : int32_t {
  kPageQualityRating = 0,
  kPageDirectCall = 1,
  kPageHelp = 2,
  kPageFaq = 3,
  kPageFeedback = 4,
  kPageVersions = 5,  // the versions site, without a language
  kPageRetrievePassword = 6,
  kPageRates = 7,
  kPageCallForwarding = 8,
  kPageDirectCall2 = 9,
  kPageAreaCode = 10,
  kPageVoipIn = 11,
};

// The two-letter code of the active language ("en" until the translation
// layer installs its own source of it).
using TLanguageCodeSource = std::string (*)();
void SetLanguageCodeSource(TLanguageCodeSource source);
std::string GetLanguageCode();

// The site's address (`GetWwwBaseUrl`) with the page's path and
// "?lang=<code>"; an unknown page gives the site with the language only.
std::string GetWebsiteUrl(int32_t page);
// Opens the page in the desktop's browser; nothing is reported.
void OpenWebsitePage(int32_t page);

// Removes the account's settings key (with every sub-key) and its data
// folder with everything in it. Only what lies inside the account's own
// folder is removed: links are removed, never followed. A missing settings
// key is no failure; false when the folder cannot be had or not all of it
// can be removed.
bool DeleteUserData(const std::string& userName);

// The name the start pane shows for a subscription kind; kind 0 with a
// country (`countryKey` not 0) names it: "Unlimited Country {Netherlands}".
std::string GetSubscriptionName(int32_t kind, int32_t countryKey);

}  // namespace Zorv::App
