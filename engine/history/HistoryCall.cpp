/*
 * Turns finished calls and click-to-calls into "KEY=value" lines and back. Each Load reads from a
 * reader it shares with its caller, consumes lines up to and including the item's terminator,
 * ignores keys it does not know and reports whether the identifying line was seen. Save writes the
 * same fields and closes with that terminator, so items can follow one another in one file.
 * Loading a call also converts older keys into today's fields and filters the recording path
 * through the folder test.
 */
#include "engine/history/HistoryCall.h"

#include "platform/File.h"
#include "platform/Text.h"

using namespace TextLines;

namespace {

// Lies outside the 1 to 2 range tested in Load, so an older key that was not read can never take
// part in the conversion.
constexpr int32_t kNoValue = -1;

std::string Text(const std::string& key, const std::string& value) { return key + EscapeLineBreaks(value); }
std::string Number(const char* key, int32_t value) { return KeyNumber(key, value); }
std::string Date(const char* key, int64_t time) { return key + FormatLocalDateTime(time); }
bool ReadFlagValue(const std::string& value) { return Zorv::Platform::EqualsNoCase(value, "YES"); }

}  // namespace

// `folder` is expected without a trailing slash, because the character right after it in `path`
// must be the slash. With folder "/u/bo", "/u/bo/x.wav" passes, while "/u/bob/x.wav" fails: the
// character after the prefix is "b".
bool IsPathInsideFolder(const std::string& path, const std::string& folder) {
  // The length test refuses the folder itself and the folder with a bare slash; it also keeps
  // path[folder.size()] below within the string.
  if (folder.empty() || folder[0] != '/' || path.size() <= folder.size() + 1) return false;
  if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/') return false;
  // Every component below the folder is a plain name.
  size_t start = folder.size() + 1;
  // `<=` gives a trailing slash one more round: for "/u/bo/x/" the last start equals the size, the
  // part is empty and the path is refused. Without a trailing slash, start ends one past the size
  // and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

void CHistoryCall::SetEndCause(int32_t cause, int32_t location, const std::string& text) {
  endCause = cause;
  endLocation = location;
  endCauseString = text;
}

// Results 0 to 6 index the table: 4 gives cause 2 at location 5. A value outside 0 to 7 leaves the
// end cause as it was. Result 7 looks at callType, so it depends on the type lines already read
// when RESULT= arrives: type 3 gives location 4, type 2 gives 5, type 0 gives 0.
void CHistoryCall::ApplyOldResult(int32_t result) {
  struct SOld {
    int32_t cause, location;
  };
  static constexpr SOld kResults[] = {{0, 0}, {0, 0}, {1, 4}, {1, 5}, {2, 5}, {3, 5}, {3, 4}};
  if (result >= 0 && result < static_cast<int32_t>(std::size(kResults))) {
    SetEndCause(kResults[result].cause, kResults[result].location, "");
  } else if (result == 7) {
    // A failed call: the location follows the direction.
    const int32_t location = (callType == 1 || callType == 3) ? 4 : IsOutgoingCallType(callType) ? 5 : 0;
    SetEndCause(24, location, "");
  }
}

// Meant for a fresh record: apart from the duration, a field whose line is absent keeps the value
// it had. An item cut off by the end of the file still counts once its NUMBER= line was read.
bool CHistoryCall::Load(CLineReader& reader, const std::string& userFolder) {
  duration = 0;
  bool valid = false;
  int32_t oldCallType = kNoValue, oldDirection = kNoValue;
  std::string line, value;
  while (reader.Next(line)) {
    if (IsTerminator(line)) break;
    if (MatchKey(line, "NUMBER=", value)) {
      number = ReadText(value);
      // The line's presence decides, not its content, since a call of a call group has an empty
      // number.
      valid = true;
    } else if (MatchKey(line, "NAME=", value)) {
      name = ReadText(value);
    } else if (MatchKey(line, "CALLTYPEV2=", value)) {
      callType = ReadDecimal(value);
    } else if (MatchKey(line, "OTHERPARTYTYPE=", value)) {
      otherPartyType = ReadDecimal(value);
    } else if (MatchKey(line, "ENDCAUSE=", value)) {
      endCause = ReadDecimal(value);
    } else if (MatchKey(line, "ENDCAUSESIP=", value)) {
      endCauseSip = ReadDecimal(value);
    } else if (MatchKey(line, "ENDCAUSESTRING=", value)) {
      endCauseString = ReadText(value);
    } else if (MatchKey(line, "ENDLOCATION=", value)) {
      endLocation = ReadDecimal(value);
    } else if (MatchKey(line, "CALLSTARTTIME=", value)) {
      ParseLocalDateTime(value, callStartTime);
    } else if (MatchKey(line, "CONNSTARTTIME=", value)) {
      ParseLocalDateTime(value, connectTime);
    } else if (MatchKey(line, "CALLENDTIME=", value)) {
      ParseLocalDateTime(value, callEndTime);
    } else if (MatchKey(line, "STARTTIME=", value)) {
      // The older key carries one start time for both moments; the connect time follows only when
      // the value could be parsed.
      if (ParseLocalDateTime(value, callStartTime)) connectTime = callStartTime;
    } else if (MatchKey(line, "ENDTIME=", value)) {
      ParseLocalDateTime(value, callEndTime);
    } else if (MatchKey(line, "DURATION=", value)) {
      duration = ParseDuration(value);
    } else if (MatchKey(line, "RECORDING=", value)) {
      // A path from the file names a file the history may delete: only
      // one inside the user's own folder is taken.
      const std::string path = ReadText(value);
      if (IsPathInsideFolder(path, userFolder)) recording = path;
    } else if (MatchKey(line, "NEWVOICEMAIL=", value)) {
      newVoiceMail = ReadFlagValue(value);
    } else if (MatchKey(line, "CALLTYPE=", value)) {
      oldCallType = ReadDecimal(value);
    } else if (MatchKey(line, "DIRECTION=", value)) {
      oldDirection = ReadDecimal(value);
    } else if (MatchKey(line, "RESULT=", value)) {
      ApplyOldResult(ReadDecimal(value));
    }
    // Tested after each line, so CALLTYPE= and DIRECTION= may come in either order. Type 1 with
    // directions 1 and 2 gives 1 and 2, type 2 gives 3 and 4. Once both are known, the pair
    // overrides a CALLTYPEV2= value.
    if (oldCallType >= 1 && oldCallType <= 2 && oldDirection >= 1 && oldDirection <= 2) {
      callType = (oldCallType - 1) * 2 + oldDirection;
    }
  }
  return valid;
}

bool CHistoryCall::GetRecording(std::string& path) const {
  // Asks the disk on each call, so a recording deleted meanwhile counts as none; `path` is then
  // left untouched.
  if (recording.empty() || !Zorv::Platform::FileExists(recording)) return false;
  path = recording;
  return true;
}

void CHistoryCall::Save(CLineWriter& writer) const {
  writer.Line(Text("NUMBER=", number));
  writer.Line(Text("NAME=", name));
  writer.Line(Number("CALLTYPEV2=", callType));
  writer.Line(Number("OTHERPARTYTYPE=", otherPartyType));
  writer.Line(Number("ENDCAUSE=", endCause));
  writer.Line(Number("ENDCAUSESIP=", endCauseSip));
  writer.Line(Text("ENDCAUSESTRING=", endCauseString));
  writer.Line(Number("ENDLOCATION=", endLocation));
  writer.Line(Date("CALLSTARTTIME=", callStartTime));
  writer.Line(Date("CONNSTARTTIME=", connectTime));
  writer.Line(Date("CALLENDTIME=", callEndTime));
  // Leaving out a zero loses nothing, because Load starts from 0.
  if (duration != 0) writer.Line("DURATION=" + FormatDuration(duration));
  // A path whose file is gone is not written, so the next Load yields a call without a recording.
  if (std::string path; GetRecording(path)) writer.Line(Text("RECORDING=", path));
  writer.Line(std::string("NEWVOICEMAIL=") + (newVoiceMail ? "YES" : "NO"));
  writer.Line(kTerminator);
}

// Works like the call's Load, with ANR= as the line that makes the item valid, but without call
// types, recordings or RESULT= conversion.
bool CHistoryClick2Call::Load(CLineReader& reader) {
  duration = 0;
  bool valid = false;
  std::string line, value;
  while (reader.Next(line)) {
    if (IsTerminator(line)) break;
    if (MatchKey(line, "ANR=", value)) {
      aNumber = ReadText(value);
      valid = true;
    } else if (MatchKey(line, "BNR=", value)) {
      bNumber = ReadText(value);
    } else if (MatchKey(line, "ENDCAUSE=", value)) {
      endCause = ReadDecimal(value);
    } else if (MatchKey(line, "ENDCAUSESTRING=", value)) {
      endCauseString = ReadText(value);
    } else if (MatchKey(line, "ENDLOCATION=", value)) {
      endLocation = ReadDecimal(value);
    } else if (MatchKey(line, "CALLSTARTTIME=", value)) {
      ParseLocalDateTime(value, callStartTime);
    } else if (MatchKey(line, "CONNSTARTTIME=", value)) {
      ParseLocalDateTime(value, connectTime);
    } else if (MatchKey(line, "CALLENDTIME=", value)) {
      ParseLocalDateTime(value, callEndTime);
    } else if (MatchKey(line, "STARTTIME=", value)) {
      if (ParseLocalDateTime(value, callStartTime)) connectTime = callStartTime;
    } else if (MatchKey(line, "ENDTIME=", value)) {
      ParseLocalDateTime(value, callEndTime);
    } else if (MatchKey(line, "DURATION=", value)) {
      duration = ParseDuration(value);
    }
  }
  return valid;
}

void CHistoryClick2Call::Save(CLineWriter& writer) const {
  writer.Line(Text("ANR=", aNumber));
  writer.Line(Text("BNR=", bNumber));
  writer.Line(Number("ENDCAUSE=", endCause));
  writer.Line(Text("ENDCAUSESTRING=", endCauseString));
  writer.Line(Number("ENDLOCATION=", endLocation));
  writer.Line(Date("CALLSTARTTIME=", callStartTime));
  writer.Line(Date("CONNSTARTTIME=", connectTime));
  writer.Line(Date("CALLENDTIME=", callEndTime));
  if (duration != 0) writer.Line("DURATION=" + FormatDuration(duration));
  // Without this line the next item's lines would be read as part of this one.
  writer.Line(kTerminator);
}
