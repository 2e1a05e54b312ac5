// CDemoUpdateSite: the client web site of the demo service, as far as the
// live update needs it — an HTTPS server on a loopback address that answers
// GET and HEAD of the files it was given ("latestversion.aspx" for the
// version check, the update's files below their folder), whatever the
// query says; anything else is 404. Its certificate is the caller's (the
// demo service's throw-away authority signs it).
//
//   CDemoUpdateSite site;
//   site.Put("latestversion.aspx", "DIRECTORY=demo-update\nDemoUpdate.txt=1\n");
//   site.Put("demo-update/DemoUpdate.txt", "...");
//   if (!site.Start("127.0.0.1", cert, key, &error)) ...
//   ... a client asks https://127.0.0.1:<site.Port()>/latestversion.aspx?... ...
//   site.Stop();
//
// One connection at a time, each closed after its answer; a connection
// that sends no whole request within 10 seconds is dropped, and a request
// head longer than 16 KB is refused.
//
// Threads: Start and Stop from one thread; Put and Requests from any.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zorv::Tools {

class CDemoUpdateSite {
 public:
  CDemoUpdateSite();
  ~CDemoUpdateSite();
  CDemoUpdateSite(const CDemoUpdateSite&) = delete;
  CDemoUpdateSite& operator=(const CDemoUpdateSite&) = delete;

  // `path` without the leading '/'.
  void Put(const std::string& path, const std::string& contents);
  // Listens on a free port of `address`.
  bool Start(const std::string& address, const std::string& certificateFile, const std::string& keyFile,
             std::string* error);
  void Stop();
  uint16_t Port() const { return port_; }
  // Every request so far, as its first line says it ("GET /path?query").
  std::vector<std::string> Requests() const;

 private:
  class CServer;
  std::unique_ptr<CServer> server_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> requests_;
  friend class CServer;
};

}  // namespace Zorv::Tools
