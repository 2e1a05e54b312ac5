/*
 * Builds and runs a password-protected PostgreSQL cluster for one test and queries it through
 * psql. Start finds the server programs, settles where the cluster may live, fills its data folder
 * with initdb or by copying a template, writes the pgpass file, then launches postgres and polls
 * it with a query. The cluster's own programs pass through AsOwner, which drops root's identity;
 * psql runs as the test's user and takes its password from the pgpass file, so that file has to
 * follow a password change. cluster_ differs from folder_ only for root, and Stop relies on that
 * to decide whether a folder in /tmp must go.
 */
#include "support/testpeers/PostgresPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace Zorv::TestPeers {

namespace {

// The unprivileged user and group a cluster runs as when the test is root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Each byte gives two digits, the high half first: 0xA7 becomes "a7", and 16 bytes become 32
// characters. Hex digits need no escaping in the colon-separated pgpass line.
std::string RandomHex(size_t bytes) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    const int byte = random.get();
    text += kDigits[(byte >> 4) & 0xF];
    text += kDigits[byte & 0xF];
  }
  return text;
}

bool WriteFile(const std::string& path, const std::string& contents, mode_t mode) {
  {
    std::ofstream out(path, std::ios::trunc);
    out << contents;
    if (!out) return false;
  }
  // The stream is closed by now. Setting the mode explicitly keeps the umask, or the mode of an
  // older file at this path, from deciding it.
  return ::chmod(path.c_str(), mode) == 0;
}

// As root the server runs as "nobody", who must be able to pass through
// every folder above its cluster, and a checkout cloned into a private
// folder (mktemp's 0700) does not let it. Such a cluster then lives in
// /tmp, in a folder named after the test's own, owned by root, that anyone
// may pass through but no one else may list or change. Empty on failure.
std::string ServerSideFolder(const std::string& folder, std::string& output) {
  if (::geteuid() != 0) return folder;
  std::error_code error;
  // Made absolute and normal before hashing, so that "run/../pg" and "pg" lead to the same folder.
  const std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
  char name[32];
  std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(absolute));
  const std::string base = std::string("/tmp/zorv-postgres-") + name;
  struct stat info {};
  // EEXIST passes because an earlier call may have made the folder. lstat does not follow a
  // symbolic link, so what is there must itself be a directory of root's. chmod repeats the mode
  // because mkdir's is cut by the umask: 077 would leave 0700, which "nobody" cannot pass through.
  if ((::mkdir(base.c_str(), 0711) != 0 && errno != EEXIST) || ::lstat(base.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode) || info.st_uid != 0 || ::chmod(base.c_str(), 0711) != 0) {
    output += "cannot make a folder the unprivileged user can reach: " + base + "\n";
    return {};
  }
  return base + "/cluster";
}

}  // namespace

// Versions are compared as numbers, so 16 beats 9, which would win as text. A missing
// /usr/lib/postgresql only sets `error`: the loop has no entries and the result is empty.
std::string PostgresProgramFolder() {
  std::error_code error;
  std::vector<int> versions;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit) &&
        std::filesystem::exists(entry.path() / "bin" / "postgres")) {
      versions.push_back(std::stoi(name));
    }
  }
  if (versions.empty()) return {};
  return "/usr/lib/postgresql/" + std::to_string(*std::max_element(versions.begin(), versions.end())) + "/bin";
}

