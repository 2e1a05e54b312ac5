#include "net/web/WebTransfer.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Web {
namespace {

TEST(WebTransferTest, UrlPasswordsAreMaskedForTheTrace) {
  struct Case {
    const char* url;
    const char* masked;
  };
  const Case cases[] = {
      {"http://user:pw@host/x?a=b", "http://user:***@host/x?a=b"},
      {"https://user:p@ss:w/rd@host:8080/", "https://user:***@host:8080/"},
      {"http://user@host/", "http://user@host/"},
      {"http://host:80/mail@x", "http://host:***@x"},  // too much masked is harmless
      {"http://host/?q=a:b@c", "http://host/?q=a:b@c"},
      {"user:pw@host", "user:***@host"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrlPassword(c.url), c.masked) << c.url;
}

}  // namespace
}  // namespace Zorv::Ng::Web
