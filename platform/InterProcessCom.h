// A two-way message channel between exactly two processes of the same user
// on this machine. Both open it with the same base name: the first takes
// role A, the second role B, a third is refused. Each side writes its
// messages into a shared-memory pool of its own and reads the peer's from
// the peer's pool; a worker thread per object waits for the peer, hands
// over what arrives, sends what had to wait, and notices the peer going
// (also when its process dies).
//
//   CInterProcessCom channel;
//   uint32_t size = 4096;                               // the pool: the longest message
//   channel.Open("control", size, &OnChannel, this);    // size: the one the first side chose
//   channel.Send(bytes, length);                        // false before the peer is there, or too long
//
//   void OnChannel(void* context, int event, const uint8_t* data, uint32_t length);
//     kPeerConnected, kPeerGone (no data), kMessage (data valid during the call only)
//
// The kernel objects are named after the base name and the user's id:
// in the user's runtime folder (mode 0700) the role locks
// "<base>-<uid> mtx A"/"mtx B" (flock: a dead holder frees its role) and the
// sides' sockets "<base>-<uid> A.sock"/"B.sock" that tell "message written",
// "message read" and, by their end, that a side went; in shared memory the
// pools "/<base>-<uid> memory pool A"/"B" (mode 0600): the pool's size, the
// message's length and the message. A side whose pool is busy (the peer
// has not read the last message yet) queues what it sends; messages keep
// their order. Messages longer than the pool are refused.
//
// Threads: Open, Close and Send from any thread; the callback runs on the
// object's worker thread with the object's lock held, so it may call Send.
// Base names of letters, digits, '-', '_' and '.' only.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zorv::Platform {

class CInterProcessCom {
 public:
  enum EEvent { kPeerConnected = 0, kPeerGone = 1, kMessage = 2 };
  enum EState { kClosed = 0, kWaiting = 1, kConnected = 2, kConnectedQueued = 3 };
  using Callback = void (*)(void* context, int event, const uint8_t* data, uint32_t length);

  CInterProcessCom();
  ~CInterProcessCom();
  CInterProcessCom(const CInterProcessCom&) = delete;
  CInterProcessCom& operator=(const CInterProcessCom&) = delete;

  // False when open already, the name is not allowed, a pool cannot be
  // made, or both roles are taken. `size` becomes the pool size of the
  // side that made the pools first.
  bool Open(const std::string& baseName, uint32_t& size, Callback callback, void* context);
  void Close();
  // False (nothing kept) while no peer is connected, or when the message
  // is longer than the pool.
  bool Send(const void* data, uint32_t length);

  int State() const;
  // 'A', 'B', or 0 while closed.
  char Role() const;

 private:
  struct SPool {
    int fd = -1;
    uint8_t* view = nullptr;
    size_t mapped = 0;
  };

  void ThreadProc();
  bool CreatePool(const std::string& name, uint32_t& size, SPool& pool);
  void ReleasePool(SPool& pool);
  void Wake();
  // Under the lock.
  void Report(int event, const uint8_t* data = nullptr, uint32_t length = 0);
  void TryConnectToPeer();
  void Knock();
  void OnConnection(int fd, bool accepted);
  void DropConnection(bool report);
  void OnByte(char byte);
  void WriteToPool(const std::vector<uint8_t>& message);
  void SendByte(char byte);

  mutable std::recursive_mutex lock_;
  std::thread thread_;
  int wakeFd_ = -1;
  bool stop_ = false;

  int state_ = kClosed;
  char role_ = 0;
  std::string folder_;
  std::string prefix_;  // "<base>-<uid>"
  uint32_t size_ = 0;
  int roleLockFd_ = -1;
  int listenFd_ = -1;
  int connectionFd_ = -1;
  bool helloPending_ = false;  // B: connected, waiting for A's hello
  bool poolFree_ = false;
  SPool ownPool_, otherPool_;
  std::deque<std::vector<uint8_t>> queue_;
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace Zorv::Platform
