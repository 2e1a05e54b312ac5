/*
 * Fetches or posts to an http or https URL through libcurl's multi interface and hands the answer
 * to a sink as it arrives. Run and Post both lead to Perform, which checks the URL, sets up an
 * easy handle from the settings and drives it in a loop on the calling thread. Meanwhile libcurl
 * calls back into SRun, which tells the sink the status and length before any body bytes. Another
 * thread ends the loop by setting a flag first and waking the poll second, as StopAllTransfers
 * does for each registered transfer.
 */
#include "net/web/WebTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Zorv::Ng::Web {

namespace {

// A long because libcurl reads this option as a vararg of that type. The eleventh redirect fails
// with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 10;
// The longest wait of the transfer loop when libcurl has no earlier timer;
// a cancel wakes it sooner.
constexpr int kPollLimitMs = 1000;
constexpr const char* kMask = "***";

// The internet error numbers of the failures a transfer meets.
constexpr uint32_t kInternetTimeout = 12002;
constexpr uint32_t kInternetInternalError = 12004;
constexpr uint32_t kInternetInvalidUrl = 12005;
constexpr uint32_t kInternetUnrecognizedScheme = 12006;
constexpr uint32_t kInternetNameNotResolved = 12007;
constexpr uint32_t kInternetCannotConnect = 12029;
constexpr uint32_t kInternetConnectionAborted = 12030;
constexpr uint32_t kInternetConnectionReset = 12031;
constexpr uint32_t kInternetOperationCancelled = 12017;
constexpr uint32_t kInternetInvalidCa = 12045;
constexpr uint32_t kHttpInvalidServerResponse = 12152;
constexpr uint32_t kHttpRedirectFailed = 12156;
constexpr uint32_t kInternetSecurityChannelError = 12157;

// Several libcurl codes share one number, and a code without a case of its own becomes the
// internal error.
uint32_t InternetErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kInternetTimeout;
    case CURLE_URL_MALFORMAT: return kInternetInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return kInternetUnrecognizedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kInternetCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return kInternetConnectionAborted;
    case CURLE_RECV_ERROR: return kInternetConnectionReset;
    case CURLE_PEER_FAILED_VERIFICATION: return kInternetInvalidCa;
    case CURLE_SSL_CONNECT_ERROR: return kInternetSecurityChannelError;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING: return kHttpInvalidServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return kHttpRedirectFailed;
    default: return kInternetInternalError;
  }
}

// Global initialisation must not run twice at once, and transfers may be constructed on several
// threads, hence the call_once.
void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The search resumes three characters on, which is the length of kMask, so the two must change
// together. Skipping the mask keeps a secret such as "*" from being found again inside it without
// end.
void MaskAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), kMask);
  }
}

// The scheme when `url` is an http or https URL with a host, else empty.
std::string HttpScheme(const std::string& url, std::vector<std::string>& secrets) {
  CURLU* parsed = curl_url();
  if (!parsed) return {};
  std::string scheme;
  char* part = nullptr;
  // With no flags libcurl guesses no scheme, so "host/path" fails here and the result stays empty.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    curl_free(part);
    part = nullptr;
    if (scheme != "http" && scheme != "https") scheme.clear();
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) != CURLUE_OK) scheme.clear();
    curl_free(part);
    // The password as written and as sent: either may show up in a message.
    for (unsigned flags : {0u, static_cast<unsigned>(CURLU_URLDECODE)}) {
      // A URL with "p%40ss" adds both "p%40ss" and "p@ss". A URL without a password adds nothing.
      part = nullptr;
      if (curl_url_get(parsed, CURLUPART_PASSWORD, &part, flags) == CURLUE_OK && part) secrets.emplace_back(part);
      curl_free(part);
    }
  }
  curl_url_cleanup(parsed);
  return scheme;
}

}  // namespace

// What the callbacks of one Run share.
struct CWebTransfer::SRun {
  CURL* easy = nullptr;
  ITransferSink* sink = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  const std::atomic<bool>* ending = nullptr;
  bool answered = false;
  bool stopped = false;

  // Tells the sink the status and length, with -1 for a length the server did not give. It must
  // run at most once per transfer, so callers test `answered` first. A false return means the sink
  // wants no more, which `stopped` records.
  bool Answer() {
    answered = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (sink->OnAnswer(static_cast<uint32_t>(status), length < 0 ? -1 : static_cast<int64_t>(length))) return true;
    stopped = true;
    return false;
  }

  // Both flags are set from other threads, so the callbacks and the loop ask again at each step.
  bool Ended() const { return cancelled->load() || ending->load(); }

