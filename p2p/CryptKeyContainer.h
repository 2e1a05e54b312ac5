// The key container of the peer-to-peer layer: the client's own key pair,
// and a session key shared with one peer (a call's or a session's cipher) or
// with the connection server.
//
// One side opens a container and hands its public key blob to the other;
// that side makes a session key for it and returns the key wrapped for the
// first side, which imports it. Both then encipher and decipher in place:
// a whole message at once, or as a stream at a byte position (media frames
// at their RTP timestamp), so that a lost frame never desynchronises the
// two sides.
//
//   ICryptKeyContainer& mine = ...;   // Open("P2P Calvanet", 1)
//   mine.GetKeyBlob(blob, sizeof blob, blobLength);
//   theirs.CreateSessionKeyForPeer(blob, blobLength, wrapped, sizeof wrapped, wrappedLength);
//   mine.ImportSessionKey(wrapped, wrappedLength);
//   theirs.Encrypt(frame, length, true, 0);
//   mine.Decrypt(frame, length, true, 0);
//
// Threads: no lock of its own; its users call it under the framework lock.
#pragma once

#include <cstdint>

class ICryptKeyContainer {
 public:
  virtual ~ICryptKeyContainer() = default;

  // True when the container (named, of a provider type) is usable.
  virtual bool Open(const char* containerName, uint32_t providerType) = 0;
  // The own public key blob; false when closed or the buffer is too small.
  virtual bool GetKeyBlob(uint8_t* buffer, uint32_t size, uint32_t& length) = 0;
  // Makes a session key for the peer whose public key blob is given and
  // returns it wrapped for that peer; the container keeps the key.
  virtual bool CreateSessionKeyForPeer(const uint8_t* peerBlob, uint32_t peerLength, uint8_t* out, uint32_t size,
                                       uint32_t& length) = 0;
  // Takes a session key that a peer wrapped for this container.
  virtual bool ImportSessionKey(const uint8_t* blob, uint32_t length) = 0;
  // In place, same length. `whole`: one message on its own (the position is
  // ignored); otherwise the stream form at byte `position`.
  virtual bool Encrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) = 0;
  // Nonzero on success.
  virtual int Decrypt(uint8_t* bytes, uint32_t length, bool whole, uint32_t position) = 0;
  // Both directions' streams start again from the beginning.
  virtual void ResetStreams() = 0;
};
