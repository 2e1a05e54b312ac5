// The client engine's frame reader and link protocol on outside bytes: any
// cutting of the stream into receives gives the same result.
#include "net/tcp/LinkProtocolTestSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(ClientLinkReader) {
  using namespace Zorv::Ng::Connections;
  LinkTest::CheckReceivesDoNotMatter(CLinkProtocol::EDialect::kClient, data, size);
  return 0;
}
