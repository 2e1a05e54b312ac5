/*
 * Turns a fatal signal or an uncaught exception into a text report on disk and hands its path to
 * an optional helper program. The constructor prepares the folder, helper arguments, unwinder and
 * alternate stack in static storage before it installs the signal and terminate handlers. Either
 * handler first claims the reporter slot, then fills one shared buffer with header, process,
 * frames and module map, writes it under a temporary name, renames it and starts the helper. The
 * slot is not given back, so the static buffers have one writer for the rest of the process.
 * ParseCrashReport reads the text back into key and value pairs.
 */
#include "platform/CrashHandler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/uio.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <typeinfo>

extern char** environ;

namespace Zorv::Platform {

namespace {

// Everything the handler touches is set up at installation, in static
// storage: the handler allocates nothing.
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxHelperArguments = 16;
constexpr size_t kMaxHelperText = 8192;
constexpr int kMaxFrames = 128;
// Used both to install the handlers and to reset them in the forked helper, so a signal added here
// is covered in both places.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Stays -1 until a handler is installed; the constructor also reads it as the mark that the
// process already has one.
int gFolderFd = -1;
// The folder as text, needed because the helper gets a path, while the report itself is written
// through gFolderFd.
char gFolder[kMaxPath];
char gHelperText[kMaxHelperText];  // the helper's arguments, one after the other
// Pointers into gHelperText, with one extra slot so that an argv of the full count still has its
// closing null.
char* gHelperArgv[kMaxHelperArguments + 1];
// Sized for the longest argument plus the longest path, so joining the two does not cut either.
char gHelperLast[kMaxHelperText + kMaxPath];  // the last argument with the report's path
size_t gHelperCount = 0;

char gReport[kMaxReportSize];
// Bytes used in gReport. Append keeps it at sizeof gReport - 1 or below, and WriteReport takes
// that last byte.
size_t gLength = 0;
char gReportPath[kMaxPath];
char gTempName[64];
char gFinalName[64];

// The thread that reports, 0 while none does.
std::atomic<pid_t> gReporter{0};

// libunwind, loaded apart from the program (its own _Unwind_* entries stay
// out of the program's exception handling).
using InitLocal2 = int (*)(unw_cursor_t*, unw_context_t*, int);
using Step = int (*)(unw_cursor_t*);
using GetReg = int (*)(unw_cursor_t*, unw_regnum_t, unw_word_t*);
using GetContext = int (*)(unw_context_t*);
// Null means that there is no unwinder: AppendFrames tests this pointer alone before it uses gStep
// and gGetReg.
InitLocal2 gInitLocal2 = nullptr;
Step gStep = nullptr;
GetReg gGetReg = nullptr;
GetContext gGetContext = nullptr;

// Two levels are needed: the unw_ names are macros for architecture-specific symbols, and the
// outer macro expands them before the inner one makes the string. With # applied directly, dlsym
// would look for the plain name, which the library does not export.
#define ZORV_NAME_OF(x) ZORV_NAME_TEXT(x)
#define ZORV_NAME_TEXT(x) #x

void LoadUnwinder() {
  // The library handle is kept open on purpose of the pointers taken from it, which must stay
  // valid until the process ends.
  void* library = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  gInitLocal2 = reinterpret_cast<InitLocal2>(::dlsym(library, ZORV_NAME_OF(unw_init_local2)));
  gStep = reinterpret_cast<Step>(::dlsym(library, ZORV_NAME_OF(unw_step)));
  gGetReg = reinterpret_cast<GetReg>(::dlsym(library, ZORV_NAME_OF(unw_get_reg)));
  gGetContext = reinterpret_cast<GetContext>(::dlsym(library, ZORV_NAME_OF(unw_tdep_getcontext)));
  // All or nothing: one absent symbol clears gInitLocal2, and the report then falls back to the
  // single program counter from the signal.
  if (gInitLocal2 == nullptr || gStep == nullptr || gGetReg == nullptr || gGetContext == nullptr) {
    gInitLocal2 = nullptr;
  }
}

// ---- the report buffer (signal-safe) ----

void Append(const char* text, size_t length) {
  // The last byte stays free so that a cut report still ends in a new line.
  const size_t room = sizeof gReport - 1 - gLength;
  // Text beyond the room is cut without an error, so a long module list shortens the report but
  // does not stop it from being written.
  if (length > room) length = room;
  std::memcpy(gReport + gLength, text, length);
  gLength += length;
}
void Append(const char* text) { Append(text, std::strlen(text)); }

// Digits come out lowest first and are then reversed: 0x1f yields 'f', '1' and is written as 0x1f.
// The do loop runs at least once, so zero becomes 0x0. Sixteen digits cover the full 64 bits.
void AppendHex(uint64_t value) {
  char text[19] = "0x";
  char digits[16];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  for (int i = 0; i < count; ++i) text[2 + i] = digits[count - 1 - i];
  Append(text, 2 + count);
}

void AppendDecimal(int64_t value) {
  char digits[21];
  int count = 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
  // counterpart does not fit in the signed type.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) Append("-", 1);
  char text[21];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  Append(text, count);
}

void AppendLine(const char* key, const char* value) {
  Append(key);
  Append(": ");
  Append(value);
  Append("\n");
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void AppendHeader(const char* reason) {
  // Starts the buffer afresh, so the header has to be appended before anything else.
  gLength = 0;
  AppendLine("crash report", "1");
  AppendLine("reason", reason);
}

void AppendProcess() {
  Append("pid: ");
  AppendDecimal(::getpid());
  Append("\nthread: ");
  AppendDecimal(static_cast<int64_t>(::syscall(SYS_gettid)));
  // The kernel gives at most 16 bytes including the terminator; the zeroed array ends the name in
  // any case.
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name) == 0) {
    Append(" ");
    Append(name);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Append("\ntime: ");
  AppendDecimal(now.tv_sec);
  Append("\n");
}

// Writes one line of alternating names and hexadecimal values, taken from the context the kernel
// saved at the signal, not from the handler's own registers.
void AppendRegisters(const ucontext_t* context) {
  struct SRegister {
    const char* name;
    int index;
  };
  static constexpr SRegister kRegisters[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
      {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
      {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  Append("registers:");
  for (const SRegister& reg : kRegisters) {
    Append(" ");
    Append(reg.name);
    Append(" ");
    AppendHex(static_cast<uint64_t>(context->uc_mcontext.gregs[reg.index]));
  }
  Append("\n");
}

// Writes one frame line per program counter, innermost first. fallbackPc is used only when
// unwinding gave no frame at all; 0 means that the caller has none to offer.
void AppendFrames(unw_context_t* context, bool signalFrame, uint64_t fallbackPc) {
  int frames = 0;
  if (gInitLocal2 != nullptr) {
    unw_cursor_t cursor;
    // The flag tells libunwind that the first program counter is the interrupted instruction
    // itself and not a return address, which changes how it looks up the unwind data.
    if (gInitLocal2(&cursor, context, signalFrame ? UNW_INIT_SIGNAL_FRAME : 0) == 0) {
      do {
        unw_word_t pc = 0;
        if (gGetReg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) break;
        Append("frame: ");
        AppendHex(pc);
        // The frame limit ends the walk even if a damaged stack leads the unwinder round in a
        // loop.
        Append("\n");
      } while (++frames < kMaxFrames && gStep(&cursor) > 0);
    }
  }
  if (frames == 0 && fallbackPc != 0) {
    Append("frame: ");
    AppendHex(fallbackPc);
    Append("\n");
  }
}

// ---- the module map (signal-safe) ----

uint64_t ParseHex(const char*& text) {
  // The caller's pointer is left on the first character that is not a lowercase hex digit, so the
  // caller can check the separator there. For "1f-20" the result is 0x1f and the pointer is at
  // '-'.
  uint64_t value = 0;
  for (;; ++text) {
    const char c = *text;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// One file's adjoining mappings merged into a single range. With 1000-2000 at offset 0 and
// 2000-5000 at offset 1000, start is 1000, headerEnd is 2000 and end is 5000. headerEnd limits
// what AppendModule reads.
struct SModule {
  uint64_t start = 0, headerEnd = 0, end = 0;
  bool readable = false;
  char path[kMaxPath];
  size_t pathLength = 0;
};
SModule gModule;

// Copies memory of this process that may not be readable (a file mapped
// beyond its end): the kernel answers with an error instead of a fault.
bool SafeRead(void* to, uint64_t from, size_t size) {
  // A partial copy counts as failure too, since the result must equal the full size.
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(from), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The load bias and build-id of the ELF image whose first page is mapped at
// module.start, read from memory.
void AppendModule(const SModule& module) {
  // Static to keep several kilobytes off the signal stack; this works because only the one
  // reporting thread gets here.
  static Elf64_Phdr programHeaders[64];
  static uint8_t notes[4096];
  uint64_t bias = module.start;
  const uint8_t* buildId = nullptr;
  size_t buildIdSize = 0;
  Elf64_Ehdr header;
  // A mapped file that is not a 64-bit ELF image, such as a data file, gets no module line.
  const bool isElf = module.readable && module.headerEnd - module.start >= sizeof header &&
                     SafeRead(&header, module.start, sizeof header) &&
                     std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64;
  if (!isElf) return;
  const uint64_t tableEnd = module.start + header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  // The program headers must lie wholly in the first mapping and fit the array; otherwise the
  // module is left out.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 64 || tableEnd > module.headerEnd ||
      !SafeRead(programHeaders, module.start + header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr))) {
    return;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    if (programHeaders[i].p_type == PT_LOAD && programHeaders[i].p_offset == 0) {
      // The bias is what must be added to an address in the file to get the address in memory. An
      // image linked at 0 and mapped at 0x7f0000000000 has that start as its bias; one linked and
      // mapped at 0x400000 has 0.
      bias = module.start - (programHeaders[i].p_vaddr & ~uint64_t{0xfff});
      break;
    }
  }
  for (int i = 0; i < header.e_phnum && buildId == nullptr; ++i) {
    if (programHeaders[i].p_type != PT_NOTE) continue;
    const uint64_t address = bias + programHeaders[i].p_vaddr;
    const uint64_t size = programHeaders[i].p_memsz;
    // A note segment outside the first mapping or larger than the buffer is passed over, and the
    // search goes on with the next one.
    if (address < module.start || address + size > module.headerEnd || size > sizeof notes ||
        !SafeRead(notes, address, size)) {
      continue;
    }
    uint64_t note = 0;
    while (note + sizeof(Elf64_Nhdr) <= size) {
      Elf64_Nhdr entry;
      std::memcpy(&entry, notes + note, sizeof entry);
      const uint64_t name = note + sizeof(Elf64_Nhdr);
      // Name and descriptor are each padded to four bytes. With a 12-byte entry header, the 4-byte
      // name "GNU" and a 20-byte id, the descriptor starts at 16 and the next note at 36.
      const uint64_t descriptor = name + ((entry.n_namesz + 3) & ~3u);
      const uint64_t next = descriptor + ((entry.n_descsz + 3) & ~3u);
      if (next > size) break;
      if (entry.n_type == NT_GNU_BUILD_ID && entry.n_namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0) {
        buildId = notes + descriptor;
        buildIdSize = entry.n_descsz;
        break;
      }
      note = next;
    }
  }
  // The fields are start, end, bias, build-id and path, with "-" for an absent build-id. The path
  // comes last because it may contain spaces.
  Append("module: ");
  AppendHex(module.start);
  Append(" ");
  AppendHex(module.end);
  Append(" ");
  AppendHex(bias);
  Append(" ");
  if (buildId == nullptr) {
    Append("-");
  } else {
    for (size_t i = 0; i < buildIdSize; ++i) {
      const char pair[2] = {"0123456789abcdef"[buildId[i] >> 4], "0123456789abcdef"[buildId[i] & 15]};
      Append(pair, 2);
    }
  }
  Append(" ");
  Append(module.path, module.pathLength);
  Append("\n");
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void TakeMapsLine(const char* line, size_t length) {
  const char* cursor = line;
  const uint64_t start = ParseHex(cursor);
  if (*cursor++ != '-') return;
  const uint64_t end = ParseHex(cursor);
  if (*cursor++ != ' ') return;
  const bool readable = cursor[0] == 'r';
  // Steps over the four permission letters and the space after them, to the offset.
  cursor += 5;
  const uint64_t offset = ParseHex(cursor);
  // Needs the line to be null-terminated. Anonymous mappings and names such as [stack] have no
  // slash and so get a path length of 0.
  const char* path = std::strchr(cursor, '/');
  const char* lineEnd = line + length;
  const size_t pathLength = path != nullptr && path < lineEnd ? static_cast<size_t>(lineEnd - path) : 0;
  // A mapping joins the current module only if it has the same path and begins exactly where that
  // module ends.
  const bool samePath = gModule.pathLength != 0 && pathLength == gModule.pathLength &&
                        std::memcmp(path, gModule.path, pathLength) == 0 && start == gModule.end;
  // Offset 0 marks the start of an image, so the same file mapped again right behind itself
  // becomes a module of its own.
  if (samePath && offset != 0) {
    gModule.end = end;
    return;
  }
  if (gModule.pathLength != 0) AppendModule(gModule);
  gModule.pathLength = 0;
  // After the previous module is written out, only a named mapping at offset 0 opens a new one,
  // because AppendModule expects the ELF header at its start.
  if (pathLength == 0 || offset != 0 || pathLength >= sizeof gModule.path) return;
  gModule.start = start;
  gModule.headerEnd = end;
  gModule.end = end;
  gModule.readable = readable;
  std::memcpy(gModule.path, path, pathLength);
  gModule.pathLength = pathLength;
}

void AppendModules() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char chunk[4096];
  static char line[kMaxPath + 256];
  // Kept across reads, since a line may begin in one chunk and end in the next.
  size_t used = 0;
  gModule.pathLength = 0;
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (chunk[i] == '\n') {
        // TakeMapsLine searches the line as a C string, so the terminator has to be there before
        // the call.
        line[used] = '\0';
        TakeMapsLine(line, used);
        used = 0;
      } else if (used + 1 < sizeof line) {
        line[used++] = chunk[i];
      }
    }
  }
  ::close(fd);
  // A module is written when a later line ends it, so the last one is still pending here.
  if (gModule.pathLength != 0) AppendModule(gModule);
}

// ---- writing and handing over (signal-safe) ----

size_t CopyText(char* to, size_t room, const char* from) {
  size_t length = std::strlen(from);
  // Keeps one byte for the terminator, so room must be at least 1. The length actually copied is
  // returned, which lets callers append at that offset.
  if (length >= room) length = room - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
  return length;
}

// Writes a terminator as well, so the longest value needs 20 bytes at the target. A negative value
// is written as 0, keeping a second '-' out of the file name.
size_t FormatDecimal(char* to, int64_t value) {
  char digits[21];
  size_t count = 0;
  uint64_t magnitude = value < 0 ? 0 : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (size_t i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
  to[count] = '\0';
  return count;
}

// "crash-<pid>-<seconds>.txt", written first as ".writing-<that name>".
void NameFiles() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  size_t used = CopyText(gFinalName, sizeof gFinalName, "crash-");
  used += FormatDecimal(gFinalName + used, ::getpid());
  gFinalName[used++] = '-';
  used += FormatDecimal(gFinalName + used, now.tv_sec);
  CopyText(gFinalName + used, sizeof gFinalName - used, ".txt");
  used = CopyText(gTempName, sizeof gTempName, ".writing-");
  CopyText(gTempName + used, sizeof gTempName - used, gFinalName);
  // The full path is only for the helper; WriteReport uses the bare names relative to gFolderFd.
  used = CopyText(gReportPath, sizeof gReportPath, gFolder);
  used += CopyText(gReportPath + used, sizeof gReportPath - used, "/");
  CopyText(gReportPath + used, sizeof gReportPath - used, gFinalName);
}

// Writes, syncs and only then renames, so the final name appears only for a report that was
// written in full. On failure the temporary file is removed and no helper starts.
bool WriteReport() {
  gReport[gLength++] = '\n';  // the byte kept free: a cut line still ends
  const int fd = ::openat(gFolderFd, gTempName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  // write may take fewer bytes than asked or be interrupted by a signal; both cases continue from
  // what has been written.
  while (written < gLength) {
    const ssize_t count = ::write(fd, gReport + written, gLength - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  const bool complete = written == gLength && ::fsync(fd) == 0;
  ::close(fd);
  if (!complete || ::renameat(gFolderFd, gTempName, gFolderFd, gFinalName) != 0) {
    ::unlinkat(gFolderFd, gTempName, 0);
    return false;
  }
  return true;
}

void StartHelper() {
  if (gHelperCount == 0) return;
  // The path is joined to the last argument without a separator: "--report=" becomes
  // "--report=/folder/crash-12-34.txt". A separate path argument therefore needs an empty last
  // argument in the settings.
  const size_t used = CopyText(gHelperLast, sizeof gHelperLast, gHelperArgv[gHelperCount - 1]);
  CopyText(gHelperLast + used, sizeof gHelperLast - used, gReportPath);
  char* argv[kMaxHelperArguments + 1];
  for (size_t i = 0; i < gHelperCount; ++i) argv[i] = gHelperArgv[i];
  argv[gHelperCount - 1] = gHelperLast;
  argv[gHelperCount] = nullptr;
  // _Fork runs no atfork handlers, which could wait for a lock that the crashed thread holds. The
  // parent does not wait for the child.
  const pid_t child = ::_Fork();
  if (child == 0) {
    // The helper starts with the signals as a new program has them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : kSignals) ::signal(signal, SIG_DFL);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
  }
}

// True for the thread that reports; a crash in the report itself, or the
// end of the report, answers false.
bool BeginReport() {
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  // On failure the exchange stores the current holder here, which tells a nested crash of this
  // thread from a crash in another thread. No thread has the id 0.
  pid_t none = 0;
  if (gReporter.compare_exchange_strong(none, self)) return true;
  if (none == self) return false;
  // Another thread reports: it ends the process.
  for (;;) ::pause();
}

void OnFatalSignal(int signal, siginfo_t* info, void* rawContext) {
  auto* context = static_cast<ucontext_t*>(rawContext);
  const int savedErrno = errno;
  if (BeginReport()) {
    // Built by hand from one or two digits and the name, for example "signal 11 SIGSEGV".
    char reason[32] = "signal ";
    char* cursor = reason + 7;
    if (signal >= 10) *cursor++ = static_cast<char>('0' + signal / 10);
    *cursor++ = static_cast<char>('0' + signal % 10);
    *cursor++ = ' ';
    CopyText(cursor, sizeof reason - static_cast<size_t>(cursor - reason), SignalName(signal));
    AppendHeader(reason);
    Append("code: ");
    AppendDecimal(info->si_code);
    Append("\naddress: ");
    AppendHex(reinterpret_cast<uint64_t>(info->si_addr));
    Append("\n");
    AppendProcess();
    AppendRegisters(context);
    // On this platform libunwind's context type is ucontext_t itself, so the walk can start from
    // the state the kernel saved.
    AppendFrames(reinterpret_cast<unw_context_t*>(context), true,
                 static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]));
    AppendModules();
    NameFiles();
    if (WriteReport()) StartHelper();
  }
  // The process ends as the signal ends it: a fault happens again when the
  // handler returns, a sent signal is delivered again.
  ::signal(signal, SIG_DFL);
  // A code of 0 or below marks a signal sent by a process, which does not recur by itself. The
  // signal is blocked while its handler runs, so the raised one arrives after the return and meets
  // the default action.
  if (info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
  errno = savedErrno;
}

void OnTerminate() {
  if (BeginReport()) {
    AppendHeader("uncaught exception");
    // The type is null when terminate was called with no exception in flight; the report then has
    // only the process, frames and modules.
    if (const std::type_info* type = abi::__cxa_current_exception_type(); type != nullptr) {
      int status = 0;
      char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
      AppendLine("exception", name != nullptr ? name : type->name());
      std::free(name);
      try {
        // Rethrowing gives access to the exception object and its text. One that does not derive
        // from std::exception is swallowed, leaving just the type line.
        std::rethrow_exception(std::current_exception());
      } catch (const std::exception& error) {
        AppendLine("what", error.what());
      } catch (...) {
      }
    }
    AppendProcess();
    unw_context_t context;
    // There is no interrupted context here, so the walk starts in this function and has no
    // fallback address.
    if (gGetContext != nullptr && gGetContext(&context) == 0) AppendFrames(&context, false, 0);
    AppendModules();
    NameFiles();
    if (WriteReport()) StartHelper();
  }
  // The abort ends the process without a second report.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Gives the handler a stack of its own, without which it could not run after a stack overflow.
// sigaltstack applies to the calling thread only.
void InstallAlternateStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= 65536) {
    return;  // the thread has one already
  }
  static char stack[256 * 1024];
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  ::sigaltstack(&ours, nullptr);
}

}  // namespace

CCrashHandler::CCrashHandler(const SCrashHandlerSettings& settings) {
  // A second handler in the same process returns here with installed_ unset and leaves the first
  // one's settings untouched.
  if (gFolderFd >= 0 || settings.folder.empty() || settings.folder.size() >= kMaxPath) return;
  std::error_code error;
  std::filesystem::create_directories(settings.folder, error);
  ::chmod(settings.folder.c_str(), 0700);
  gFolderFd = ::open(settings.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures to create the folder show up here too. The descriptor is still -1, so a later
  // construction can try again.
  if (gFolderFd < 0) return;
  CopyText(gFolder, sizeof gFolder, settings.folder.c_str());
  size_t used = 0;
  for (const std::string& argument : settings.helper) {
    if (gHelperCount == kMaxHelperArguments || used + argument.size() + 1 > sizeof gHelperText) break;
    // Each argument is stored with its terminator: "a" and "bc" start at offsets 0 and 2, and used
    // ends at 5.
    gHelperArgv[gHelperCount++] = gHelperText + used;
    used += CopyText(gHelperText + used, sizeof gHelperText - used, argument.c_str()) + 1;
  }
  LoadUnwinder();
  InstallAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = &OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Comes after the folder, helper, unwinder and stack are ready, because a fault can reach the
  // handler as soon as this call returns.
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(&OnTerminate);
  installed_ = true;
}

std::vector<SCrashReportLine> ParseCrashReport(const std::string& text) {
  std::vector<SCrashReportLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t colon = line.find(": ");
    // Splits at the first ": " only, so "what: open: denied" gives the key "what" and the value
    // "open: denied". Lines without the separator are skipped, including the empty one that
    // WriteReport's extra newline leaves.
    if (colon != std::string::npos) lines.push_back({line.substr(0, colon), line.substr(colon + 2)});
    start = end + 1;
  }
  return lines;
}

}  // namespace Zorv::Platform
