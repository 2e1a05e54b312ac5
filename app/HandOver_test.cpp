/*
 * Tables of input and expected result pin down three steps of a hand-over: picking a number or an
 * SMS out of the command line, cutting a link down to the text to dial, and turning a hand-over
 * into a wire message and back. A refusal shows as an empty optional, so the loops can compare
 * whole results. The size limits of the wire message are tried from both sides: the longest number
 * and text must survive the round trip, and one byte more must be refused.
 */
#include "app/HandOver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/brand/CommandLine.h"

namespace Zorv::App {
namespace {

using Engine::CCommandLine;
using Strings = std::vector<std::string>;

// An empty `expected` means that the arguments must yield no hand-over, be it for want of a switch
// or because a value is refused.
struct SCommandLineCase {
  const char* name;
  Strings given;
  std::optional<SHandOver> expected;
};

TEST(HandOver, FromTheCommandLine) {
  // 102400 digits: the character itself is accepted in the short cases, so length is the one
  // reason left to refuse it.
  const std::string big(100 * 1024, '1');
  const SCommandLineCase cases[] = {
      {"a link as the desktop hands it over", {"-callto:callto://123/"}, SHandOver{EHandOver::kNumber, "callto://123", ""}},
      {"call when callto is absent", {"/call=+4930123"}, SHandOver{EHandOver::kNumber, "+4930123", ""}},
      {"a link as its own argument", {"-nosplash", "CallTo://123/"}, SHandOver{EHandOver::kNumber, "CallTo://123", ""}},
      {"the switch before a link argument", {"callto:1", "-callto:2"}, SHandOver{EHandOver::kNumber, "2", ""}},
      {"another argument is no link", {"tel:123"}, std::nullopt},
      {"callto before call", {"-call:1", "-callto:2"}, SHandOver{EHandOver::kNumber, "2", ""}},
      {"a quoted link keeps its blanks", {"-callto:\"callto://12 34\""}, SHandOver{EHandOver::kNumber, "callto://12 34", ""}},
      {"an SMS", {"-smsnumber:/0049 30/", "-smstext:Hello\nthere"}, SHandOver{EHandOver::kSms, "0049 30", "Hello\nthere"}},
      {"sms before smsnumber", {"-smsnumber:1", "-sms:2", "-smstext:t"}, SHandOver{EHandOver::kSms, "2", "t"}},
      {"a number and an SMS text hand over only the number", {"-callto:5", "-smstext:t"},
       SHandOver{EHandOver::kNumber, "5", ""}},
      {"a recipient without text hands over nothing", {"-smsnumber:1"}, std::nullopt},
      {"a text without recipient hands over nothing", {"-smstext:t"}, std::nullopt},
      {"nothing", {"-nosplash"}, std::nullopt},
      {"a link of 100 KB is refused", {"-callto:" + big}, std::nullopt},
      {"an SMS text of 100 KB is refused", {"-sms:1", "-smstext:" + big}, std::nullopt},
      {"only slashes", {"-callto:///"}, std::nullopt},
      {"empty", {"-callto:"}, std::nullopt},
      {"a line break in a number", {"-callto:1\n2"}, std::nullopt},
      {"an escape in a number", {"-callto:1\x1b[2J"}, std::nullopt},
      {"a delete in a number", {"-callto:1\x7f"}, std::nullopt},
      {"not UTF-8", {"-callto:1\xff"}, std::nullopt},
      {"an overlong UTF-8 slash", {"-callto:\xc0\xaf"}, std::nullopt},
      {"a surrogate", {"-callto:\xed\xa0\x80"}, std::nullopt},
      {"a control character in an SMS text", {"-sms:1", "-smstext:a\x01"}, std::nullopt},
      // Text like any other: it is dialled or refused by the dialling, never run.
      {"shell metacharacters are text", {"-callto:callto:1;$(reboot)|`id`&>x"},
       SHandOver{EHandOver::kNumber, "callto:1;$(reboot)|`id`&>x", ""}},
      {"a path is text", {"-callto:../../etc/passwd"}, SHandOver{EHandOver::kNumber, "../../etc/passwd", ""}},
      {"a second switch inside the link is part of it", {"-callto:1 -pid:1"}, SHandOver{EHandOver::kNumber, "1 -pid:1", ""}},
      {"non-ASCII text", {"-sms:1", "-smstext:Grüße 👋"}, SHandOver{EHandOver::kSms, "1", "Grüße 👋"}},
  };
  for (const SCommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing optionals checks presence as well as content: a case that expects nullopt fails as
    // soon as a hand-over comes back, whatever it holds.
    EXPECT_EQ(HandOverFromCommandLine(CCommandLine(c.given)), c.expected);
  }
}

TEST(HandOver, DialTextOfALink) {
  // The prefix goes together with two slashes or two backslashes after it, and a bare prefix
  // leaves an empty text. A link without the exact lower-case prefix comes back unchanged.
  const struct {
    const char* link;
    const char* dial;
  } cases[] = {
      {"callto://123", "123"},        {"callto:\\\\123", "123"}, {"callto:+4930", "+4930"}, {"callto:123", "123"},
      {"CALLTO://123", "CALLTO://123"},  // the letters must match
      {"123", "123"},                 {"callto:", ""},           {"callto://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DialTextFromLink(c.link), c.dial) << c.link;
}

TEST(HandOver, WireMessageRoundTripAndRefusals) {
  std::string longest = "line one\nline two\r\n\ttab ";
  // The line breaks and the tab must come through unchanged, and the padding brings the text to
  // exactly the longest length allowed. The refusals below use one byte more.
  longest.resize(kMaxHandOverText, 'z');
  const SHandOver handOvers[] = {
      {EHandOver::kNumber, "callto://123", ""},
      {EHandOver::kNumber, std::string(kMaxHandOverNumber, '9'), ""},
      {EHandOver::kSms, "+4930", longest},
      {EHandOver::kSecondStart, "", "Plovik has been started {122DA47B-821F-4385-82CC-97B87D12118D}"},
  };
  for (const SHandOver& handOver : handOvers) {
    // Decoding yields an optional, so a message refused by mistake compares unequal here and fails
    // the test.
    EXPECT_EQ(DecodeHandOver(EncodeHandOver(handOver)), handOver);
  }
  // A well-formed message is the kind letter, a line break, the number, a line break and the text.
  // The entries break this form or the rules for its parts. The last one ends in a byte that
  // cannot occur in UTF-8.
  const std::string malformed[] = {
      "",
      "N",
      "N\n",
      "N\n123",                                  // no text separator
      "X\n123\n",                                // unknown kind
      "N123\n\n",                                // no separator after the kind
      "N\n\n",                                   // empty number
      "N\n/123/\n",                              // not clean
      "N\n123\ntext",                            // a number carries no text
      "S\n123\n",                                // an SMS needs a text
      "S\n1\x01\nt",                             // control character
      "R\n1\nname",                              // a notice carries no number
      "N\n" + std::string(kMaxHandOverNumber + 1, '1') + "\n",
      "S\n1\n" + std::string(kMaxHandOverText + 1, 'x'),
      "S\n1\n\xff",
  };
  // The failure output shows 40 bytes at most, since two of the messages are longer than the size
  // limits.
  for (const std::string& message : malformed) EXPECT_FALSE(DecodeHandOver(message)) << message.substr(0, 40);
}

}  // namespace
}  // namespace Zorv::App
