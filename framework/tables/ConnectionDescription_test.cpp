/*
 * Tests that the connection records behave as plain values in the tables: texts are copied deep,
 * pointers and handles are carried along but not owned. Records are stored, then the caller's
 * record, the stored one or a copy is changed or removed, and the others are checked for side
 * effects. The last test covers the step from a configured definition to a link record, which
 * passes on the description part alone.
 */
#include "framework/tables/ConnectionDescription.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/tables/ConfiguredConnection.h"
#include "framework/tables/MemDbs.h"
#include "framework/tables/TcpConnection.h"

namespace Zorv::Ng::Connections {
namespace {

using CEntryKey = CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsInt>>;
using CEntryKeyData = CMemDbsCombiData<CMemDbsString<80, 0>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsInt>>;

// Texts longer than any in-place buffer, so that a text shared or freed by
// mistake shows under AddressSanitizer.
std::string Long(const std::string& text) { return text + std::string(64, '.'); }

TConfiguredConnection Configured(const std::string& name) {
  TConfiguredConnection entry;
  entry.kind = TConnectionDescription::kKindLink;
  entry.name = Long(name);
  entry.address = Long("127.0.0.1");
  entry.port = 4000;
  entry.peer.computerName = Long("peer");
  entry.configurationPath = Long("\\system\\connections\\tcp\\links\\" + name);
  entry.clientTls = {1, Long("service.test"), 1, 2, 1};
  entry.serverTls = {1, Long("server.test"), 1};
  entry.framingMode = 3;
  return entry;
}

// Name, address and port alone make the key, so records that differ in other members still meet in
// one entry. The port is cast because the key's last part is a signed number.
CEntryKeyData KeyOf(const TConfiguredConnection& entry) {
  return {entry.name, {entry.address, static_cast<int32_t>(entry.port)}};
}

TEST(ConnectionRecordsTest, TextsOfTheStoredRecordAndOfItsCopiesChangeApart) {
  CMemDbs<CEntryKey, TConfiguredConnection> entries(kMemDbsUniqueReplace, "");
  TConfiguredConnection caller = Configured("agent");
  ASSERT_TRUE(entries.InsertAtTail(KeyOf(caller), caller));

  // These changes come after the insertion, so they would show in the stored record if it shared a
  // text with the caller's.
  caller.configurationPath = "changed";
  caller.clientTls.certificateName = "changed";
  caller.peer.computerName = "changed";
  TConfiguredConnection* stored = nullptr;
  ASSERT_TRUE(entries.Find(KeyOf(Configured("agent")), stored));
  EXPECT_EQ(stored->configurationPath, Long("\\system\\connections\\tcp\\links\\agent"));
  EXPECT_EQ(stored->clientTls.certificateName, Long("service.test"));
  EXPECT_EQ(stored->peer.computerName, Long("peer"));
  EXPECT_EQ(stored->peer.instanceNumber, -1);

  TConfiguredConnection copy;
  // This Find fills a record of the caller's, whereas the one above hands out a pointer into the
  // table; the next change goes through that pointer and must not reach the copy.
  ASSERT_TRUE(entries.Find(KeyOf(Configured("agent")), copy));
  stored->serverTls.certificateName = "changed in place";
  EXPECT_EQ(copy.serverTls.certificateName, Long("server.test"));

  // The copy outlives the stored record whole.
  entries.RemoveAll();
  EXPECT_EQ(copy.name, Long("agent"));
  EXPECT_EQ(copy.clientTls.maxClientProtocol, 2u);
  EXPECT_EQ(copy.framingMode, 3u);
}

TEST(ConnectionRecordsTest, ReplacingInsertionReassignsInPlace) {
  CMemDbs<CEntryKey, TConfiguredConnection> entries(kMemDbsUniqueReplace, "");
  TConfiguredConnection first = Configured("agent");
  ASSERT_TRUE(entries.InsertAtTail(KeyOf(first), first));
  TConfiguredConnection* before = nullptr;
  ASSERT_TRUE(entries.Find(KeyOf(first), before));

  TConfiguredConnection second = Configured("agent");
  second.configurationPath = Long("\\zorv.ng.framework\\connections\\tcp\\links\\agent");
  // An empty text has to overwrite the long one stored before; a replacement that skipped empty
  // members would keep the old certificate name.
  second.clientTls.certificateName.clear();
  second.disabled = 1;
  ASSERT_TRUE(entries.InsertAtTail(KeyOf(second), second));
  EXPECT_EQ(entries.GetCount(), 1);
  TConfiguredConnection* after = nullptr;
  ASSERT_TRUE(entries.Find(KeyOf(first), after));
  // The replacement assigns to the record where it lies, so a pointer obtained before it still
  // points to the entry and sees the new values.
  EXPECT_EQ(after, before);
  EXPECT_EQ(after->configurationPath, second.configurationPath);
  EXPECT_EQ(after->clientTls.certificateName, "");
  EXPECT_EQ(after->disabled, 1);
}

// The records own none of what their pointers name: removing them frees
// nothing (a second free would show under AddressSanitizer).
TEST(ConnectionRecordsTest, RemovalLeavesWhatThePointersNameAlone) {
  auto server = std::make_unique<TConfiguredConnection>(Configured("server"));
  auto context = std::make_unique<int>(7);
  CMemDbs<CMemDbsUInt, TTcpConnection> links(kMemDbsUniqueReplace, "");
  for (uint32_t link = 1; link <= 3; ++link) {
    TTcpConnection record;
    record.link = link;
    record.configuredConnection = server.get();
    record.context = reinterpret_cast<uintptr_t>(context.get());
    // The address of an int stands in for the interface, which works because the record merely
    // carries the pointer and nothing here calls through it.
    record.callback = reinterpret_cast<IConfigurationConnection*>(context.get());
    record.tlsSession = 40 + link;
    ASSERT_TRUE(links.InsertAtTail(link, record));
  }
  // Takes out one record by its key and leaves two to RemoveAll, so both ways of destroying a
  // record are covered.
  ASSERT_TRUE(links.Remove(2));
  links.RemoveAll();
  EXPECT_EQ(server->name, Long("server"));
  EXPECT_EQ(*context, 7);
}

// A link record starts from the description of its configured definition
// and takes nothing else of it.
TEST(ConnectionRecordsTest, LinkRecordTakesOnlyTheDescription) {
  const TConfiguredConnection entry = Configured("agent");
  TTcpConnection record;
  record.inbound = 1;
  record.serverTls.certificateName = "own";
  // The parameter is a reference to the base type, so the assignment covers the members of
  // TConnectionDescription and leaves those of the derived records alone.
  record.AssignDescription(entry);
  EXPECT_EQ(record.name, entry.name);
  EXPECT_EQ(record.address, entry.address);
  EXPECT_EQ(record.peer.computerName, entry.peer.computerName);
  EXPECT_EQ(record.inbound, 1);
  EXPECT_EQ(record.serverTls.certificateName, "own");
  // The configured entry has 1 here; the link record keeps its default 0 because the TLS settings
  // lie outside the description.
  EXPECT_EQ(record.clientTls.tls, 0);

  CMemDbs<CMemDbsUInt, TTcpConnection> links(kMemDbsUniqueReplace, "");
  ASSERT_TRUE(links.InsertAtTail(9, record));
  TTcpConnection* stored = nullptr;
  ASSERT_TRUE(links.Find(9, stored));
  EXPECT_EQ(stored->name, entry.name);
  EXPECT_EQ(stored->serverTls.certificateName, "own");
}

}  // namespace
}  // namespace Zorv::Ng::Connections
