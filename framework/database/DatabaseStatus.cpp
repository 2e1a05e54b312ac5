/*
 * Passes each database status report to the observer, if one is set, and then writes it to the
 * trace as one line.
 */
#include "framework/database/DatabaseStatus.h"

#include "framework/trace/Trace.h"

namespace Zorv::Ng::Database {

namespace {
IDatabaseStatusObserver* gObserver = nullptr;  // guarded by the framework lock
}  // namespace

void SetDatabaseStatusObserver(IDatabaseStatusObserver* observer) { gObserver = observer; }

void SendDatabaseStatus(uint32_t number, EStatusType type, const std::vector<TStatusField>& fields) {
  if (gObserver) gObserver->OnDatabaseStatus(number, type, fields);
  std::string text;
  // Each field brings its own leading space, as in " 1012=orders 1013=anna".
  for (const TStatusField& field : fields) text += " " + std::to_string(field.id) + "=" + field.text;
  ZORV_TRACE("Database status %u type %u:%s", number, static_cast<uint32_t>(type), text.c_str());
}

}  // namespace Zorv::Ng::Database
