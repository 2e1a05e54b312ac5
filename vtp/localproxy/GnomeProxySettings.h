// The GNOME desktop's proxy settings (the GSettings schema
// "org.gnome.system.proxy"), read and written with the `gsettings` program,
// as the browser-proxy facade's store.
//
// The facade's flags map to the schema's mode: the proxy bit to "manual",
// else an automatic bit to "auto", else "none". The proxy server is the
// HTTP proxy's host and port; it is written to the HTTPS proxy as well, so
// that a browser's CONNECT requests take the same way. The bypass list is
// the schema's "ignore-hosts", its entries joined by ';'. Where the schema
// is not installed, reading fails and nothing is written.
//
// Threads: each call runs `gsettings` to its end; the owner serialises.
#pragma once

#include <string>
#include <vector>

#include "vtp/localproxy/InetProxySettings.h"

namespace Vtp::InternetExplorerProxy {

class CGnomeProxySettings final : public IInetProxySettingsStore {
 public:
  // `environment`: "NAME=value" entries added to gsettings' environment
  // (tests choose a settings backend in a temporary folder this way).
  explicit CGnomeProxySettings(std::vector<std::string> environment = {});

  bool QueryInetProxySettings(CInetProxySettings& settings) override;
  bool ApplyInetProxySettings(const CInetProxySettings& settings) override;

  // GVariant text of a string and of a list of strings, and back; exposed
  // for tests.
  static std::string QuoteString(const std::string& text);
  static bool UnquoteString(const std::string& text, std::string& value);
  static std::string QuoteList(const std::vector<std::string>& items);
  static bool UnquoteList(const std::string& text, std::vector<std::string>& items);

 private:
  bool HasSchema();
  bool Get(const std::string& schema, const std::string& key, std::string& value);
  bool Set(const std::string& schema, const std::string& key, const std::string& value);
  bool Run(const std::vector<std::string>& arguments, std::string* output);

  std::vector<std::string> environment_;
};

}  // namespace Vtp::InternetExplorerProxy
