// One HTTP or HTTPS GET (or POST) over libcurl, run to its end on the calling thread:
// the transport under both kinds of web request (WebRequest.h,
// WebRequestWorker.h).
//
// The server's certificate chain and name are always verified (against the
// system's store or the configured CA file), TLS 1.2 at least; redirects are
// followed, never from HTTPS down to HTTP. The answer's status and announced
// length come from libcurl, and so does the wait: a cancel from another
// thread wakes the transfer at once.
//
//   CWebTransfer transfer;                 // any thread may now call Wake
//   STransferResult result = transfer.Run(url, "agent", GetWebSettings(), sink, cancelled);
//
// Run is called once, by one thread; Wake from any thread while the object
// lives. Nothing here takes the framework lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/web/WebSettings.h"

namespace Zorv::Ng::Web {

// What a transfer hands its owner, on the thread that runs it.
class ITransferSink {
 public:
  virtual ~ITransferSink() = default;
  // The final answer's head: its status code and announced length (-1 when
  // it announces none). Called once, before any body byte. False ends the
  // transfer here.
  virtual bool OnAnswer(uint32_t status, int64_t contentLength) = 0;
  // The next bytes of the body. False ends the transfer here.
  virtual bool OnBody(const char* data, size_t size) = 0;
};

struct STransferResult {
  enum class EOutcome {
    Complete,   // the whole answer arrived and went to the sink
    Stopped,    // the sink ended the transfer
    Cancelled,  // the cancel flag was seen
    BadUrl,     // not an http or https URL
    Failed,     // no usable answer, or the answer broke off
  };
  EOutcome outcome = EOutcome::Failed;
  // Failed only: the connection ended before the announced length.
  bool shortBody = false;
  // Failed only: the failure as the internet error number the callers know
  // (12029 "cannot connect", 12002 "timeout", ...).
  uint32_t internetError = 0;
  // Failed only: libcurl's description, with every password masked.
  std::string errorText;
};

class CWebTransfer {
 public:
  CWebTransfer();
  ~CWebTransfer();
  CWebTransfer(const CWebTransfer&) = delete;
  CWebTransfer& operator=(const CWebTransfer&) = delete;

  // Fetches `url` and feeds the sink. `cancelled` is read between every
  // step; once it is true the transfer ends without another sink call and
  // answers Cancelled.
  STransferResult Run(const std::string& url, const std::string& agent, const SWebSettings& settings,
                      ITransferSink& sink, const std::atomic<bool>& cancelled);
  // The same as a POST of `body` (sent as text/plain in UTF-8) in place of the GET.
  STransferResult Post(const std::string& url, const std::string& agent, const SWebSettings& settings,
                       const std::string& body, ITransferSink& sink, const std::atomic<bool>& cancelled);
  // From any thread: a running Run looks at its cancel flag now instead of
  // at the end of its current wait.
  void Wake();

 private:
  friend void StopAllTransfers();
  struct SRun;
  STransferResult Perform(const std::string& url, const std::string& agent, const SWebSettings& settings,
                          const std::string* body, ITransferSink& sink, const std::atomic<bool>& cancelled);
  void* multi_ = nullptr;  // CURLM*, made at construction so Wake always has it
  // Set by StopAllTransfers while Run runs.
  std::atomic<bool> ending_{false};
};

// The program is ending: every transfer running now ends at once as
// Failed, with the text kStoppedText, rather than wait for its server (a
// stalled one holds a transfer up to the stall time-out, and the exit waits
// for the threads that run them). Its owner reports that failure as any
// other. From any thread.
void StopAllTransfers();
inline constexpr const char* kStoppedText = "The request was stopped: the program is ending";

// The URL with the password of its user part masked ("http://user:***@host/"),
// for traces and messages.
std::string MaskUrlPassword(const std::string& url);

}  // namespace Zorv::Ng::Web
