// For tests only: a throw-away PostgreSQL cluster as a loopback peer.
//
// Start() makes a new cluster with initdb in a folder of the test's, runs
// the server in the foreground on a random 127.x.y.z address and a port of
// its own (no Unix socket, so no lock file outside the folder), and waits
// until it answers. The cluster has one superuser whose password is made
// afresh; connections over TCP must give it (SCRAM), so that a wrong
// password fails as on a real server. The machine's own clusters are never
// touched. Run as root, initdb and the server run as the unprivileged user
// "nobody" (PostgreSQL refuses root), and the cluster lives in a folder of
// /tmp that nobody can reach (a checkout in a private folder does not let
// it through), removed at Stop.
//
//   CTestTempFolder folder;
//   CPostgresPeer postgres;
//   ASSERT_TRUE(postgres.Start(folder.Path())) << postgres.Output();
//   std::string out;
//   ASSERT_TRUE(postgres.Psql("SELECT 1", &out)) << out;
//
// initdb takes seconds; a test program that starts clusters often names a
// template folder (in the build tree): the first start makes a cluster
// there once (under a file lock, so parallel test processes make it once),
// and every start copies it, which takes a fraction of a second.
//
// The server is stopped by its process id (a fast shutdown, then SIGKILL)
// when the object goes, also when the test fails. Durability is off
// (fsync): the cluster lives only for the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/testpeers/TestPeers.h"

namespace Zorv::TestPeers {

class CPostgresPeer {
 public:
  CPostgresPeer() = default;
  ~CPostgresPeer() { Stop(); }
  CPostgresPeer(const CPostgresPeer&) = delete;
  CPostgresPeer& operator=(const CPostgresPeer&) = delete;

  // Picks the address and port Start will use (Start picks them when this
  // was not called), so that clients can be told before the server runs.
  void ChooseAddress();
  // `folder` must exist and stay until Stop; the cluster lives in
  // folder/data, its log in the peer's output. With `templateFolder` the
  // cluster is a copy of the one kept there (made on first use).
  bool Start(const std::string& folder, const std::string& templateFolder = {});
  // Fast shutdown: open sessions are ended, the server exits.
  void Stop();
  bool Running() { return server_.Running(); }

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Database() const { return database_; }
  // A libpq connection string for the cluster's database (its password
  // file named by `passfile`, readable by the owner only).
  std::string ConnectionString() const;

  // Gives the superuser a new password (hex digits and letters only).
  bool SetPassword(const std::string& password);

  // Runs SQL through psql as the superuser: true when psql succeeded; its
  // output (unaligned, tuples only, one row a line) in *output.
  bool Psql(const std::string& sql, std::string* output = nullptr) const;

  // What initdb and the server wrote (for failure messages).
  std::string Output() const { return setupOutput_ + server_.Output(); }

 private:
  // argv run as the cluster's owner (the unprivileged user when root);
  // with endWithTest it is sent SIGINT when the thread that started it ends.
  std::vector<std::string> AsOwner(std::vector<std::string> argv, bool endWithTest = false) const;
  bool WritePassFile();
  void RemoveClusterOutsideTheFolder();
  // A new cluster in folder/data whose superuser has `password`.
  bool MakeCluster(const std::string& bin, const std::string& folder, const std::string& password);
  // The template's cluster, made when it is missing; its password.
  bool EnsureTemplate(const std::string& bin, const std::string& templateFolder, std::string& password);

  CPeerProcess server_;
  std::string folder_;
  std::string cluster_;  // where the cluster's data lives: folder_ or a folder in /tmp
  std::string address_;
  uint16_t port_ = 0;
  std::string user_ = "zorv";
  std::string password_;
  std::string database_ = "postgres";
  std::string passFile_;
  std::string setupOutput_;
};

// The folder of PostgreSQL's server programs (initdb, postgres) of the
// newest version installed; empty when there is none.
std::string PostgresProgramFolder();

}  // namespace Zorv::TestPeers
