// Must not compile: the platform tests check that Format's arguments are
// matched against its format string at compile time.
#include "platform/Text.h"

std::string Misuse(const char* name) { return Zorv::Platform::Format("%d", name); }
