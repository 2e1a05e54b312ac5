/*
 * Runs the helper programs and socket endpoints that tests talk to on loopback addresses. Lasting
 * peers and one-off commands start through the same spawn routine, which sends their output to a
 * file; the waiting functions poll that file, the process state or a TCP connect. Where a port is
 * in doubt, the kernel's socket tables in /proc tell who holds it, and the finding is appended to
 * the peer's output as a note. Two TCP peers live inside the test process: one is driven step by
 * step by the test, the other serves one connection on its own thread, whose results are read
 * after joining it.
 */
#include "support/testpeers/TestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/testpaths/TestPaths.h"

extern char** environ;

namespace Zorv::TestPeers {

namespace {

// Takes numeric IPv4 only: a host name is not resolved but gives false. The port is passed in host
// byte order.
bool FillAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return ::inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed again so that a peer can bind the number; it is a finding, not a reservation. 0 means
// failure.
uint16_t BoundPort(const std::string& address, int type) {
  sockaddr_in local{};
  if (!FillAddress(address, 0, local)) return 0;
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  uint16_t port = 0;
  socklen_t length = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    port = ntohs(local.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pointers refer into `argv`, which must outlive them unchanged. The null at the end is how
// posix_spawn finds the end of the array.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns argv with standard input from `inputPath` (/dev/null when empty)
// and standard output and error appended to `outputPath`; -1 when it could
// not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& outputPath, const std::vector<std::string>& extraEnvironment,
            const std::string& inputPath) {
  // FindProgram returns an empty string for a missing program, which becomes an ordinary start
  // failure here.
  if (argv.empty() || argv[0].empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.empty() ? "/dev/null" : inputPath.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in the order they were added, so descriptor 1 must be open before it is copied
  // to 2. Both then share one open file, and output and errors stay in the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Added after the opens, so relative input and output paths are resolved from the test's working
  // folder, not from `folder`.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  // The extra variables replace inherited ones of the same name (a program
  // reads the first of two).
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view inherited(*entry);
    // The name keeps its '=': an own "HOME=/tmp/x" replaces the inherited "HOME=" entry but leaves
    // "HOMEDIR=" alone.
    const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
    const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                      [&](const std::string& own) { return own.starts_with(name); });
    if (!replaced) environment.emplace_back(inherited);
  }
  // Taken only once `environment` is complete, since adding to it could move the strings the
  // pointers refer to.
  auto envPointers = ArgumentPointers(environment);
  auto argPointers = ArgumentPointers(argv);

  // Its own process group, so that Stop() reaches helpers the peer forks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for the child's own process id, so the peer's pid is also its group id.
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                  argPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// One line of /proc/net/{tcp,udp}{,6}: the local address and port, the
// socket's state, its owner's user id and inode.
struct SSocketLine {
  std::string address;  // dotted IPv4, "::" or a hex IPv6 address
  uint16_t port = 0;
  unsigned state = 0;
  unsigned uid = 0;
  unsigned long inode = 0;
};

std::string Ipv4FromProcHex(const std::string& hex) {
  const uint32_t value = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  in_addr address{};
  address.s_addr = value;  // the kernel writes it in the machine's byte order
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Fields are split at white space. The two queue sizes are joined by a colon and count as one
// field, as do the timer's two parts, which makes the user id the eighth field and the inode the
// tenth. A table that cannot be opened gives an empty list.
std::vector<SSocketLine> ReadSocketTable(const std::string& path, bool ipv6) {
  std::vector<SSocketLine> lines;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    SSocketLine entry;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> entry.uid)) continue;
    std::string timeout;
    if (!(fields >> timeout >> entry.inode)) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    const std::string host = local.substr(0, colon);
    // The port is a plain hex number that needs no byte swap: "1F90" is 8080.
    entry.port = static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    entry.state = static_cast<unsigned>(std::stoul(state, nullptr, 16));
    if (!ipv6) {
      entry.address = Ipv4FromProcHex(host);
    } else {
      // Only the all-zero address is translated. Other IPv6 addresses stay in raw hex, so
      // FindPortHolder does not match them with a dotted IPv4 address.
      entry.address = host.find_first_not_of('0') == std::string::npos ? "::" : host;
    }
    lines.push_back(entry);
  }
  return lines;
}

// The process with a descriptor on socket `inode`, or -1 where /proc does
// not show it (another user's process).
pid_t FindSocketOwner(unsigned long inode) {
  // /proc/<pid>/fd shows each open descriptor as a link, and a socket's link reads like
  // "socket:[12345]", so the owner is found by comparing link texts.
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* processes = ::opendir("/proc");
  if (!processes) return -1;
  pid_t found = -1;
  while (dirent* process = ::readdir(processes)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(process->d_name));
    // Entries that are not processes, such as "self" or "meminfo", give 0 from atoi.
    if (pid <= 0) continue;
    const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = ::opendir(fdFolder.c_str());
    if (!descriptors) continue;
    while (dirent* descriptor = ::readdir(descriptors)) {
      char target[64] = {};
      const std::string link = fdFolder + "/" + descriptor->d_name;
      // readlink adds no terminator, so the text is built from the returned length.
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && wanted == std::string(target, static_cast<size_t>(length))) {
        found = pid;
        break;
      }
    }
    ::closedir(descriptors);
    // A socket inherited through fork belongs to several processes; the first one listed is
    // reported.
    if (found > 0) break;
  }
  ::closedir(processes);
  return found;
}

