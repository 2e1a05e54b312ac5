#include "platform/TlsContext.h"

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

TEST(TlsContextTest, ClientContextVerifiesPeersFromTls12On) {
  CTlsClientContext context;
  EXPECT_FALSE(context.IsInitialised());
  EXPECT_EQ(context.NativeHandle(), nullptr);
  ASSERT_TRUE(context.Init()) << context.ErrorText();
  EXPECT_NE(context.NativeHandle(), nullptr);
  EXPECT_EQ(context.MinimumProtocol(), "TLSv1.2");
  EXPECT_TRUE(context.VerifiesPeer());
  void* first = context.NativeHandle();
  EXPECT_TRUE(context.Init());
  EXPECT_EQ(context.NativeHandle(), first);
  context.Reset();
  EXPECT_FALSE(context.IsInitialised());
}

TEST(TlsContextTest, AnUnreadableCaFileFailsWithItsReason) {
  CTestTempFolder folder;
  const std::string bogus = folder / "ca.pem";
  ASSERT_TRUE(WriteFileAtomically(bogus, "not a certificate\n"));
  for (const std::string& path : {bogus, folder / "missing.pem"}) {
    SCOPED_TRACE(path);
    CTlsClientContext context;
    EXPECT_FALSE(context.Init(path));
    EXPECT_FALSE(context.IsInitialised());
    EXPECT_NE(context.ErrorText().find("SSL_CTX_load_verify_locations"), std::string::npos) << context.ErrorText();
  }
}

}  // namespace
}  // namespace Zorv::Platform
