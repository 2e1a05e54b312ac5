// CVtpProxy: a stand-in for the service's VTP proxies, for tests (started
// in-process on a random loopback address) and for manual runs (the
// plovik-vtpproxy program beside it).
//
// It accepts TLS links (the throw-away test certificates) or, for its own
// tests, plain TCP; reads the VTP stream of each link (frames on channel 0
// and on every channel kind a client opened); records the client's
// identification, its control messages, the data and acknowledgements of
// each channel; answers echoes; opens and ends sessions through a registry
// of services (VtpProxyService.h); and lets a test script refusals and
// send anything of its own: control messages, session data, RTP frames,
// raw bytes. Its writes can be cut at given points and several frames
// joined into one write, so that a client meets every split of its stream.
//
//   CVtpProxy proxy;
//   SVtpProxySettings settings;
//   settings.address = PickLoopbackAddress();
//   settings.port = 443;
//   settings.certificateFile = certs.serverCert;  settings.keyFile = certs.serverKey;
//   ASSERT_TRUE(proxy.Start(settings)) << proxy.ErrorText();
//   ... the client connects and identifies itself ...
//   ASSERT_TRUE(proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return !r.identifications.empty(); }));
//   proxy.SendPreferredWan(2);
//
// Threads: the stand-in runs its links on one thread of its own. Every
// operation may be called from any thread: commands are queued to that
// thread and run in order; WaitUntil looks at the record under its lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vtpproxy/EchoControl.h"
#include "tools/vtpproxy/VtpProxyService.h"

namespace Zorv::Ng::Messaging {
class CMessage;
}

namespace Zorv::VtpProxy {

// The message, encoded afresh, as the bytes of session data
// (CVtpProxy::SendSessionData).
std::string EncodedSessionData(Zorv::Ng::Messaging::CMessage& message);

struct SVtpProxySettings {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0: the system's choice (Port() tells it)
  // The server certificate (with its chain) and key, PEM. Both empty: plain
  // TCP without TLS.
  std::string certificateFile;
  std::string keyFile;
  // The largest frame length the stand-in accepts from a client before it
  // drops the link.
  uint32_t maxFrameLength = 1024 * 1024;
  // Each line of the stand-in's log as it happens (the program prints
  // them), on the stand-in's thread.
  std::function<void(const std::string&)> logSink;
};

class CVtpProxy {
 public:
  // What the stand-in saw, for tests. Guarded by the stand-in's record lock.
  struct SIdentification {
    uint32_t connection;
    int32_t majorVersion, minorVersion, build;
    std::string description;
  };
  struct SChannelRecord {
    std::string destination;  // as requested ("PAS", "RTP" for those kinds)
    int32_t port = 0;
    int32_t payloadSize = 0;  // RTP
    int32_t frameSize = 0;    // RTP
    std::vector<std::string> data;      // payloads, in order
    std::vector<uint32_t> ackSizes;     // EndPointDataAck sizes, in order
    int endSessionsFromClient = 0;
    bool open = false;
  };
  struct SRecord {
    int accepted = 0;  // links accepted
    int closed = 0;    // links ended
    int handshakeFailures = 0;
    std::vector<SIdentification> identifications;
    // Every control message from a client as "<type name> <channel>" (the
    // channel when the message names one), in order.
    std::vector<std::string> control;
    std::vector<std::string> echoes;  // echo payloads received
    // By (link, channel).
    std::map<std::pair<uint32_t, uint8_t>, SChannelRecord> channels;
    // Lines for a human: what happened, in order.
    std::vector<std::string> log;
  };

  CVtpProxy();
  ~CVtpProxy();
  CVtpProxy(const CVtpProxy&) = delete;
  CVtpProxy& operator=(const CVtpProxy&) = delete;

  // Registers the built-in services ("echo" for TCP sessions, "PAS" with an
  // empty proxy-information answer (PasResponder.h), an "RTP" sink), binds,
  // listens and starts the thread. False with the reason in ErrorText.
  bool Start(const SVtpProxySettings& settings);
  // Ends every link and the thread. Also done by the destructor.
  void Stop();
  const std::string& ErrorText() const { return errorText_; }
  uint16_t Port() const { return port_; }
  const std::string& Address() const { return settings_.address; }

  // Services by the name a session request gives (before or after Start).
  void RegisterService(const std::string& name, std::shared_ptr<IVtpProxyService> service);
  // Echo requests are answered while this is on (the default).
  void SetEchoAnswered(bool answered);
  // Delays, drops and the closing echo (EchoControl.h); the default
  // answers every echo at once.
  void SetEchoControl(SEchoControl control);

  // Writes to the client are cut into pieces of these sizes in turn (0: the
  // rest); empty (the default): each batch of frames in one write.
  void SetWritePattern(std::vector<size_t> pieces);
  // While held, frames wait and go out together on release (joined in one
  // batch).
  void HoldWrites();
  void ReleaseWrites();

  // Proxy-originated traffic, on the latest link (or the given one).
  void SendPreferredWan(int32_t value, uint32_t connection = 0);
  void SendShutdownRequested(uint32_t connection = 0);
  void SendEndSession(uint8_t channel, int32_t code, const std::string& reason, uint32_t connection = 0);
  // A control-channel StopRequest naming the channel.
  void SendStopRequest(uint8_t channel, uint32_t connection = 0);
  // A StopRequest inside the channel's session stream.
  void SendSessionStopRequest(uint8_t channel, uint32_t connection = 0);
  void SendSessionData(uint8_t channel, const std::string& data, uint32_t connection = 0);
  void SendRtp(uint8_t channel, uint8_t sequence, const std::string& payload, uint32_t connection = 0);
  void SendRtpVariable(uint8_t channel, uint8_t sequence, const std::string& payload, uint32_t connection = 0);
  // Any bytes, as they are (broken frames, huge lengths).
  void SendRaw(std::vector<uint8_t> bytes, uint32_t connection = 0);
  // Closes the link (TLS close notification, then the socket).
  void CloseLink(uint32_t connection = 0);

  // True once the condition holds on the record; false after `limit`.
  bool WaitUntil(const std::function<bool(const SRecord&)>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  SRecord Record();
  // Runs the queued commands so far and answers once they have run.
  bool Sync(std::chrono::milliseconds limit = std::chrono::seconds(20));

  class CPrivate;

 private:
  void Post(std::function<void(CPrivate&)> command);

  SVtpProxySettings settings_;
  std::string errorText_;
  uint16_t port_ = 0;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::VtpProxy