// The process may have exited since its socket was found. The name then reads as empty and a
// general word stands in.
std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "a process" : name;
}

}  // namespace

namespace {

// Describes the first matching socket, or returns an empty string. With everyAddressOnly, sockets
// bound to `address` itself do not count, only those on every address. An `except` of 0 or less
// excludes nobody.
std::string FindPortHolder(const std::string& address, uint16_t port, bool udp, pid_t except,
                           bool everyAddressOnly) {
  constexpr unsigned kTcpListen = 0x0A;
  const std::string kind = udp ? "udp" : "tcp";
  // Both tables are searched because an IPv6 socket on every address can take IPv4 connections
  // too.
  for (const bool ipv6 : {false, true}) {
    for (const SSocketLine& entry : ReadSocketTable("/proc/net/" + kind + (ipv6 ? "6" : ""), ipv6)) {
      // UDP has no listening state, so there any socket on the port counts.
      if (entry.port != port || (!udp && entry.state != kTcpListen)) continue;
      const bool everyAddress = entry.address == "0.0.0.0" || entry.address == "::";
      if (!everyAddress && (everyAddressOnly || entry.address != address)) continue;
      const std::string where = (ipv6 && everyAddress ? "[::]" : entry.address) + ":" + std::to_string(port);
      const pid_t owner = FindSocketOwner(entry.inode);
      // The peer itself (or a worker it forked, in its process group) is not "something else".
      if (except > 0 && owner > 0 && (owner == except || ::getpgid(owner) == except)) continue;
      if (owner > 0) return ProcessName(owner) + " (pid " + std::to_string(owner) + ") on " + where;
      return "a process of user id " + std::to_string(entry.uid) + " on " + where;
    }
  }
  return "";
}

}  // namespace

std::string DescribePortHolder(const std::string& address, uint16_t port, bool udp, pid_t except) {
  return FindPortHolder(address, port, udp, except, false);
}

std::string PickLoopbackAddress() {
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> second(1, 254), third(0, 255), fourth(1, 254);
  return "127." + std::to_string(second(generator)) + "." + std::to_string(third(generator)) +
         "." + std::to_string(fourth(generator));
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Appended after PATH, so that PATH's own programs win but those in the sbin folders are found
  // even when PATH omits them.
  folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    // access with X_OK also succeeds on a folder that may be entered, hence the test for a regular
    // file.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

// setpriv has the kernel send SIGKILL when the parent ends, then turns into argv. On Linux that
// parent is the thread that started the peer, so a peer started from a short-lived thread ends
// with that thread. If setpriv is missing, the first element is empty and Spawn refuses the list.
std::vector<std::string> EndingWithTest(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped = {FindProgram("setpriv"), "--pdeathsig", "KILL", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// The kernel completes the handshake for a listening socket, so true means that something listens,
// not that it is ready to serve. The peer sees a connection that closes at once.
bool TcpAnswers(const std::string& address, uint16_t port) {
  sockaddr_in remote{};
  if (!FillAddress(address, port, remote)) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  ::close(fd);
  return connected;
}

uint16_t FreeTcpPort(const std::string& address) { return BoundPort(address, SOCK_STREAM); }
uint16_t FreeUdpPort(const std::string& address) { return BoundPort(address, SOCK_DGRAM); }

bool CPeerProcess::Start(const std::vector<std::string>& argv, const std::string& folder,
                         const std::vector<std::string>& extraEnvironment, const std::string& inputFile) {
  // One object has at most one process, so a peer from an earlier Start is ended first.
  Stop();
  portNote_.clear();
  static int counter = 0;
  // The process id keeps parallel test programs apart, and the counter the peers within one:
  // peer-4242-1.out, then peer-4242-2.out.
  outputPath_ = (folder.empty() ? std::string("/tmp") : folder) + "/peer-" +
                std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".out";
  pid_ = Spawn(argv, folder, outputPath_, extraEnvironment, inputFile);
  exitStatus_ = -1;
  return pid_ > 0;
}

// Also collects the exit: the first call after it stores the status and sets pid_ to -1, so that a
// process id the system reuses is not signalled later. Death by a signal is stored as 128 plus its
// number, so SIGKILL (9) gives 137.
bool CPeerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result == pid_) {
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
  }
  return result == 0;
}

bool CPeerProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Start sets the status to -1 and only Running replaces it, so a peer that failed to start or
  // was ended by Stop gives false.
  return exitStatus_ >= 0;
}

