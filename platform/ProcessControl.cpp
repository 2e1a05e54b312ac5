/*
 * Runs, starts, recognises and kills other processes. RunProgram waits for its child and collects
 * its standard output through a pipe; StartDetached forks twice, so the program is no child of the
 * caller, and uses its pipe only to learn the id and any start error. Both pipes are
 * close-on-exec, which the readers rely on to see the end of the data. RunsThisProgram compares
 * program paths through /proc, and TerminateProcessIf holds a process descriptor while the
 * caller's test decides.
 */
#include "platform/ProcessControl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/File.h"
#include "platform/LastError.h"

extern char** environ;

namespace Zorv::Platform {

namespace {

// A replaced or removed program file reads "<path> (deleted)".
std::string WithoutDeletedMark(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  // Strictly longer, so a path is never cut to nothing: "/opt/app (deleted)" becomes "/opt/app".
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

// Called through syscall: the C library's declarations of these lack C
// linkage in this release.
int OpenProcessHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int SendSignalByHandle(int handle, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

std::string ProgramOf(uint32_t processId) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(processId) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  // readlink adds no ending zero, so the length makes the string; an unreadable link gives an
  // empty one.
  if (n <= 0) return {};
  return WithoutDeletedMark(std::string(buffer, static_cast<size_t>(n)));
}

// The end of the data is no error: the answer is true and `got` may be less than `size`, even 0.
bool ReadAll(int fd, void* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, static_cast<char*>(data) + got, size - got);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments, std::string* output,
                const std::vector<std::string>& environment, size_t maxOutput) {
  if (arguments.empty()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output loses the close-on-exec flag, so it is the one end the program
  // keeps.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The given variables replace inherited ones of the same name: a child
  // reads the first of two.
  std::vector<std::string> variables = environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view inherited(*entry);
    const std::string_view name = inherited.substr(0, inherited.find('='));
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& own) {
      // For an inherited PATH=/bin the name is 4 long: PATH=/x has '=' at index 4 and replaces it,
      // PATHS=/x has 'S' there and does not.
      return own.size() > name.size() && own.compare(0, name.size(), name) == 0 && own[name.size()] == '=';
    });
    if (!replaced) variables.emplace_back(inherited);
  }
  std::vector<char*> envp;
  // Pointers are taken once `variables` is complete, as growing it could move the strings.
  for (std::string& entry : variables) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    // posix_spawnp returns the error number itself and need not set errno.
    SetLastError(Win32ErrorFromErrno(spawned));
    return false;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past the limit the pipe is still drained, or the program would block on a full one. With a
    // limit of 5000, two reads of 4096 keep 4096 and then 904 bytes.
    if (text.size() < maxOutput) text.append(buffer, std::min(static_cast<size_t>(got), maxOutput - text.size()));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  // Waited for only after the output ended: the other way round, a program with much to say would
  // block and never exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (output != nullptr) *output = std::move(text);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    SetLastError(kErrorGenFailure);
    return false;
  }
  return true;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments, uint32_t* processId) {
  // Everything the children need is made before the first fork: after it
  // they only call what is safe in a child of a threaded process.
  std::vector<std::string> owned;
  owned.reserve(arguments.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The grandchild tells its id and then, when the program does not start,
  // why; the pipe closes as the program starts.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    SetLastErrorFromErrno();
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The child leaves at once, so the program passes to another parent and the caller has only
    // this child to reap.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      // A program starts with no signal blocked or ignored, whatever the
      // thread that starts it had.
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaction(signal, &standard, nullptr);
      const int32_t id = ::getpid();
      (void)!::write(report[1], &id, sizeof id);
      ::execve(argv[0], argv.data(), environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int32_t none = -1;
      const int error = errno;
      (void)!::write(report[1], &none, sizeof none);
      (void)!::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int32_t grandchild = -1;
  int error = 0;
  size_t got = 0;
  bool read = ReadAll(report[0], &grandchild, sizeof grandchild, got) && got == sizeof grandchild;
  size_t errorGot = 0;
  // Blocks until the program starts, which closes the pipe and leaves errorGot at 0, or until an
  // error number arrives.
  if (read) read = ReadAll(report[0], &error, sizeof error, errorGot);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Id 4321 and then nothing is a start; id 4321 and then ENOENT is a program that could not be
  // run.
  if (!read || grandchild < 0 || errorGot == sizeof error) {
    SetLastError(errorGot == sizeof error ? Win32ErrorFromErrno(error) : kErrorGenFailure);
    return false;
  }
  if (processId != nullptr) *processId = static_cast<uint32_t>(grandchild);
  return true;
}

bool RunsThisProgram(uint32_t processId) {
  const std::string own = ExecutablePath();
  const std::string other = ProgramOf(processId);
  // An unreadable program path is empty and matches nothing, since `own` is not empty here.
  return !own.empty() && own == other;
}

bool TerminateProcessIf(uint32_t processId, const std::function<bool(uint32_t processId)>& isTheOne) {
  if (processId == 0 || processId > static_cast<uint32_t>(INT_MAX)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // Held by its descriptor: should it end now and its id be given to
  // another process, the kill below reaches nobody.
  const int held = OpenProcessHandle(static_cast<pid_t>(processId));
  if (held < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  bool ended = false;
  // The test runs after the descriptor is opened; done before, the id could change hands between
  // the test and the hold.
  if (!isTheOne(processId)) {
    SetLastError(kErrorAccessDenied);
  } else if (SendSignalByHandle(held, SIGKILL) != 0) {
    SetLastErrorFromErrno();
  } else {
    // The signal was sent; the process's end is not waited for.
    ended = true;
  }
  ::close(held);
  return ended;
}

}  // namespace Zorv::Platform