  // libcurl always passes 1 as the second argument, so the third is the byte count.
  static size_t Write(char* data, size_t, size_t size, void* context) {
    auto& run = *static_cast<SRun*>(context);
    if (run.Ended()) return CURL_WRITEFUNC_ERROR;
    if (!run.answered && !run.Answer()) return CURL_WRITEFUNC_ERROR;
    // Asked again because OnAnswer has just run foreign code, during which a cancel may have come;
    // the sink then gets no body after it.
    if (run.Ended()) return CURL_WRITEFUNC_ERROR;
    if (!run.sink->OnBody(data, size)) {
      // Without this mark the refusal would look like a write error of libcurl's instead of the
      // outcome Stopped.
      run.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return size;
  }

  // A nonzero return makes libcurl abort the transfer, which also covers phases in which no body
  // arrives.
  static int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<SRun*>(context)->Ended() ? 1 : 0;
  }
};

CWebTransfer::CWebTransfer() {
  InitialiseLibrary();
  // May be null on failure; Wake and the destructor then do nothing, and Perform reports an
  // internal error.
  multi_ = curl_multi_init();
}

CWebTransfer::~CWebTransfer() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Interrupts only the wait and ends nothing by itself: the flag must be set before the call, or
// the loop finds no reason to leave and polls again. curl_multi_wakeup may be called from any
// thread.
void CWebTransfer::Wake() {
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

namespace {

// The transfers whose Run runs now. Never destroyed: a transfer on a pool
// thread (which is never joined) may still end while the process ends and
// destroys its globals.
struct SRunningTransfers {
  std::mutex mutex;
  std::unordered_set<CWebTransfer*> transfers;  // guarded by mutex
};

SRunningTransfers& Running() {
  static SRunningTransfers* const running = new SRunningTransfers;
  return *running;
}

// Keeps a transfer in the set for the length of a scope. The destructor needs the mutex, so it
// waits for a running StopAllTransfers, and the pointers that one walks stay valid.
class CRunningTransfer {
 public:
  explicit CRunningTransfer(CWebTransfer* transfer) : transfer_(transfer) {
    SRunningTransfers& running = Running();
    std::lock_guard<std::mutex> hold(running.mutex);
    running.transfers.insert(transfer_);
  }
  ~CRunningTransfer() {
    SRunningTransfers& running = Running();
    std::lock_guard<std::mutex> hold(running.mutex);
    running.transfers.erase(transfer_);
  }

 private:
  CWebTransfer* const transfer_;
};

}  // namespace

// Reaches only the transfers registered at this moment and does not wait for them to finish.
// Perform does not clear `ending_`, so a marked transfer that is run again ends before its first
// step.
void StopAllTransfers() {
  SRunningTransfers& running = Running();
  std::lock_guard<std::mutex> hold(running.mutex);
  for (CWebTransfer* transfer : running.transfers) {
    transfer->ending_ = true;
    transfer->Wake();
  }
}

STransferResult CWebTransfer::Run(const std::string& url, const std::string& agent, const SWebSettings& settings,
                                  ITransferSink& sink, const std::atomic<bool>& cancelled) {
  return Perform(url, agent, settings, nullptr, sink, cancelled);
}

STransferResult CWebTransfer::Post(const std::string& url, const std::string& agent, const SWebSettings& settings,
                                   const std::string& body, ITransferSink& sink, const std::atomic<bool>& cancelled) {
  return Perform(url, agent, settings, &body, sink, cancelled);
}

// A null `body` means GET, otherwise POST, even when the body is empty. Blocks until the transfer
// is over; the sink is called on this same thread.
STransferResult CWebTransfer::Perform(const std::string& url, const std::string& agent, const SWebSettings& settings,
                                      const std::string* body, ITransferSink& sink,
                                      const std::atomic<bool>& cancelled) {
  STransferResult result;
  std::vector<std::string> secrets;
  const std::string scheme = HttpScheme(url, secrets);
  if (scheme.empty()) {
    result.outcome = STransferResult::EOutcome::BadUrl;
    return result;
  }
  auto* multi = static_cast<CURLM*>(multi_);
  CURL* easy = multi ? curl_easy_init() : nullptr;
  if (!easy) {
    result.internetError = kInternetInternalError;
    result.errorText = "Out of memory";
    return result;
  }

  // Declared before the handles are used and destroyed after they are cleaned up, so a stop is
  // noticed throughout, including while the proxy provider blocks.
  const CRunningTransfer running(this);
  SRun run;
  run.easy = easy;
  run.sink = &sink;
  run.cancelled = &cancelled;
  run.ending = &ending_;
  // libcurl writes here until the handle is cleaned up. It starts empty so that a failure without
  // a detailed message can be told apart below.
  char errorBuffer[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (body) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
    // `body` must live until the handle is gone.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  // Keeps libcurl from using signals, which is needed when transfers run on several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // A page asked for over TLS never continues in the clear.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Sets the lowest version accepted; newer ones are still negotiated.
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!settings.caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, settings.caFile.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl counts whole seconds here, and 0 would switch the check off: 1500 ms becomes 1, and
  // 500 ms becomes 0 and is raised to 1.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(settings.stallTimeoutMs / 1000)));
  // Always from the server, never from a cache on the way.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: text/plain; charset=utf-8");
    // The body goes at once: no server here answers an interim 100 first.
    headers = curl_slist_append(headers, "Expect:");
  }
  // The list is not copied either, so it is freed only after the easy handle.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  // May block; a cancel that comes meanwhile is seen at the loop's first test, before anything is
  // sent.
  const SWebProxy proxy = settings.proxyProvider ? settings.proxyProvider->ProxyForUrl(url) : settings.proxy;
  switch (proxy.mode) {
    case SWebProxy::EMode::Environment: break;
    // An empty string turns proxies off, whereas leaving the option unset makes libcurl read the
    // environment.
    case SWebProxy::EMode::Direct: curl_easy_setopt(easy, CURLOPT_PROXY, ""); break;
    case SWebProxy::EMode::Proxy:
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.url.c_str());
      if (!proxy.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        // Lets libcurl choose among the methods the proxy offers.
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
      }
      break;
  }
  // An empty password does no harm, since MaskAll skips empty secrets.
  secrets.push_back(proxy.password);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SRun::Write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &run);
  // The progress callback is off by default, and without this line Progress would not be called.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &SRun::Progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &run);

  CURLcode code = CURLE_OK;
  CURLMcode multiCode = curl_multi_add_handle(multi, easy);
  bool done = false;
  while (multiCode == CURLM_OK && !run.Ended()) {
    int running = 0;
    multiCode = curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        // The message belongs to libcurl, so its result is copied out at once.
        code = message->data.result;
        done = true;
      }
    }
    if (done || multiCode != CURLM_OK || run.Ended()) break;
    // A wake that comes between the test above and this call is not lost: libcurl remembers it and
    // the poll returns at once.
    multiCode = curl_multi_poll(multi, nullptr, 0, kPollLimitMs, nullptr);
  }

  using EOutcome = STransferResult::EOutcome;
  // The order decides when several things happened: a cancel wins even over a finished transfer,
  // then the general stop, then the sink's refusal. The last two cases rely on `done`, because
  // `code` is still CURLE_OK when no result was read.
  if (cancelled.load()) {
    result.outcome = EOutcome::Cancelled;
  } else if (ending_.load()) {
    result.internetError = kInternetOperationCancelled;
    result.errorText = kStoppedText;
  } else if (run.stopped) {
    result.outcome = EOutcome::Stopped;
  } else if (done && code == CURLE_OK) {
    // An empty body gives no write: the answer is told now.
    result.outcome = run.answered || run.Answer() ? EOutcome::Complete : EOutcome::Stopped;
  } else {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // A head that arrived without a body byte is still told: an answer
    // whose body broke off before its first byte, and an interim status (a
    // 1xx) that was the server's last word, without the final answer that
    // should have followed it.
    const bool headOnly = done && !run.answered && status >= 100 &&
                          (status < 200 || code == CURLE_PARTIAL_FILE);
    if (headOnly && !run.Answer()) {
      result.outcome = EOutcome::Stopped;
    } else if (multiCode != CURLM_OK) {
      result.internetError = kInternetInternalError;
      result.errorText = curl_multi_strerror(multiCode);
    } else {
      result.shortBody = code == CURLE_PARTIAL_FILE;
      result.internetError = InternetErrorOf(code);
      result.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
      // libcurl's message may quote the URL or the proxy, so the passwords are taken out before
      // the text leaves.
      for (const std::string& secret : secrets) MaskAll(result.errorText, secret);
    }
  }

  // The easy handle must leave the multi handle before it is cleaned up. The multi handle stays
  // for the next transfer, with the connections it keeps open.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return result;
}

std::string MaskUrlPassword(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  const size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  // Up to the query: a password may hold a '/' that a parser would not take
  // as its end, and masking too much costs nothing in a trace.
  const size_t end = std::min(url.find_first_of("?#", start), url.size());
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + kMask + url.substr(at);
}

}  // namespace Zorv::Ng::Web