// setpriv replaces itself with the command, so the process id the caller gets is the server's own
// and signals reach it directly.
std::vector<std::string> CPostgresPeer::AsOwner(std::vector<std::string> argv, bool endWithTest) const {
  std::vector<std::string> wrapped = {FindProgram("setpriv")};
  if (::geteuid() == 0) {
    wrapped.insert(wrapped.end(),
                   {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNoGroup), "--clear-groups"});
  }
  // A test that dies (a sanitizer's abort, a time-out's kill) must not leave
  // its server behind: it gets the fast shutdown's signal.
  if (endWithTest) wrapped.insert(wrapped.end(), {"--pdeathsig", "INT"});
  // Only setpriv's path is in the list, so there is nothing to change and the command runs
  // directly.
  if (wrapped.size() == 1) return argv;
  wrapped.push_back("--");
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// `folder` must exist, while initdb makes folder/data itself. The password travels in a file
// because an argument list can be read by other users in /proc; the file goes again whether or not
// initdb succeeds.
bool CPostgresPeer::MakeCluster(const std::string& bin, const std::string& folder, const std::string& password) {
  const std::string pwFile = folder + "/initdb.pw";
  if (!WriteFile(pwFile, password + "\n", 0600)) {
    setupOutput_ += "cannot write " + pwFile + "\n";
    return false;
  }
  // initdb will run as "nobody" and must create data in the folder and read a 0600 file, so it has
  // to own both.
  if (::geteuid() == 0 &&
      (::chown(folder.c_str(), kNobody, kNoGroup) != 0 || ::chown(pwFile.c_str(), kNobody, kNoGroup) != 0)) {
    setupOutput_ += "cannot hand " + folder + " to the unprivileged user\n";
    return false;
  }
  std::string output;
  const int initdb = RunCommand(
      AsOwner({bin + "/initdb", "--pgdata=" + folder + "/data", "--username=" + user_, "--pwfile=" + pwFile,
               "--auth-host=scram-sha-256", "--auth-local=reject", "--encoding=UTF8", "--locale=C", "--no-sync"}),
      &output, folder);
  ::unlink(pwFile.c_str());
  setupOutput_ += output;
  return initdb == 0;
}

