/*
 * Turns an error record into a fixed name and a readable message. Both functions look the code up
 * in one table, and both check it against the table's size first, so an unlisted code gets a
 * fallback text. The message also takes the record's detail number or, for an SSL error, its text.
 */
#include "net/tcp/ConnectionError.h"

#include <cstdio>

namespace Zorv::Ng::Connections {

namespace {

// One row per code, found by position alone: inserting or reordering rows shifts the texts of the
// codes behind them.
struct SErrorText {
  const char* name;
  const char* message;  // with %d for the detail where it takes one
};

// Index = code. The texts are the system's own, spelling included.
constexpr SErrorText kErrors[] = {
    {"NoError", "No Error"},
    {"InitAlreadyInitialized", "Object was already initialzied"},
    {"WSAStartupFailed", "WSAStartup failed with error %d"},
    {"WSAConnectError", "WSAConnect failed with error %d"},
    {"WSASendFailed", "WSASend failed with error %d"},
    {"WSASendWouldBlock", "WSASend would have blocked"},
    {"WSARecvFailed", "WSARecv failed with error %d"},
    {"SocketReadError", "Socket read error : %d"},
    {"CompletionPortFailed", "Creation of CompletionPort failed with error %d"},
    {"WorkerThreadFailed", "Creation of WorkerThread failed with error %d"},
    {"InvalidWinsockVersion", "Invalid winsock version"},
    {"NotInitialized", "Object is not initialized"},
    {"OpenSocketFailed", "Creation of socket failed with error %d"},
    {"BindFailed", "Binding of socket failed with error %d"},
    {"ListenFailed", "Listening of socket failed with error %d"},
    {"SocketFailedShutdown", "Socket failed, because in shutdown"},
    {"InvalidHandle", "Invalid handle used"},
    {"InvalidNullHandle", "Invalid NULL handle used"},
    {"NoListenSocketActive", "There is no listen socket active"},
    {"UnknownConnectionType", "Unknown connection type %d"},
    {"GetHostNameFailed", "Get hostname failed with error %d"},
    {"MaxOpenConnectsReached", "Max open outstanding connects is reached %d"},
    {"EventSelectError", "Even select error %d"},
    {"ConnextExFailed", "ConnectEx failed with error %d"},
    {"DisConnectExFailed", "DisConnectEx failed with error %d"},
    {"CloseAlreadyInProgress", "Close is already in progress"},
    {"ShutdownInProgress", "Shutdown is already in progress"},
    {"MaxOpenSendBuffer", "Max open send buffers is reached %d"},
    {"BufferTooSmall", "Buffer too small"},
    {"ReferenceAlreadySet", "Reference already set"},
    {"No more Accepts posted", "No more Accepts posted. Watermark dropped to 0: %d"},
    {"End by watchdog", "Closed by watchdog: %d"},
    {"Closed by local host", "Closed by local party: %d"},
    {"Closed by local or remote host", "Closed by local party or remote party: %d"},
    {"Closed by remote host", "Closed by remote: %d"},
    {"SetSocketOptionFailed", "Set Socket option failed with error %d"},
    {"NotSupportedInSycMode", "Not supported in Sync mode"},
    {"FlowControlMaxQueuedMessagesReached", "The maximum of %d outstanding messages or message size is reached"},
    {"FlowControlArraySizeError", "The size of the flowcontrol data array is to small : %d"},
    {"Tcp write queue overrun or too slow", "Tcp write queue overrun or too slow"},
    {"Ssl error", nullptr},  // built with the record's text
};
// With 41 rows, codes 0 to 40 are valid indexes.
constexpr uint32_t kErrorCount = sizeof kErrors / sizeof kErrors[0];

}  // namespace

// The code is unsigned, so one comparison covers the whole range. The result points to a string
// literal, which the caller must not free.
const char* ConnectionErrorName(uint32_t code) { return code < kErrorCount ? kErrors[code].name : "UnknownError"; }

std::string ConnectionErrorMessage(const SConnectionError& error) {
  char text[256];
  // This test comes first because the last branch indexes the table without checking.
  if (error.code >= kErrorCount) {
    // The detail is printed before the code: detail 5 with code 99 gives "Unknown Error 5 with
    // code 99".
    std::snprintf(text, sizeof text, "Unknown Error %d with code %d", static_cast<int>(error.detail),
                  static_cast<int>(error.code));
  } else if (error.code == eSslError) {
    // Handled apart because this row's message is null and can't serve as a format. A long text is
    // cut so that the whole message fits 255 characters.
    std::snprintf(text, sizeof text, "Ssl layer error [%s]", error.text.c_str());
  } else {
    // The table's formats take at most the one number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, kErrors[error.code].message, static_cast<int>(error.detail));
#pragma GCC diagnostic pop
  }
  // Builds the returned string from the local buffer; code 19 with detail 4, for example, returns
  // "Unknown connection type 4". Rows without %d ignore the detail.
  return text;
}

}  // namespace Zorv::Ng::Connections
