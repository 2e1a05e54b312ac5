#include "engine/history/LocaleDates.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <string_view>

namespace {

// The environment's locale for one call; C when it names none that exists.
class CUserLocale {
 public:
  CUserLocale() : locale_(::newlocale(LC_ALL_MASK, "", nullptr)) {
    if (locale_ == nullptr) locale_ = ::newlocale(LC_ALL_MASK, "C", nullptr);
  }
  ~CUserLocale() {
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  CUserLocale(const CUserLocale&) = delete;
  CUserLocale& operator=(const CUserLocale&) = delete;

  std::string Info(nl_item item) const { return locale_ != nullptr ? ::nl_langinfo_l(item, locale_) : ""; }
  std::string Format(const std::string& picture, const SLegacyDateTime& when) const {
    std::tm parts{};
    parts.tm_year = when.year - 1900;
    parts.tm_mon = when.month - 1;
    parts.tm_mday = when.day;
    parts.tm_hour = when.hour;
    parts.tm_min = when.minute;
    parts.tm_sec = when.second;
    parts.tm_isdst = -1;
    // The weekday of the date, for pictures that name it.
    std::tm normalised = parts;
    if (::timegm(&normalised) != -1) parts.tm_wday = normalised.tm_wday;
    char text[256];
    const size_t length = locale_ != nullptr ? ::strftime_l(text, sizeof text, picture.c_str(), &parts, locale_) : 0;
    return std::string(text, length);
  }

 private:
  locale_t locale_;
};

// Conversions that belong to a time of day.
bool IsTimeConversion(char c) { return std::string_view("HIklMSTrRXpPZz").find(c) != std::string_view::npos; }

// The date-and-time picture without its time parts ("%a %b %e %H:%M:%S %Y"
// gives "%a %b %e %Y").
std::string DateOnly(const std::string& picture) {
  std::string date;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] == '%' && i + 1 < picture.size()) {
      if (!IsTimeConversion(picture[i + 1])) date += picture.substr(i, 2);
      ++i;
    } else if (picture[i] != ':') {
      date += picture[i];
    }
  }
  // The blanks the time left behind.
  std::string collapsed;
  for (const char c : date) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

// A time picture without its seconds: %T and %r spelt out, then every
// seconds conversion dropped with the separator before it.
std::string WithoutSeconds(std::string picture, const std::string& amPmPicture) {
  for (size_t at = 0; (at = picture.find('%', at)) != std::string::npos && at + 1 < picture.size();) {
    const char c = picture[at + 1];
    if (c == 'T') {
      picture.replace(at, 2, "%H:%M:%S");
    } else if (c == 'r') {
      picture.replace(at, 2, amPmPicture.empty() ? "%I:%M:%S %p" : amPmPicture);
    } else if (c == 'S') {
      const size_t from = at > 0 && (picture[at - 1] == ':' || picture[at - 1] == '.') ? at - 1 : at;
      picture.erase(from, at + 2 - from);
      at = from;
    } else {
      at += 2;
    }
  }
  return picture;
}

}  // namespace

std::string FormatLocaleLongDate(const SLegacyDateTime& when) {
  const CUserLocale locale;
  return locale.Format(DateOnly(locale.Info(D_T_FMT)), when);
}

std::string FormatLocaleTimeNoSeconds(const SLegacyDateTime& when) {
  const CUserLocale locale;
  return locale.Format(WithoutSeconds(locale.Info(T_FMT), locale.Info(T_FMT_AMPM)), when);
}
