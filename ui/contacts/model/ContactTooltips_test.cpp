// The contacts pane's tooltips and prices: the price text of each kind of
// charge answer, the tooltip's lines for each kind of row and part, and
// when the mouse's moves ask for a new text or a new price.
#include "ui/contacts/model/ContactTooltips.h"

#include <gtest/gtest.h>

#include "engine/contacts/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/ContactListItem.h"

namespace Zorv::Contacts {
namespace {

using M = CVoipSignalingMessageV2;

// Divides millionths down to whole cents, so 150000 reads "E15c" and 20000 reads "E2c". The
// integer division drops a remainder below one cent, which is why the amounts in these tests are
// multiples of 10000.
std::string Amount(int64_t millionths) { return "E" + std::to_string(millionths / 10000) + "c"; }

// Each case fills an empty answer and compares the whole text, so a wrong separator or a note too
// many fails as well as a wrong amount.
TEST(ContactTooltips, ThePriceTextOfEachKindOfAnswer) {
  struct Case {
    const char* name;
    std::function<void(M&)> fill;
    const char* expected;
  };
  // Returns a filler for the plain charge element. The inner lambda captures fee and rate by value
  // because it is run from the table long after charge itself has returned.
  const auto charge = [](int64_t fee, int64_t rate) {
    return [=](M& m) {
      // The element has to be marked present besides being filled: the first case, which marks
      // nothing, expects an empty text rather than a free call.
      m.SetPresent(M::ieChargeInfoV2);
      m.m_tChargeInfoV2.iSetupCharge = fee;
      m.m_tChargeInfoV2.iTariff = rate;
    };
  };
  const Case cases[] = {
      {"no charge element: no price", [](M&) {}, ""},
      {"fee and rate", charge(150000, 20000), "E2c / Minute (connection fee: E15c)"},
      {"rate only", charge(0, 20000), "E2c / Minute"},
      {"fee only", charge(150000, 0), "E15c per call"},
      {"nothing to pay", charge(0, 0), "This call is FREE!"},
      {"phone-to-phone: both legs added",
       [](M& m) {
         // The fee is 100000 + 50000 = 150000, shown as E15c, and the rate is 10000 + 30000 =
         // 40000, shown as E4c. The four amounts differ, so leaving out a leg or swapping fee and
         // rate would change the text.
         m.SetPresent(M::ieClickToCallChargeInfoV1);
         m.m_tClickToCallChargeInfoV1.iASideSetupCharge = 100000;
         m.m_tClickToCallChargeInfoV1.iBSideSetupCharge = 50000;
         m.m_tClickToCallChargeInfoV1.iASideTariff = 10000;
         m.m_tClickToCallChargeInfoV1.iBSideTariff = 30000;
       },
       "E4c / Minute (connection fee: E15c)"},
      {"free days over",
       [&](M& m) {
         // The ordinary charge is filled in first and the extended element is added beside it. The
         // note comes after the price in brackets and does not replace it.
         charge(0, 20000)(m);
         m.SetPresent(M::ieExtendedChargeInfoV1);
         m.m_tExtendedChargeInfoV1.eReason = 1;
       },
       "E2c / Minute (Your freedays have expired; normal rates will be applied.)"},
      {"fair use exceeded on a free call",
       [&](M& m) {
         // With fee and rate both 0 the base text is the free-call sentence, so this case shows
         // that the note is added there too.
         charge(0, 0)(m);
         m.SetPresent(M::ieExtendedChargeInfoV1);
         m.m_tExtendedChargeInfoV1.eReason = 2;
       },
       "This call is FREE! (You have exceeded the fair use policy)"},
      {"another reason adds nothing",
       [&](M& m) {
         charge(0, 20000)(m);
         m.SetPresent(M::ieExtendedChargeInfoV1);
         // A reason other than 1 or 2 must leave the price exactly as it would be without the
         // extended element.
         m.m_tExtendedChargeInfoV1.eReason = 7;
       },
       "E2c / Minute"},
  };
  for (const Case& c : cases) {
    // A new message for every case keeps an element marked by one case from showing up in the
    // next.
    M answer;
    c.fill(answer);
    EXPECT_EQ(FormatChargeInfo(answer, Amount), c.expected) << c.name;
  }
}

// The first table covers rows that belong to a contact or a group, and the check at the end covers
// a most-used number that has no contact.
TEST(ContactTooltips, TheTooltipOfEachRowAndPart) {
  CContactRecord anna;
  anna.userName = "anna";
  anna.kind = CContactRecord::kKindUser;
  anna.presenceStatus = CContactRecord::kStatusAway;
  anna.firstName = "Anna";
  anna.lastName = "Berg";
  anna.city = "Oslo";
  anna.country = 578;

  // Keeps the user name "anna" but drops the name parts and the address. The tooltip then has one
  // "Name:" line with the user name in place of the display name and user name pair.
  CContactRecord plain = anna;
  plain.firstName = plain.lastName = "";
  plain.city = "";
  plain.country = 0;
  plain.presenceStatus = CContactRecord::kStatusOnline;
  plain.forwardingActive = true;

  // No presence is set here, and the expected text has the bare word "Offline" without the
  // "Status:" label that users get.
  CContactRecord shop;
  shop.userName = "+4722222";
  shop.kind = CContactRecord::kKindPhone;
  shop.company = "Shop";
  shop.address = "Main St 1";

  // The city is set again on purpose: the expected tooltip has no city line, so the address must
  // be left out because of the user name and not because it is empty.
  CContactRecord test = plain;
  test.userName = "HENN002";
  test.city = "Oslo";

  SHoverParts none, sms, chat, number, call;
  sms.smsIcon = true;
  chat.chatIcon = true;
  number.numberText = true;
  call.callIcon = true;

  struct Case {
    const char* name;
    int32_t rowType;
    const CContactRecord* contact;
    SHoverParts parts;
    // The row's reach summary. The same away contact reads "Away" with true and "Offline" with
    // false, so presence alone does not decide the status line.
    bool reach;
    std::string price;
    const char* expected;
  };
  const Case cases[] = {
      {"a group", kItemGroup, nullptr, none, false, "",
       "Show / hide the contacts in this group.\r\nRight-click to rename or delete this group."},
      {"a user with a name, away", kItemContact, &anna, none, true, "",
       "Displayname: Anna Berg\nUsername: anna\nStatus: Away\nCity: Oslo\nCountry: Norway"},
      {"away but not reachable: offline", kItemContact, &anna, none, false, "",
       "Displayname: Anna Berg\nUsername: anna\nStatus: Offline\nCity: Oslo\nCountry: Norway"},
      {"a user without a name, forwarding", kItemContact, &plain, none, true, "",
       "Name: anna\nStatus: Online with call forwarding"},
      {"a phone contact: one name line, the word alone", kItemContact, &shop, none, false, "",
       "Name: Shop\nOffline\nAddress: Main St 1"},
      {"the test contact: its user name, no address", kItemContact, &test, none, true, "",
       "Name: HENN002\nStatus: Online with call forwarding"},
      {"the SMS icon", kItemContact, &anna, sms, true, "", "Send an SMS message to Anna Berg"},
      {"the chat icon", kItemContact, &anna, chat, true, "", "Chat with Anna Berg"},
      {"a number with its price", kItemContact, &shop, number, false, "E2c / Minute",
       "Call Shop on this number\nE2c / Minute"},
      {"a number before its price came", kItemContact, &shop, number, false, "", "Call Shop on this number"},
      {"a call icon", kItemContact, &shop, call, false, "E4c / Minute",
       "Call Shop on this number via Phone-to-phone\nE4c / Minute"},
      {"a contact the store lacks", kItemContact, nullptr, none, false, "", ""},
      {"a most-used entry of a contact", kItemMostUsedEntry, &shop, none, false, "",
       "Name: Shop\nOffline\nAddress: Main St 1"},
  };
  for (const Case& c : cases) {
    STooltipInput input;
    input.rowType = c.rowType;
    input.contact = c.contact;
    input.parts = c.parts;
    input.reachSummary = c.reach;
    input.priceText = c.price;
    // Knows a single country, 578. Any other number, such as the 0 of a contact without a country,
    // gives an empty name.
    input.countryName = [](int32_t country) { return country == 578 ? std::string("Norway") : std::string(); };
    EXPECT_EQ(ContactTooltipText(input), c.expected) << c.name;
  }
  // This row type takes its text from entryText and needs no contact. The price follows on a line
  // of its own, as it does for a number in a contact's row.
  STooltipInput group;
  group.rowType = kItemMostUsedGroup;
  group.entryText = "+4712345";
  group.priceText = "E2c / Minute";
  EXPECT_EQ(ContactTooltipText(group), "Number: +4712345\nE2c / Minute");
}

// The steps run on one hover object and each is judged against the position left by the step
// before, so their order is part of the test.
TEST(ContactTooltips, APriceIsAskedOncePerNumberAndMode) {
  TItem rowA, rowB;
  SHoverParts name, number, call, other;
  number.numberText = true;
  number.number = "+4711111";
  call.callIcon = true;
  // The same number as the number text, so moving from one to the other changes nothing but the
  // part. That alone must ask for a new price, with the mode going from 1 to 4.
  call.number = "+4711111";
  other = number;
  other.number = "+4722222";
  struct Step {
    const char* name;
    const TItem* row;
    SHoverParts parts;
    bool pricesOn;
    bool tooltipChanged, requestPrice;
    uint32_t mode;
  };
  const Step steps[] = {
      {"onto a row", &rowA, name, true, true, false, 0},
      {"within the same part: nothing", &rowA, name, true, false, false, 0},
      {"onto a number: its price", &rowA, number, true, true, true, 1},
      {"still on it: asked once", &rowA, number, true, false, false, 1},
      {"onto its call icon: asked again in mode 4", &rowA, call, true, true, true, 4},
      {"another number's text", &rowA, other, true, true, true, 1},
      {"off the numbers: no price", &rowA, name, true, true, false, 1},
      {"another row's number", &rowB, number, true, true, true, 1},
      {"prices off: nothing asked", &rowB, other, false, false, false, 1},
  };
  CContactHover hover;
  for (const Step& s : steps) {
    // Puts a price in place before every move, so the check at the end of the step can tell
    // whether the move kept it or cleared it.
    hover.SetPriceText("old price");
    const SHoverChange change = hover.Move(s.row, s.parts, s.pricesOn);
    EXPECT_EQ(change.tooltipChanged, s.tooltipChanged) << s.name;
    EXPECT_EQ(change.requestPrice, s.requestPrice) << s.name;
    // A 0 in the table means the mode is not checked, as in the steps before a number has been
    // reached.
    if (s.mode != 0) {
      EXPECT_EQ(hover.Mode(), s.mode) << s.name;
    }
    if (change.requestPrice) {
      EXPECT_EQ(hover.Number(), s.parts.number) << s.name;
    }
    // A new number, another part or prices off forget the old price.
    const bool keeps = !change.requestPrice && (s.parts.numberText || s.parts.callIcon) && s.pricesOn;
    // On "still on it" no price is asked, the number text is under the mouse and prices are on, so
    // "old price" stays. On "off the numbers" neither part is set and the text must be empty.
    EXPECT_EQ(hover.PriceText(), keeps ? "old price" : "") << s.name;
  }
}

}  // namespace
}  // namespace Zorv::Contacts
