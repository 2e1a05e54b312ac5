/*
 * Checks names and texts of connection errors against one table. Each row fills a fresh error
 * record with its code, the detail 7 and a TLS text, then compares what the two functions return.
 * Codes 0 to 40 exercise the framework's texts, the last two rows the fallback for codes beyond
 * them.
 */
#include "vtp/ConnectionErrorText.h"

#include <gtest/gtest.h>

namespace Vtp::win32 {
namespace {

// Every code with its name and its text, the detail 7 filled in.
TEST(ConnectionErrorTextTest, EveryCodeHasItsNameAndText) {
  struct Row {
    uint32_t code;
    const char* name;
    const char* text;
  };
  // Texts must match character for character. A row without a 7, such as code 5, shows that its
  // text leaves the detail out. Code 41 is the first one past the range and together with 40 pins
  // the comparison in FormatConnectionErrorText: 40 must still give the TLS text, 41 the unknown
  // one.
  const Row rows[] = {
      {0, "NoError", "No Error"},
      {1, "InitAlreadyInitialized", "Object was already initialzied"},
      {2, "WSAStartupFailed", "WSAStartup failed with error 7"},
      {3, "WSAConnectError", "WSAConnect failed with error 7"},
      {4, "WSASendFailed", "WSASend failed with error 7"},
      {5, "WSASendWouldBlock", "WSASend would have blocked"},
      {6, "WSARecvFailed", "WSARecv failed with error 7"},
      {7, "SocketReadError", "Socket read error : 7"},
      {8, "CompletionPortFailed", "Creation of CompletionPort failed with error 7"},
      {9, "WorkerThreadFailed", "Creation of WorkerThread failed with error 7"},
      {10, "InvalidWinsockVersion", "Invalid winsock version"},
      {11, "NotInitialized", "Object is not initialized"},
      {12, "OpenSocketFailed", "Creation of socket failed with error 7"},
      {13, "BindFailed", "Binding of socket failed with error 7"},
      {14, "ListenFailed", "Listening of socket failed with error 7"},
      {15, "SocketFailedShutdown", "Socket failed, because in shutdown"},
      {16, "InvalidHandle", "Invalid handle used"},
      {17, "InvalidNullHandle", "Invalid NULL handle used"},
      {18, "NoListenSocketActive", "There is no listen socket active"},
      {19, "UnknownConnectionType", "Unknown connection type 7"},
      {20, "GetHostNameFailed", "Get hostname failed with error 7"},
      {21, "MaxOpenConnectsReached", "Max open outstanding connects is reached 7"},
      {22, "EventSelectError", "Even select error 7"},
      {23, "ConnextExFailed", "ConnectEx failed with error 7"},
      {24, "DisConnectExFailed", "DisConnectEx failed with error 7"},
      {25, "CloseAlreadyInProgress", "Close is already in progress"},
      {26, "ShutdownInProgress", "Shutdown is already in progress"},
      {27, "MaxOpenSendBuffer", "Max open send buffers is reached 7"},
      {28, "BufferTooSmall", "Buffer too small"},
      {29, "ReferenceAlreadySet", "Reference already set"},
      {30, "No more Accepts posted", "No more Accepts posted. Watermark dropped to 0: 7"},
      {31, "End by watchdog", "Closed by watchdog: 7"},
      {32, "Closed by local host", "Closed by local party: 7"},
      {33, "Closed by local or remote host", "Closed by local party or remote party: 7"},
      {34, "Closed by remote host", "Closed by remote: 7"},
      {35, "SetSocketOptionFailed", "Set Socket option failed with error 7"},
      {36, "NotSupportedInSycMode", "Not supported in Sync mode"},
      {37, "FlowControlMaxQueuedMessagesReached", "The maximum of 7 outstanding messages or message size is reached"},
      {38, "FlowControlArraySizeError", "The size of the flowcontrol data array is to small : 7"},
      {39, "Tcp write queue overrun or too slow", "Tcp write queue overrun or too slow"},
      {40, "Ssl error", "Ssl layer error [certificate verify failed]"},
      {41, "UnknownError", "Unknown Error 41 with code 7"},
      {1000, "UnknownError", "Unknown Error 1000 with code 7"},
  };
  for (const Row& row : rows) {
    // All rows share the same two checks, so a failure message would not tell the row without the
    // code added here.
    SCOPED_TRACE(row.code);
    Zorv::Ng::Connections::SConnectionError error;
    error.Set(row.code, 7);
    // Set for every row although only code 40 prints it, which also shows that the other texts
    // don't pick it up.
    error.SetText("certificate verify failed");
    // Both sides are C strings, so STREQ is needed to compare the characters; EXPECT_EQ would
    // compare the pointers. The next check may use EXPECT_EQ because its left side is a
    // std::string.
    EXPECT_STREQ(GetConnectionErrorName(error), row.name);
    EXPECT_EQ(FormatConnectionErrorText(error), row.text);
  }
}

}  // namespace
}  // namespace Vtp::win32
