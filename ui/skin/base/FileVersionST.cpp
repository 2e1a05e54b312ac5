#include "ui/skin/base/FileVersionST.h"

#include <mutex>

namespace Zorv::Ui {
namespace {

std::mutex g_queryMutex;  // the block's queries note their last error in the object

}  // namespace

CFileVersionST& CFileVersionST::GetInstance() {
  static CFileVersionST instance;
  return instance;
}

std::string CFileVersionST::GetProductVersion() {
  std::lock_guard<std::mutex> lock(g_queryMutex);
  return QueryStringValue("ProductVersion");
}

std::string CFileVersionST::GetSpecialBuild() {
  std::lock_guard<std::mutex> lock(g_queryMutex);
  return QueryStringValue("SpecialBuild");
}

}  // namespace Zorv::Ui
