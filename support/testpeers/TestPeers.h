// For tests only: real programs from Debian's packages (openssl s_server,
// dnsmasq, nginx, tinyproxy, …) started as loopback peers.
//
// Tests of every folder run in parallel, and other clones of the tree may
// run the same tests on this machine at the same time, so a peer never gets
// a fixed address: PickLoopbackAddress() gives a random 127.x.y.z (the whole
// of 127/8 is loopback on Linux), where a peer can keep the fixed port its
// protocol names (53, 123, 443) without meeting anyone else's.
//
//   CTestTempFolder folder;
//   std::string address = PickLoopbackAddress();
//   CPeerProcess dns;
//   ASSERT_TRUE(dns.Start({FindProgram("dnsmasq"), "--no-daemon", "--conf-file=" + conf}, folder.Path()));
//   ASSERT_TRUE(dns.WaitForTcp(address, 53)) << dns.Output();
//
// A peer is stopped by its process id when the object goes, also when the
// test fails. A program that is missing fails the test (CI installs every
// peer through scripts/setup); it is never skipped in silence.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zorv::TestPeers {

// A random address in 127.1.0.1 – 127.254.255.254 (never 127.0.0.x, where
// the machine's own services listen).
std::string PickLoopbackAddress();

// The full path of a program, searched in $PATH and the system folders
// (/usr/sbin, /sbin) where daemons live; empty when it is not installed.
std::string FindProgram(const std::string& name);

// `argv` started through setpriv so that the peer is killed when the test
// dies (ctest's time-out, a sanitizer's abort), where Stop() never runs: a
// dead test leaves no peer behind. setpriv execs the peer in place, so the
// peer keeps the process id Start() gives. The signal follows the thread
// that started the peer, not the process: start it from the test's own
// (main) thread.
std::vector<std::string> EndingWithTest(const std::vector<std::string>& argv);

// True when something accepts TCP connections at address:port.
bool TcpAnswers(const std::string& address, uint16_t port);

// A port the system just gave to a socket on `address`, free again now
// (only as good as "nobody takes it in the next moment"; use port 0 where
// the program under test can tell which port it got).
uint16_t FreeTcpPort(const std::string& address);
uint16_t FreeUdpPort(const std::string& address);

// Who else holds `port` on `address` (a TCP listener, or a bound UDP
// socket when `udp`), on that address or on every address, where a peer
// could not bind: "nginx (pid 812) on 0.0.0.0:80"; empty when nobody does.
// A process of another user that /proc does not show is named by its user;
// `except` (a peer's process group) is never named.
std::string DescribePortHolder(const std::string& address, uint16_t port, bool udp,
                               pid_t except = -1);

class CPeerProcess {
 public:
  CPeerProcess() = default;
  ~CPeerProcess() { Stop(); }
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  // Starts argv[0] (a full path) with the further arguments, its current
  // folder `folder`, standard input from `inputFile` (/dev/null when empty),
  // standard output and error into one file in `folder`.
  bool Start(const std::vector<std::string>& argv, const std::string& folder,
             const std::vector<std::string>& extraEnvironment = {},
             const std::string& inputFile = {});

