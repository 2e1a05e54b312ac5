#include "framework/util/ComponentVersion.h"

namespace Zorv::Ng {

ComponentVersionMap& GetComponentVersions() {
  // A function-local static: it exists before the first registration,
  // whatever the order of the source files' initialisers, and its
  // destruction, registered at this first call, comes after every record's.
  static ComponentVersionMap registry;
  return registry;
}

CComponentVersion::CComponentVersion(const char* name, int32_t version) : name_(name ? name : ""), version_(version) {
  GetComponentVersions()[name_] = version_;
}

}  // namespace Zorv::Ng
