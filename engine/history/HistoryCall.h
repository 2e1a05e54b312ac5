// The history's records of finished calls and click-to-calls: what the
// history file keeps of a call (CHistoryCall) and of a click-to-call
// (CHistoryClick2Call), with their lines of the file.
//
// The calls themselves (CCall, CClick2Call) live above the engine; when a
// call ends it hands the history one of these records, and the history
// pane and the voicemail player read them back.
//
// Lines of a call, in the order written:
//   NUMBER=, NAME=, CALLTYPEV2=, OTHERPARTYTYPE=, ENDCAUSE=, ENDCAUSESIP=,
//   ENDCAUSESTRING=, ENDLOCATION=, CALLSTARTTIME=, CONNSTARTTIME=,
//   CALLENDTIME=, DURATION= (when not 0), RECORDING= (when the file
//   exists), NEWVOICEMAIL=, "----------".
// Reading also takes the keys of older files: STARTTIME=, ENDTIME=,
// CALLTYPE= with DIRECTION=, and RESULT=. A call item is valid only with a
// NUMBER= line; a click-to-call only with ANR=.
//
// Text values are written with their line breaks as "<BR>", so a name from
// the far side cannot add a line (a RECORDING= path, say) of its own; a
// RECORDING= path is taken only when it lies inside the user's folder.
//
// No lock: the history list guards its records with the framework lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/brand/TextFileLines.h"

class CHistoryCall {
 public:
  // Call types of an outgoing call (the others are incoming).
  static bool IsOutgoingCallType(int32_t callType) { return callType == 2 || callType == 4 || callType == 31; }

  // False (the item is dropped) without a NUMBER= line. `userFolder`: where
  // a recording may lie; empty refuses every recording.
  bool Load(TextLines::CLineReader& reader, const std::string& userFolder);
  void Save(TextLines::CLineWriter& writer) const;

  // The recording's path when it is set and the file exists.
  bool GetRecording(std::string& path) const;
  bool IsVoiceMailNew() const { return newVoiceMail; }
  void SetVoiceMailNew(bool isNew) { newVoiceMail = isNew; }
  void SetEndCause(int32_t cause, int32_t location, const std::string& text);

  std::string number;  // empty for a call of a call group
  std::string name;    // for a call of a call group: the group's name
  int32_t callType = 0;
  int32_t otherPartyType = 0;
  int32_t endCause = 0;
  int32_t endCauseSip = 0;
  std::string endCauseString;
  int32_t endLocation = 0;
  int64_t callStartTime = 0;  // seconds since 1970
  int64_t connectTime = 0;
  int64_t callEndTime = 0;
  int32_t duration = 0;  // connected seconds
  std::string recording;
  bool newVoiceMail = false;

 private:
  // An older file's RESULT= value as end cause and location.
  void ApplyOldResult(int32_t result);
};

class CHistoryClick2Call {
 public:
  bool Load(TextLines::CLineReader& reader);
  void Save(TextLines::CLineWriter& writer) const;

  std::string aNumber;  // the party the service calls first
  std::string bNumber;
  int32_t endCause = 0;
  std::string endCauseString;
  int32_t endLocation = 0;
  int64_t callStartTime = 0;
  int64_t connectTime = 0;
  int64_t callEndTime = 0;
  int32_t duration = 0;
};

// True when `path` lies inside `folder` (lexically: absolute, no "." or
// ".." component, below the folder).
bool IsPathInsideFolder(const std::string& path, const std::string& folder);
