// Dates and times in the user's own locale (the environment's LC_TIME,
// through nl_langinfo): a long date (the locale's date-and-time picture
// without its time) and a time without seconds.
//
// Any thread may call these (they use a locale object of their own).
#pragma once

#include <string>

#include "signalling/SignalingElements.h"

std::string FormatLocaleLongDate(const SLegacyDateTime& when);
std::string FormatLocaleTimeNoSeconds(const SLegacyDateTime& when);