  // Polls until the peer accepts TCP connections (true), exits or the
  // limit passes (false).
  bool WaitForTcp(const std::string& address, uint16_t port,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Polls until `text` appears in the peer's output.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Polls until the peer's output holds `line` as a whole line.
  bool WaitForLine(const std::string& line,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

  // When something else holds the port the peer wanted, says what in
  // Output(), so that a failing test names it (a service of the machine's own,
  // another test run's peer).
  void NotePortHolder(const std::string& address, uint16_t port, bool udp);
  // True (and said in Output()) when what answers at address:port is a
  // socket of another process on every address, not this peer.
  bool SomeoneElseAnswers(const std::string& address, uint16_t port, bool udp);

  bool Running();
  pid_t Pid() const { return pid_; }
  // Polls until the peer has exited (true) or the limit passes; its exit
  // code is then ExitStatus() (128 + the signal when a signal ended it;
  // -1 before it ended).
  bool WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  int ExitStatus() const { return exitStatus_; }
  // Sends the peer (not its group) a signal.
  void Signal(int signal);
  // Everything the peer wrote so far (for failure messages).
  std::string Output() const;

  // SIGTERM, then SIGKILL after two seconds; waits for the process.
  void Stop();

 private:
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  std::string outputPath_;
  std::string portNote_;
};

// A plain TCP peer for what a scripted program cannot do on command: hold
// its answers back, never read, or read exactly so many bytes. Listens on
// 127.0.0.1 at a port of the system's choice; every wait ends after ten
// seconds. One made not to listen holds its port bound, so that a connect
// to it is refused and nothing else can take the port meanwhile.
class CRawTcpPeer {
 public:
  explicit CRawTcpPeer(bool listening = true);
  ~CRawTcpPeer();
  CRawTcpPeer(const CRawTcpPeer&) = delete;
  CRawTcpPeer& operator=(const CRawTcpPeer&) = delete;

  uint16_t Port() const { return port_; }
  // Takes the next connection (a former one is closed).
  bool Accept();
  // Exactly n bytes of the connection (false on a timeout or its end).
  bool Read(size_t n, std::string& out);
  void Send(const std::string& bytes);
  void Close();
  // Ends the connection with a reset in place of the orderly end.
  void Reset();

 private:
  int listener_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A peer that reads a whole stream and talks while it reads, as a protocol
// that acknowledges what it gets: one byte back for every `every` bytes it
// reads. At the other party's end it closes its side. Listens on 127.0.0.1
// at a port of the system's choice and serves one connection, on a thread
// of its own; it reads only once told to (StartReading), through a small
// window, so that much of what the other party sends still waits on that
// party's side when it ends its stream. Every wait ends after sixty seconds.
class CTalkingTcpPeer {
 public:
  explicit CTalkingTcpPeer(size_t every = 16384);
  ~CTalkingTcpPeer();
  CTalkingTcpPeer(const CTalkingTcpPeer&) = delete;
  CTalkingTcpPeer& operator=(const CTalkingTcpPeer&) = delete;

  // An address of its own (PickLoopbackAddress): no other test's
  // connection lands on it.
  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  void StartReading();
  // Waits until the connection has ended; true when it ended in order
  // (not reset, not timed out). `bytes`: what was read.
  bool WaitForEnd(size_t& bytes);
  // What it has read so far.
  size_t BytesRead() const { return read_; }

 private:
  void Serve(size_t every);

  int listener_ = -1;
  std::string address_;
  uint16_t port_ = 0;
  std::atomic<size_t> read_{0};
  bool orderly_ = false;
  std::mutex mutex_;
  std::condition_variable go_;
  bool reading_ = false;  // guarded by mutex_
  std::thread thread_;
};

// Runs a command to its end; answers its exit status (-1 when it could not
// run) and gives what it wrote to standard output and error.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& folder = {});

// Throw-away certificates for TLS tests, made with the openssl program at
// test time (never committed keys) in `folder` (created when missing):
//   ca.pem              a test certificate authority
//   server.pem/.key     for `address` (IP SAN) and `host` (DNS SAN)
//   expired.pem/.key    same names, valid only in 2020
//   otherhost.pem/.key  for 127.255.255.254 and "other.invalid"
//   revoked.pem/.key    same names as server, revoked in crl.pem
//   crl.pem             the CA's revocation list
//   client.pem/.key     a client certificate ("zorv test client")
//   untrusted-ca.pem, untrusted.pem/.key  a second CA nobody trusts, and a
//                       server certificate of it for the same names
//   server.p12          server.pem and its key as PKCS#12, password "test"
// Keys are P-256 (fast to make).
struct STestCertificates {
  std::string folder;
  std::string caCert, crl;
  std::string serverCert, serverKey, serverP12;
  std::string expiredCert, expiredKey;
  std::string otherHostCert, otherHostKey;
  std::string revokedCert, revokedKey;
  std::string clientCert, clientKey;
  std::string untrustedCaCert, untrustedCert, untrustedKey;
};
// False (with openssl's output in `error`) when a step failed.
bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::string& host, STestCertificates& out,
                          std::string* error = nullptr);
// The same with every name of `hosts` in the certificates (the first also
// their common name).
bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::vector<std::string>& hosts, STestCertificates& out,
                          std::string* error = nullptr);

}  // namespace Zorv::TestPeers