// Reaches the peer's own process only, whereas Stop signals its whole group.
void CPeerProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool CPeerProcess::WaitForTcp(const std::string& address, uint16_t port,
                              std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!Running()) break;
    // A connection only proves that something answers, so a socket on every address is ruled out
    // before reporting success.
    if (TcpAnswers(address, port)) return !SomeoneElseAnswers(address, port, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reached after an early exit as well as a time-out, so that Output names whoever holds the
  // port.
  NotePortHolder(address, port, false);
  return false;
}

bool CPeerProcess::SomeoneElseAnswers(const std::string& address, uint16_t port, bool udp) {
  // Peers bind their own address; a socket on every address at that port
  // answers for them, so the test would be talking to somebody else.
  const std::string holder = FindPortHolder(address, port, udp, pid_, true);
  if (holder.empty()) return false;
  portNote_ = "\n[test peers] " + std::string(udp ? "UDP" : "TCP") + " port " + std::to_string(port) + " on " +
              address + " is answered by " + holder + ", not by this peer\n";
  return true;
}

void CPeerProcess::NotePortHolder(const std::string& address, uint16_t port, bool udp) {
  // Here a socket on the exact address counts too. Once Running has collected the peer's exit,
  // pid_ is -1 and no process is left out of the search.
  const std::string holder = DescribePortHolder(address, port, udp, pid_);
  if (holder.empty()) return;
  portNote_ = "\n[test peers] " + std::string(udp ? "UDP" : "TCP") + " port " + std::to_string(port) + " on " +
              address + " is held by " + holder + "\n";
}

namespace {

// Polls the peer's output until `found` holds for it; a peer that exited
// gets one last look at what it wrote.
template <typename Found>
bool WaitForOutputThat(CPeerProcess& peer, Found found, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (found(peer.Output())) return true;
    // The peer may write and exit between the two calls, so its output is read again once it is
    // known to have ended.
    if (!peer.Running()) return found(peer.Output());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

bool CPeerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  return WaitForOutputThat(
      *this, [&](const std::string& output) { return output.find(text) != std::string::npos; }, limit);
}

bool CPeerProcess::WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
  // Newlines on both sides demand a whole, finished line: "ready" is not found in "not ready". The
  // newline put before the output lets its first line match too.
  const std::string wanted = "\n" + line + "\n";
  return WaitForOutputThat(
      *this, [&](const std::string& output) { return ("\n" + output).find(wanted) != std::string::npos; },
      limit);
}

std::string CPeerProcess::Output() const {
  // The path is kept when the process ends, so the output can still be read after an exit or Stop.
  return (outputPath_.empty() ? std::string() : ReadWholeFile(outputPath_)) + portNote_;
}

// Signals go to -pid_, the process group made by Spawn. The peer has 2 seconds to follow SIGTERM
// before SIGKILL. The last kill runs after an orderly exit too, because helpers may outlive the
// peer.
void CPeerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid_, SIGKILL);  // anything the peer forked
  pid_ = -1;
}

// Waits without a time limit and returns the exit code, or -1 when the command could not start or
// died of a signal. Output goes to a temporary file, so a command that writes a lot cannot block
// on a full pipe while this function waits.
int RunCommand(const std::vector<std::string>& argv, std::string* output,
               const std::string& folder) {
  char pattern[] = "/tmp/zorv-command-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return -1;
  ::close(fd);
  const pid_t pid = Spawn(argv, folder, pattern, {}, {});
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  if (output) *output = ReadWholeFile(pattern);
  ::unlink(pattern);
  if (pid <= 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::string& host, STestCertificates& out, std::string* error) {
  return MakeTestCertificates(folder, address, std::vector<std::string>{host}, out, error);
}

bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::vector<std::string>& hosts, STestCertificates& out, std::string* error) {
  const std::string script = ZORV_SOURCE_DIR + "/support/testpeers/make-test-certs.sh";
  std::vector<std::string> argv = {FindProgram("bash"), script, folder, address};
  argv.insert(argv.end(), hosts.begin(), hosts.end());
  std::string output;
  // Without hosts the script is not run, and *error is set to an empty string. On failure `out`
  // stays as it was.
  if (hosts.empty() || RunCommand(argv, &output) != 0) {
    if (error) *error = output;
    return false;
  }
  // These names have to agree with the files make-test-certs.sh writes; nothing here checks that
  // they exist.
  const auto at = [&](const char* name) { return folder + "/" + name; };
  out.folder = folder;
  out.caCert = at("ca.pem");
  out.crl = at("crl.pem");
  out.serverCert = at("server.pem");
  out.serverKey = at("server.key");
  out.serverP12 = at("server.p12");
  out.expiredCert = at("expired.pem");
  out.expiredKey = at("expired.key");
  out.otherHostCert = at("otherhost.pem");
  out.otherHostKey = at("otherhost.key");
  out.revokedCert = at("revoked.pem");
  out.revokedKey = at("revoked.key");
  out.clientCert = at("client.pem");
  out.clientKey = at("client.key");
  out.untrustedCaCert = at("untrusted-ca.pem");
  out.untrustedCert = at("untrusted.pem");
  out.untrustedKey = at("untrusted.key");
  return true;
}

