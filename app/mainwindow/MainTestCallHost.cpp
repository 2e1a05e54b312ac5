/*
 * Copies the ids of the active-call list, in list order, for the test-call page.
 */
#include "app/mainwindow/MainTestCallHost.h"

namespace Zorv::App {

std::vector<int> CMainTestCallHost::ActiveCalls() {
  std::vector<int> ids;
  const int count = calls_.GetCallCount();
  for (int index = 0; index < count; ++index) ids.push_back(calls_.GetCallIdAt(index));
  return ids;
}

}  // namespace Zorv::App
