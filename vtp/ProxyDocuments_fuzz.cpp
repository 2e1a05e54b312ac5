// The emergency retrievers' outside input: the two kinds of proxy
// document and the descrambling of their items. Parsing never reads
// outside the document, never crashes, and every text found is a whole
// non-empty text without a zero byte (the published form can carry none).
#include <cstddef>
#include <cstdint>

#include "support/fuzz/FuzzTarget.h"
#include "vtp/Descramble.h"
#include "vtp/ProxyDocumentParsers.h"

namespace {

void CheckTexts(const std::vector<std::string>& texts, bool mayBeEmpty) {
  for (const std::string& text : texts) {
    ZORV_FUZZ_CHECK(mayBeEmpty || !text.empty());
    ZORV_FUZZ_CHECK(text.find('\0') == std::string::npos);
  }
}

}  // namespace

ZORV_FUZZ_TARGET(ProxyDocuments) {
  using namespace Vtp::AddressRetriever;
  std::vector<std::string> urls, proxies;
  Parsers::DropBox::Parser::GetInstance().Parse(data, size, urls, proxies);
  CheckTexts(urls, true);
  CheckTexts(proxies, true);
  urls.clear();
  proxies.clear();
  Parsers::Google::Parser::GetInstance().Parse(data, size, urls, proxies);
  CheckTexts(urls, false);
  CheckTexts(proxies, false);
  const std::vector<uint8_t> plain = Descramble("qmvtrkaxel", data, size, true, false);
  ZORV_FUZZ_CHECK(plain.size() <= size);
  const std::vector<uint8_t> again = Scramble("qmvtrkaxel", plain.data(), plain.size(), true);
  ZORV_FUZZ_CHECK(Descramble("qmvtrkaxel", again.data(), again.size(), true, false) == plain);
  return 0;
}