// With `listening` false the port is bound but refuses connections, while the bound socket keeps
// it from being handed out elsewhere. port_ is set only when all steps succeeded.
CRawTcpPeer::CRawTcpPeer(bool listening) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0;
  if (bound && (!listening || ::listen(listener_, 8) == 0) &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

CRawTcpPeer::~CRawTcpPeer() {
  Close();
  if (listener_ >= 0) ::close(listener_);
}

CTalkingTcpPeer::CTalkingTcpPeer(size_t every) : address_(PickLoopbackAddress()) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::inet_addr(address_.c_str());
  socklen_t size = sizeof address;
  // A small window: much of what the other party sends still waits on its
  // side when it ends its stream, so its end comes early.
  const int receiveBuffer = 64 * 1024;
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // The buffer size has to be set before listen, since the accepted socket inherits it and the
  // window offered in the handshake depends on it.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listener_, 1) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are in place. If a step fails there is no thread,
    // which is why the joins test joinable first.
    thread_ = std::thread([this, every] { Serve(every); });
  }
}

CTalkingTcpPeer::~CTalkingTcpPeer() {
  // The thread may be waiting for this signal, and without it the join could last until the
  // 60-second limit. The listener is closed only after the join because the thread uses it.
  StartReading();
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void CTalkingTcpPeer::Serve(size_t every) {
  constexpr int kWaitMs = 60000;
  pollfd ready{listener_, POLLIN, 0};
  if (::poll(&ready, 1, kWaitMs) != 1) return;
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // The connection is open but unread until StartReading, so a sender fills the buffers and
    // stalls. The result is not used: after 60 seconds reading begins anyway.
    go_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [this] { return reading_; });
  }
  size_t sinceAnswer = 0;
  char buffer[4096];  // small reads: a reader slower than its writer
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, kWaitMs) != 1) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // recv gives 0 when the other party ended its stream in order, and -1 on an error such as a
      // reset.
      orderly_ = got == 0;
      break;
    }
    read_ += static_cast<size_t>(got);
    // Sends one answer for each full `every` bytes and carries the rest over: with 1000, a read of
    // 4096 sends 4 answers and keeps 96. `every` must be above 0, or the loop would not end.
    for (sinceAnswer += static_cast<size_t>(got); sinceAnswer >= every; sinceAnswer -= every) {
      (void)::send(fd, "a", 1, MSG_NOSIGNAL);
    }
  }
  ::close(fd);
}

void CTalkingTcpPeer::StartReading() {
  // Setting the flag under the mutex means Serve cannot miss it between testing it and going to
  // sleep. A call made before the connection arrives counts as well.
  std::lock_guard<std::mutex> hold(mutex_);
  reading_ = true;
  go_.notify_all();
}

bool CTalkingTcpPeer::WaitForEnd(size_t& bytes) {
  // The join makes read_ and orderly_ final, so they can be read without a lock. It does not start
  // the reading; StartReading has to be called for that.
  if (thread_.joinable()) thread_.join();
  bytes = read_;
  return orderly_;
}

// Drops the previous connection but keeps the listener, so it can be called again for the next
// client. Waits at most 10 seconds.
bool CRawTcpPeer::Accept() {
  Close();
  pollfd ready{listener_, POLLIN, 0};
  if (::poll(&ready, 1, 10000) != 1) return false;
  fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return fd_ >= 0;
}

// Gives exactly n bytes, or false with the part that came in `out`. The 10 seconds start afresh
// for each wait.
bool CRawTcpPeer::Read(size_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return false;
    char buffer[4096];
    // The limit leaves bytes beyond n in the socket for the next Read: for n = 5000, a first read
    // of 4096 is followed by one of at most 904.
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

void CRawTcpPeer::Send(const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
  // would end the test program.
  if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void CRawTcpPeer::Reset() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of an orderly
  // end.
  const linger abort{1, 0};
  (void)::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

void CRawTcpPeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close do nothing; the old number might by then belong to another descriptor.
  fd_ = -1;
}

}  // namespace Zorv::TestPeers
