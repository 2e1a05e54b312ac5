// A configuration section binds members of a framework object to value
// names, so that the values of one configuration key can be poured into the
// object in one go. A settings class derives from it and binds each member
// once in its constructor:
//
//   class CLocalSettings : public CConfigurationSection {
//    public:
//     CLocalSettings() {
//       BindInt(enable, "enable", 1);      // with a default
//       BindInt(port, "port");             // required: a key without it is incomplete
//       BindStringWithDefault(directory, "directory", "");
//     }
//     int32_t enable = 0;
//     int32_t port = 0;
//     std::string directory;
//   };
//
// The configuration store (ConfigurationStore.h) fills a section key by key
// (ResetBindings, ApplyInt / ApplyString per value, CompleteKey); a key is
// complete when every binding received a value or has a default. The push
// service (PushService.h) keeps an old and a new section per sub-key of a
// subscriber and compares them (operator==) to tell a change.
//
// A section is copied with its class (the push service hands out copies of
// a set's record object): the copy's bindings refer to the copy's own
// members, so filling the copy leaves the original alone.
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
  // One binding: a value name, the member that receives the value, its default.
  struct TValueBinding {
    std::string valueName;
    int32_t* intMember = nullptr;       // an integer binding's member
    std::string* textMember = nullptr;  // a text binding's member
    bool assigned = true;               // the member has received a value
    bool hasDefault = false;
    int32_t intDefault = 0;
    std::string textDefault;
  };

  CConfigurationSection() = default;
  // Subscribers release the sections they made through this base.
  virtual ~CConfigurationSection() = default;

  // Members of the section itself only: a copy binds the same members of
  // the copy.
  void BindInt(int32_t& member, const std::string& name, int32_t defaultValue);
  void BindInt(int32_t& member, const std::string& name);
  void BindString(std::string& member, const std::string& name);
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

  // The names of the bindings without a value for the current key, and
  // whether each has a default, in binding order.
  void GetUnsetBindings(std::vector<std::string>& names, std::vector<uint8_t>& hasDefault) const;

  // Equal when both have the same bindings (names compared case-sensitively,
  // set marks and defaults) and their members hold the same values: two
  // sections of one settings class compare their current contents.
  bool operator==(const CConfigurationSection& other) const;
  bool operator!=(const CConfigurationSection& other) const { return !(*this == other); }

  const std::string& GetKeyPath() const { return keyPath_; }
  const std::vector<TValueBinding>& GetBindings() const { return bindings_; }

 protected:
  // Copied only with the derived class (whose copy supplies the members):
  // the key path, the count of assigned bindings and every binding, each
  // pointed at the copy's member where the original's pointed at its own.
  CConfigurationSection(const CConfigurationSection& other);
  CConfigurationSection& operator=(const CConfigurationSection& other);

 private:
  TValueBinding* Find(const std::string& name);
  // The member of this section that lies where `member` lies in `other`.
  template <typename T>
  T* Rebased(T* member, const CConfigurationSection& other) const;

  std::string keyPath_;
  std::vector<TValueBinding> bindings_;
  size_t setCount_ = 0;
};

}  // namespace Zorv::Ng::Configuration
