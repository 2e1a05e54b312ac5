// A configuration section binds members of a framework object to value
// names, so that the values of one configuration key can be poured into the
// object in one go. A settings class derives from it and binds each member
// once in its constructor:
//
//   class CLocalSettings : public CConfigurationSection {
//    public:
//     CLocalSettings() {
//       BindInt(enable, "enable", 1);
//       BindStringWithDefault(directory, "directory", "");
//     }
//     int32_t enable = 0;
//     std::string directory;
//   };
//
// The configuration store (ConfigurationStore.h) fills a section key by key
// (ResetBindings, ApplyInt / ApplyString per value, CompleteKey); the push
// service (PushService.h) hands sections to subscribers on changes.
//
// A section takes no lock: it is filled and read by one thread at a time
// (the one that holds the framework lock or runs the framework's start).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Configuration {

class CConfigurationSection {
 public:
  CConfigurationSection() = default;
  // Subscribers release the sections they made through this base.
  virtual ~CConfigurationSection() = default;
  // Bindings point into the object that owns them: a copy would point into
  // the original, so sections are not copied.
  CConfigurationSection(const CConfigurationSection&) = delete;
  CConfigurationSection& operator=(const CConfigurationSection&) = delete;

  void BindInt(int32_t& member, const std::string& name, int32_t defaultValue);
  void BindIntNoDefault(int32_t& member, const std::string& name);
  void BindStringWithDefault(std::string& member, const std::string& name, const std::string& defaultValue);

  // Starts a key: empty key path, no binding set. Members keep their contents.
  void ResetBindings();
  // Delivers one value to the first binding of that name (ASCII case
  // ignored); false when there is none or it is of the other type.
  bool ApplyInt(const std::string& name, int32_t value);
  bool ApplyString(const std::string& name, const std::string& value);
  // Gives unset bindings their defaults and records the key path; true when
  // every binding is now set.
  bool CompleteKey(const std::string& keyPath);

  const std::string& GetKeyPath() const { return keyPath_; }

 private:
  struct SBinding {
    std::string name;
    int32_t* integer = nullptr;
    std::string* text = nullptr;
    bool set = true;
    bool hasDefault = false;
    int32_t defaultInteger = 0;
    std::string defaultText;
  };
  SBinding* Find(const std::string& name);

  std::string keyPath_;
  std::vector<SBinding> bindings_;
  size_t setCount_ = 0;
};

}  // namespace Zorv::Ng::Configuration
