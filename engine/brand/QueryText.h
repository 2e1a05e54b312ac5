// A value for the query of a web address: every byte but the unreserved
// ones (letters, digits, '-', '.', '_', '~') percent-encoded, so that the
// server receives the same characters whatever they are.
#pragma once

#include <string>
#include <string_view>

std::string EncodeQueryValue(std::string_view value);