// Leaves the stored password in `password`, whether the template was made now or earlier. The lock
// file lies beside templateFolder, not inside the store, which is removed and renamed while the
// lock is held.
bool CPostgresPeer::EnsureTemplate(const std::string& bin, const std::string& templateFolder, std::string& password) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(templateFolder).parent_path(), error);
  const std::string store = ServerSideFolder(templateFolder, setupOutput_);
  if (store.empty()) return false;
  // Parallel test processes: one makes the template, the others wait.
  const int lock = ::open((templateFolder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    setupOutput_ += "cannot lock " + templateFolder + ".lock\n";
    return false;
  }
  bool ok = true;
  // A cluster without its password is of no use to a copy, so if either file is missing both are
  // made anew.
  if (!std::filesystem::exists(store + "/data/PG_VERSION") ||
      !std::filesystem::exists(store + "/password")) {
    // Made aside and renamed: a run that dies half-way leaves no template.
    const std::string making = store + ".making";
    // A run that died may have left a half-made folder, and rename fails on a target folder that
    // is not empty.
    std::filesystem::remove_all(making, error);
    std::filesystem::remove_all(store, error);
    std::filesystem::create_directories(making, error);
    password = RandomHex(16);
    ok = MakeCluster(bin, making, password) && WriteFile(making + "/password", password, 0600) &&
         ::rename(making.c_str(), store.c_str()) == 0;
    if (!ok) std::filesystem::remove_all(making, error);
  }
  if (ok) {
    std::ifstream in(store + "/password");
    std::getline(in, password);
    ok = !password.empty();
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

bool CPostgresPeer::Start(const std::string& folder, const std::string& templateFolder) {
  const std::string bin = PostgresProgramFolder();
  if (bin.empty()) {
    setupOutput_ = "PostgreSQL's server programs are not installed (scripts/setup installs them)\n";
    return false;
  }
  folder_ = folder;
  cluster_ = ServerSideFolder(folder, setupOutput_);
  if (cluster_.empty()) return false;
  // The caller supplies `folder`, but a cluster folder in /tmp has to be made here.
  if (cluster_ != folder) {
    std::error_code error;
    std::filesystem::remove_all(cluster_, error);  // an earlier run's, when the test's folder had this name
    std::filesystem::create_directory(cluster_, error);
  }
  // Must come before the pass file and the server's arguments, which both name the address and
  // port.
  ChooseAddress();
  if (templateFolder.empty()) {
    password_ = RandomHex(16);
    if (!MakeCluster(bin, cluster_, password_)) return false;
  } else {
    std::string output;
    if (::geteuid() == 0 && ::chown(cluster_.c_str(), kNobody, kNoGroup) != 0) {
      setupOutput_ += "cannot hand " + cluster_ + " to the unprivileged user\n";
      return false;
    }
    // cp -a keeps modes and, as root, owners; postgres refuses a data folder that belongs to
    // another user. The copy carries the template's password, hence password_ is filled from
    // there. cluster_/data must not exist yet, or cp would put the copy inside it.
    if (!EnsureTemplate(bin, templateFolder, password_) ||
        RunCommand({FindProgram("cp"), "-a", ServerSideFolder(templateFolder, setupOutput_) + "/data",
                    cluster_ + "/data"},
                   &output) != 0) {
      setupOutput_ += output;
      return false;
    }
  }
  passFile_ = folder + "/pgpass";
  if (!WritePassFile()) return false;
  const std::vector<std::string> server = {bin + "/postgres",
                                           "-D",
                                           cluster_ + "/data",
                                           "-c",
                                           "listen_addresses=" + address_,
                                           "-p",
                                           std::to_string(port_),
                                           "-c",
                                           "unix_socket_directories=",
                                           "-c",
                                           "fsync=off",
                                           "-c",
                                           "synchronous_commit=off",
                                           "-c",
                                           "full_page_writes=off",
                                           "-c",
                                           "max_connections=200",
                                           "-c",
                                           "shared_buffers=32MB",
                                           "-c",
                                           "logging_collector=off"};
  if (!server_.Start(AsOwner(server, true), folder) || !server_.WaitForTcp(address_, port_)) return false;
  // The server accepts connections before it has finished starting up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends early when the server exits. After 20 seconds it gives up with the server still running,
  // which Stop or the destructor then ends.
  while (server_.Running() && std::chrono::steady_clock::now() < end) {
    if (Psql("SELECT 1")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool CPostgresPeer::WritePassFile() {
  // The fields are host, port, database (* for any), user and password. libpq ignores a password
  // file that group or others may access, so 0600 is required.
  if (WriteFile(passFile_, address_ + ":" + std::to_string(port_) + ":*:" + user_ + ":" + password_ + "\n", 0600)) {
    return true;
  }
  setupOutput_ += "cannot write " + passFile_ + "\n";
  return false;
}

bool CPostgresPeer::SetPassword(const std::string& password) {
  // The password goes unescaped into SQL and the pgpass line, so a quote or colon must not get in.
  if (password.empty() || !std::all_of(password.begin(), password.end(), ::isalnum)) return false;
  if (!Psql("ALTER ROLE " + user_ + " PASSWORD '" + password + "'")) return false;
  // psql had to log in with the old password, so password_ and the file change only once the
  // server has accepted the new one.
  password_ = password;
  return WritePassFile();
}

// Keeps an address already chosen, so a later Start uses what clients were told.
void CPostgresPeer::ChooseAddress() {
  if (!address_.empty()) return;
  address_ = PickLoopbackAddress();
  port_ = FreeTcpPort(address_);
}

void CPostgresPeer::Stop() {
  if (server_.Pid() > 0 && server_.Running()) {
    // SIGTERM would wait for every session to end; SIGINT ends them.
    server_.Signal(SIGINT);
    server_.WaitForExit(std::chrono::seconds(20));
  }
  // Does nothing if the exit was already collected; otherwise it ends the whole process group.
  server_.Stop();
  RemoveClusterOutsideTheFolder();
}

void CPostgresPeer::RemoveClusterOutsideTheFolder() {
  // The parent of cluster_ is deleted below. Without this check that would be the folder above the
  // test's own.
  if (cluster_.empty() || cluster_ == folder_) return;
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(cluster_).parent_path(), error);
  cluster_.clear();
}

std::string CPostgresPeer::ConnectionString() const {
  return "host=" + address_ + " port=" + std::to_string(port_) + " user=" + user_ + " dbname=" + database_ +
         " passfile=" + passFile_;
}

bool CPostgresPeer::Psql(const std::string& sql, std::string* output) const {
  const std::string psql = FindProgram("psql");
  if (psql.empty()) {
    if (output) *output = "psql is not installed (scripts/setup installs it)";
    return false;
  }
  // -X skips the user's psqlrc, and -A -t drop alignment and headers, so SELECT 1 yields "1" and a
  // newline. Each call is a new session: a SET does not last until the next one.
  return RunCommand({psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", ConnectionString(), "-c", sql},
                    output) == 0;
}

}  // namespace Zorv::TestPeers
