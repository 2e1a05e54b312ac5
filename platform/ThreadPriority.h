// Background priority for threads whose work must not hold up the others
// (the writers of the log and trace files).
//
// The lowest ordinary priority (nice 19) rather than idle scheduling: an
// idle-scheduled thread gets almost no time while every processor is busy,
// so a writer could fall minutes behind and hold up the program's exit,
// which waits for it; at nice 19 it still yields to every normal thread but
// keeps a small share.
#pragma once

namespace Zorv::Platform {

// Lowers the calling thread; false when the system refuses (the thread then
// keeps its priority).
bool SetCurrentThreadBackgroundPriority();

}  // namespace Zorv::Platform
