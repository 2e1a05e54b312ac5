/*
 * Answers questions about the running program, keeps window positions in the profile, and sends
 * addresses and reports out of the UI. OpenUrl and SendMailText both look for installed shell
 * services first and use their own fallback only when there are none. The command line is shared
 * state behind a mutex and is filled by whichever comes first, SetCommandLine or the first switch
 * query. Saving and restoring a position depend on the same value names and on the same
 * signed-to-unsigned round trip.
 */
#include "ui/skin/base/AppServices.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <cstdarg>
#include <fstream>
#include <mutex>

#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Text.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {
namespace {

constexpr const char* kWindowPositions = "WindowPositions";

// Not owned here. Callers load it once into a local, so the null test and the call use the same
// pointer even if it is replaced in between.
std::atomic<IShellServices*> g_services{nullptr};

std::mutex g_commandLineMutex;
// Null means neither set nor read yet, which differs from a command line set to empty text.
std::string* g_commandLine = nullptr;  // guarded by g_commandLineMutex; lives to the end

// Folds only ASCII letters, so the bytes of multi-byte UTF-8 characters pass through unchanged.
std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The process's own arguments, joined by blanks.
std::string OwnCommandLine() {
  // The kernel ends each argument with a zero byte, so "app" and "-x" become "app -x " with a
  // trailing blank.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  return raw;
}

std::string ExePath() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // returns -1 and gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The desktop opens only the kinds of address the program hands out.
bool OpensOnDesktop(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
         scheme == QLatin1String("callto");
}

// Leaves `value` untouched on failure, which RestoreWindowPosition uses to keep the current size.
// The cast brings back negative coordinates: -8 is stored as 4294967288 and read as -8 again.
bool ReadInt(const std::string& name, int& value) {
  uint32_t raw = 0;
  if (!Ng::AppRegReadDWORD(kWindowPositions, name, raw)) return false;
  value = static_cast<int32_t>(raw);
  return true;
}

}  // namespace

void SetShellServices(IShellServices* services) { g_services = services; }

void SetCommandLine(const std::string& commandLine) {
  std::lock_guard<std::mutex> lock(g_commandLineMutex);
  if (g_commandLine == nullptr) g_commandLine = new std::string;
  *g_commandLine = commandLine;
}

bool HasCommandLineSwitch(const std::string& name) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(g_commandLineMutex);
    if (g_commandLine == nullptr) g_commandLine = new std::string(OwnCommandLine());
    // Works on a copy, so the search below runs without the lock.
    line = Lowered(*g_commandLine);
  }
  const std::string wanted = Lowered(name);
  for (const char lead : {'-', '/', '+'}) {
    if (line.find(std::string(1, lead) + wanted) != std::string::npos) return true;
  }
  return false;
}

std::string GetExeFolder() {
  const std::string path = ExePath();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetExeFilePath(bool fullPath) {
  const std::string path = ExePath();
  if (fullPath) return path;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WideToAnsi(std::u16string_view text, int length) {
  // Without a zero, find returns npos and min keeps the whole text.
  if (length < 0) text = text.substr(0, std::min(text.size(), text.find(u'\0')));
  std::string result = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  // The limit counts UTF-8 bytes after conversion, not UTF-16 units: "éa" takes three bytes, so a
  // length of 2 leaves "é".
  if (length >= 0 && result.size() > static_cast<size_t>(length)) result.resize(static_cast<size_t>(length));
  return result;
}

std::string GetListSeparator() {
  return QLocale::system().decimalPoint() == QLatin1String(",") ? std::string(";") : std::string(",");
}

void SaveWindowPosition(WindowId window, const std::string& name, bool withSize) {
  if (!IsWindow(window)) return;
  const SRect rect = GetWindowRectOf(window);
  Ng::AppRegWriteInt(kWindowPositions, name + "X", static_cast<uint32_t>(rect.left));
  Ng::AppRegWriteInt(kWindowPositions, name + "Y", static_cast<uint32_t>(rect.top));
  if (!withSize) return;
  Ng::AppRegWriteInt(kWindowPositions, name + "DX", static_cast<uint32_t>(rect.Width()));
  Ng::AppRegWriteInt(kWindowPositions, name + "DY", static_cast<uint32_t>(rect.Height()));
}

bool RestoreWindowPosition(WindowId window, const std::string& name, bool withSize, SSize minimum) {
  int x = 0;
  int y = 0;
  // Both coordinates must be present before anything moves.
  if (!IsWindow(window) || !ReadInt(name + "X", x) || !ReadInt(name + "Y", y)) return false;
  const SRect rect = GetWindowRectOf(window);
  int width = rect.Width();
  int height = rect.Height();
  if (withSize) {
    // A missing size is no failure: the current width or height stays. The minimum applies either
    // way, so a saved 200 with a minimum of 320 gives 320.
    ReadInt(name + "DX", width);
    ReadInt(name + "DY", height);
    width = std::max(width, minimum.cx);
    height = std::max(height, minimum.cy);
  }
  MoveWindowOf(window, SRect::FromSize(x, y, width, height));
  return true;
}

void SetDialogIcons(WindowId dialog) {
  CWindow* object = CWindow::FromId(dialog);
  if (object != nullptr && object->TopWidget() != nullptr) {
    object->TopWidget()->setWindowIcon(QApplication::windowIcon());
  }
}

void OpenUrl(const std::string& url) {
  if (IShellServices* services = g_services; services != nullptr) {
    services->OpenUrl(url);
    return;
  }
  const QUrl address(QString::fromStdString(url));
  if (!OpensOnDesktop(address)) {
    ZORV_TRACE("OpenUrl - not opened, a kind of address the program does not hand out: %s", url.c_str());
    return;
  }
  QDesktopServices::openUrl(address);
}

void SendMailText(bool ownThread, bool withTraceAndLog, const std::string& address, const std::string& subject,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatted before the route is chosen, because the service takes finished text and cannot read
  // the variable arguments.
  const std::string body = Platform::FormatV(format, args);
  va_end(args);
  if (IShellServices* services = g_services; services != nullptr) {
    services->SendMailText(ownThread, withTraceAndLog, address, subject, body);
    return;
  }
  ZORV_TRACE("SendMailText - no report service, not sent: %s", subject.c_str());
}

}  // namespace Zorv::Ui
