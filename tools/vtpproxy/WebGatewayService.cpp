/*
 * Answers web requests that arrive as session data by fetching the URL with libcurl and passing
 * the result back through the proxy. Opening a session only creates a CFetch under its connection
 * and channel; the first well-formed message starts the worker thread, and closing the session
 * destroys the CFetch, which waits for that thread. The worker alone uses message_ and line_ once
 * it runs, so they need no lock. Both threads use ended_ under mutex_, and once it is set neither
 * data nor an end goes out.
 */
#include "tools/vtpproxy/WebGatewayService.h"

#include <curl/curl.h>

#include <thread>

#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/WebGatewayMsg.h"

namespace Zorv::VtpProxy {

namespace {

using Vtp::CWebGatewayMsg;
using EType = CWebGatewayMsg::CIEMessageType::EMessageType;

}  // namespace

// One fetch on a thread of its own.
class CWebGatewayService::CFetch {
 public:
  CFetch(CVtpProxy& proxy, uint32_t link, uint8_t channel) : proxy_(proxy), link_(link), channel_(channel) {}

  // The inner block releases mutex_ before the join. The worker takes the same mutex in Ended,
  // Send and End, so joining while holding it would deadlock.
  ~CFetch() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    if (worker_.joinable()) worker_.join();
  }

  // A finished worker stays joinable until the destructor joins it, so a second request is ignored
  // even after the first has ended. The lambda copies url because the caller's string may be gone
  // before the thread reads it.
  void Start(EType type, const std::string& url) {
    if (worker_.joinable()) return;  // one request per session
    worker_ = std::thread([this, type, url] { Run(type, url); });
  }

 private:
  void Run(EType type, const std::string& url) {
    type_ = type;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      End(1, "No transfer possible");
      return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The empty string also keeps libcurl from using a proxy named in the environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // the gateway fetches directly
    // Keeps libcurl from using signals for timeouts, which does not work in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is no answer
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CFetch::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CFetch::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Progress callbacks are off by default; without this line, Progress would not run and a
    // stalled transfer could not notice that its session has ended.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (type == EType::WebRequestSize) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(curl);

    if (result == CURLE_HTTP_RETURNED_ERROR && status >= 400) {
      End(int32_t(status), "HTTP status " + std::to_string(status));
    } else if (result != CURLE_OK) {
      // A transfer stopped by Write or Progress also comes here, but ended_ is set by then and End
      // sends nothing.
      End(1, curl_easy_strerror(result));
    } else if (status >= 400) {
      // FAILONERROR does not catch every error response, authentication ones such as 401 in
      // particular, so the status is tested after a successful transfer too.
      End(int32_t(status), "HTTP status " + std::to_string(status));
    } else if (type == EType::WebRequestSize) {
      // libcurl reports -1 when the length is unknown, and the message field holds 32 bits.
      if (length < 0 || length > curl_off_t(UINT32_MAX)) {
        End(1, "No size known");
        return;
      }
      message_.Clear();
      SetType(EType::WebRequestSize);
      message_.m_cSize.SetPresent(true);
      message_.m_cSize.Value.Set(uint32_t(length));
      Send();
      End(0, "Done");
    } else {
      if (!line_.empty()) SendLine();  // the last line may end without a line feed
      End(0, "Done");
    }
  }

  // Chunks do not follow line ends: "ab\ncd" sends "ab" and keeps "cd" in line_ for the next call
  // or for Run. Returning fewer bytes than received makes libcurl abort the transfer.
  static size_t Write(char* data, size_t, size_t size, void* self) {
    auto& fetch = *static_cast<CFetch*>(self);
    if (fetch.Ended()) return 0;
    if (fetch.type_ == EType::WebRequestText) {
      for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
          fetch.SendLine();
        } else {
          fetch.line_ += data[i];
        }
      }
    } else {
      fetch.message_.Clear();
      fetch.SetType(EType::WebRequestData);
      fetch.message_.m_cBinaryData.SetPresent(true);
      fetch.message_.m_cBinaryData.Value.Set(data, uint32_t(size), false);
      fetch.Send();
    }
    return size;
  }

  // Stops the transfer once the session has ended.
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CFetch*>(self)->Ended() ? 1 : 0;
  }

  bool Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  void SetType(EType type) {
    message_.m_cMessageType.SetPresent(true);
    message_.m_cMessageType.Value.Set(type);
  }

  void SendLine() {
    message_.Clear();
    SetType(EType::WebRequestText);
    message_.m_cTextLine.SetPresent(true);
    message_.m_cTextLine.Line.Set(line_);
    line_.clear();
    Send();
  }

  // Testing ended_ and handing over the frame happen under one lock, so the session cannot be
  // marked as ended between the two. Encoding needs no lock and stays outside.
  void Send() {
    const std::string frame = EncodedSessionData(message_);
    std::lock_guard lock(mutex_);
    if (!ended_) proxy_.SendSessionData(channel_, frame, link_);
  }

  void End(int32_t code, const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    proxy_.SendEndSession(channel_, code, reason, link_);
  }

  CVtpProxy& proxy_;
  const uint32_t link_;
  const uint8_t channel_;
  std::thread worker_;
  // The worker's.
  EType type_ = EType::WebRequestText;
  CWebGatewayMsg message_;
  std::string line_;

  std::mutex mutex_;
  bool ended_ = false;  // guarded by mutex_
};

CWebGatewayService::CWebGatewayService(CVtpProxy& proxy) : proxy_(proxy) {}

CWebGatewayService::~CWebGatewayService() = default;

bool CWebGatewayService::IVtpProxyService_Open(CVtpProxySession& session, int32_t&, std::string&) {
  fetches_[{session.Connection(), session.Channel()}] =
      std::make_unique<CFetch>(proxy_, session.Connection(), session.Channel());
  return true;
}

void CWebGatewayService::IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) {
  auto found = fetches_.find({session.Connection(), session.Channel()});
  if (found == fetches_.end()) return;
  CWebGatewayMsg request;
  if (!request.Decode(bytes, length) || !request.m_cMessageType.IsPresent() || !request.m_cURL.IsPresent()) {
    session.End(1, "Bad request");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.Dump());
  }
  found->second->Start(request.m_cMessageType.Value.Get(), request.m_cURL.Value.Get());
}

void CWebGatewayService::IVtpProxyService_Closed(CVtpProxySession& session) {
  // Erasing runs the CFetch destructor, so this call blocks until the worker has stopped.
  fetches_.erase({session.Connection(), session.Channel()});
}

std::vector<std::string> CWebGatewayService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace Zorv::VtpProxy
