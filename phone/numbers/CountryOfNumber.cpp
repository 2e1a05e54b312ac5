/*
 * Turns the leading digits of a number into a country key. The prefix lists are constants: during
 * compilation ForEachPrefix walks them, BuildTrie makes one digit trie for each table, and the
 * static_asserts check the result, so a malformed entry stops the build and a lookup needs no
 * set-up. Both tries take the shared calling codes first and then their table's own list. At run
 * time FindDetailed and FindCoarse follow the digits through their trie and report the last entry
 * passed, while GetPrefixEntries lists the prefixes straight from the source lists.
 */
#include "phone/numbers/CountryOfNumber.h"

#include <array>
#include <iterator>
#include <span>

namespace {

// A country and the prefixes that give it, blank-separated, each written
// after `leading`.
struct SPrefixGroup {
  // A key may head several groups: the detailed table reaches 16 through 1684 and also through
  // 684.
  int32_t country;
  const char* prefixes;
  // Put in front of each prefix of the group: "1" with "204 226" gives 1204 and 1226.
  const char* leading = "";
};

// The calling codes of the countries that have one of their own, in both
// tables.
constexpr SPrefixGroup kCallingCodes[] = {
    {818, "20"}, {504, "212"}, {12, "213"}, {788, "216"}, {434, "218"}, {270, "220"}, {686, "221"}, {478, "222"},
    {466, "223"}, {324, "224"}, {384, "225"}, {854, "226"}, {562, "227"}, {768, "228"}, {204, "229"}, {480, "230"},
    {430, "231"}, {694, "232"}, {288, "233"}, {566, "234"}, {148, "235"}, {140, "236"}, {120, "237"}, {132, "238"},
    {678, "239"}, {226, "240"}, {266, "241"}, {178, "242"}, {180, "243"}, {24, "244"}, {624, "245"}, {86, "246"},
    {690, "248"}, {646, "250"}, {231, "251"}, {706, "252"}, {262, "253"}, {404, "254"}, {834, "255"}, {800, "256"},
    {108, "257"}, {508, "258"}, {894, "260"}, {450, "261"}, {716, "263"}, {516, "264"}, {454, "265"}, {426, "266"},
    {72, "267"}, {748, "268"}, {174, "269"}, {710, "27"}, {654, "290"}, {232, "291"}, {533, "297"}, {234, "298"},
    {304, "299"}, {300, "30"}, {528, "31"}, {56, "32"}, {250, "33"}, {724, "34"}, {292, "350"}, {620, "351"},
    {442, "352"}, {372, "353"}, {352, "354"}, {8, "355"}, {470, "356"}, {196, "357"}, {246, "358"}, {100, "359"},
    {348, "36"}, {440, "370"}, {428, "371"}, {233, "372"}, {498, "373"}, {51, "374"}, {112, "375"}, {20, "376"},
    {492, "377"}, {674, "378"}, {336, "379"}, {804, "380"}, {688, "381"}, {499, "382"}, {191, "385"}, {705, "386"},
    {70, "387"}, {807, "389"}, {380, "39"}, {642, "40"}, {756, "41"}, {203, "420"}, {703, "421"}, {438, "423"},
    {40, "43"}, {826, "44"}, {208, "45"}, {752, "46"}, {578, "47"}, {616, "48"}, {276, "49"}, {238, "500"},
    {84, "501"}, {320, "502"}, {222, "503"}, {340, "504"}, {558, "505"}, {188, "506"}, {591, "507"}, {666, "508"},
    {332, "509"}, {604, "51"}, {484, "52"}, {192, "53"}, {32, "54"}, {76, "55"}, {152, "56"}, {170, "57"},
    {862, "58"}, {312, "590"}, {68, "591"}, {328, "592"}, {218, "593"}, {254, "594"}, {600, "595"}, {474, "596"},
    {740, "597"}, {858, "598"}, {530, "599"}, {458, "60"}, {36, "61"}, {360, "62"}, {608, "63"}, {554, "64"},
    {702, "65"}, {764, "66"}, {626, "670"}, {96, "673"}, {520, "674"}, {598, "675"}, {776, "676"}, {90, "677"},
    {548, "678"}, {242, "679"}, {585, "680"}, {876, "681"}, {184, "682"}, {570, "683"}, {882, "685"}, {296, "686"},
    {540, "687"}, {798, "688"}, {258, "689"}, {772, "690"}, {583, "691"}, {584, "692"}, {392, "81"}, {410, "82"},
    {704, "84"}, {408, "850"}, {344, "852"}, {446, "853"}, {116, "855"}, {418, "856"}, {156, "86"}, {50, "880"},
    {158, "886"}, {792, "90"}, {356, "91"}, {586, "92"}, {4, "93"}, {144, "94"}, {104, "95"}, {462, "960"},
    {422, "961"}, {400, "962"}, {760, "963"}, {368, "964"}, {414, "965"}, {682, "966"}, {887, "967"}, {512, "968"},
    {275, "970"}, {784, "971"}, {48, "973"}, {634, "974"}, {64, "975"}, {496, "976"}, {524, "977"}, {364, "98"},
    {762, "992"}, {795, "993"}, {31, "994"}, {268, "995"}, {417, "996"}, {860, "998"},
};

// The detailed table's own entries: the North American plan by area code,
// and the calling codes that several countries share split by the digits
// after them. A number under 1, 7, 262, 672 or 972 that no entry takes has
// no country here.
constexpr SPrefixGroup kDetailedOnly[] = {
    {840,
     "150 177 198 201 202 203 205 206 207 208 209 21 220 221 223 224 225 227 228 229 23 240 241 243 244 "
     "245 247 248 251 252 253 254 255 256 257 258 259 260 261 262 263 265 266 267 269 27 280 281 282 283 "
     "285 286 287 288 300 301 302 303 304 305 307 308 309 310 311 312 313 314 315 316 317 318 319 320 321 "
     "323 324 325 326 327 328 330 331 332 334 335 336 337 338 339 341 347 348 350 351 352 353 356 358 360 "
     "361 363 364 369 380 381 382 383 384 385 386 389 401 402 404 405 406 407 408 409 410 411 412 413 414 "
     "415 417 419 420 421 423 424 425 426 429 430 432 434 435 439 440 442 443 445 446 447 448 449 456 458 "
     "459 461 463 464 465 469 470 475 478 479 480 481 482 483 484 486 500 501 502 503 504 505 507 508 509 "
     "510 511 512 513 515 516 517 518 520 530 531 532 533 534 535 536 538 539 540 541 542 544 545 547 550 "
     "551 552 553 554 555 556 557 558 559 560 561 562 563 564 565 566 567 570 571 572 573 574 575 577 578 "
     "580 582 583 584 585 586 588 589 601 602 603 605 606 607 608 609 610 611 612 614 615 616 617 618 619 "
     "620 621 623 624 626 627 628 630 631 636 640 641 646 648 650 651 654 656 657 659 660 661 662 663 665 "
     "667 668 669 672 673 676 678 679 680 681 682 686 689 700 701 702 703 704 706 707 708 71 720 721 724 "
     "726 727 730 731 732 734 736 737 740 741 743 745 746 747 749 750 751 752 754 757 760 761 762 763 764 "
     "765 768 769 770 772 773 774 775 776 779 781 785 786 789 800 801 802 803 804 805 806 808 810 811 812 "
     "813 814 815 816 817 818 820 821 822 823 824 826 827 828 830 831 832 833 834 835 838 839 840 843 844 "
     "845 846 847 848 850 853 855 856 857 858 859 860 861 862 863 864 865 866 870 872 877 878 880 881 882 "
     "883 884 885 886 887 888 889 900 901 903 904 906 907 908 909 910 911 912 913 914 915 916 917 918 919 "
     "920 921 924 925 928 929 930 931 932 935 936 937 938 940 941 943 945 946 947 948 949 951 952 953 954 "
     "956 957 958 959 970 971 972 973 974 975 978 979 980 981 982 983 984 985 986 987 989",
     "1"},
    {124,
     "204 226 249 250 289 306 343 354 365 387 403 416 418 431 437 438 450 460 474 506 514 519 579 581 587 "
     "600 604 613 639 647 705 709 778 780 807 819 825 867 871 873 879 902 905 942",
     "1"},
    {44, "1242"},
    {52, "1246"},
    {660, "1264"},
    {28, "1268"},
    {92, "1284"},
    {850, "1340"},
    {136, "1345"},
    {60, "1441"},
    {308, "1473"},
    {796, "1649"},
    {500, "1664"},
    {580, "1670"},
    {316, "1671"},
    {16, "1684"},
    {662, "1758"},
    {212, "1767"},
    {670, "1784"},
    {630, "1787 1939"},
    {214, "1809 1829 1849"},
    {780, "1868"},
    {659, "1869"},
    {388, "1876"},
    {16, "684"},
    {729, "249"},
    {638, "262262 262692 262693"},
    {175, "262269 262639"},
    {10, "67210 67211 67212 67213"},
    {574, "6723"},
    {643, "70 71 72 73 74 75 76 7704 773 774 775 7761 778 779 78 79"},
    {398, "7700 7701 7702 7705 7707 771 772 7760 7762 7763 7764 7771 7775 7777"},
    {275, "97222 97232 97242 97256 97259 97282 97292"},
    {376,
     "97205 97206 9721 97220 97221 97223 97224 97225 97226 97227 97228 97229 97240 97246 97248 97249 97250 "
     "97251 97252 97253 97254 97255 97257 97258 9726 9727 97286 97288 97289 97291 97297 97298 97299"},
};

// The coarse table's own entries: all of 1 is the United States unless a
// longer entry takes the number, and some territories have ranges inside
// another country's calling code.
constexpr SPrefixGroup kCoarseOnly[] = {
    {840, "1"},
    {124,
     "204 226 250 289 306 403 416 418 438 450 506 514 519",
     "1"},
    {44, "1242"},
    {52, "1246"},
    {660, "1264"},
    {28, "1268"},
    {92, "1284"},
    {850, "1340"},
    {136, "1345"},
    {60, "1441"},
    {308, "1473"},
    {796, "1649"},
    {500, "1664"},
    {580, "1670"},
    {316, "1671"},
    {16, "1684"},
    {662, "1758"},
    {212, "1767"},
    {670, "1784"},
    {630, "1787 1939"},
    {214, "1809 1829"},
    {780, "1868"},
    {659, "1869"},
    {388, "1876"},
    {728, "211"},
    {736, "249"},
    {638, "262"},
    {833, "441624"},
    {162, "616724 619164"},
    {166, "6189162 619162"},
    {10, "672"},
    {612, "693"},
    {643, "7"},
    {376, "972"},
};

// Entries such as 6189162 use all seven digits. An eighth still fits the array below and is
// refused by Add; a ninth would be written past its end, which constant evaluation rejects. A
// longer prefix therefore needs this value raised first.
constexpr size_t kMaxPrefixLength = 7;

// One whole prefix, leading part included. Only the first `length` characters count; the rest of
// the array stays zero.
struct SPrefix {
  std::array<char, kMaxPrefixLength + 1> digits{};
  size_t length = 0;
  int32_t country = 0;
};

// Calls `each` with every prefix of the groups, in the order written.
template <typename Each>
constexpr void ForEachPrefix(std::span<const SPrefixGroup> groups, Each&& each) {
  for (const SPrefixGroup& group : groups) {
    const char* p = group.prefixes;
    // Long lists are adjacent literals joined into one string, so the blank that ends each piece
    // matters: without it "244 " and "245" would run together as 244245.
    while (*p) {
      while (*p == ' ') ++p;
      // Reached when a list ends in blanks; going on would hand out a prefix with no digits of its
      // own.
      if (!*p) break;
      SPrefix prefix;
      prefix.country = group.country;
      for (const char* l = group.leading; *l; ++l) prefix.digits[prefix.length++] = *l;
      for (; *p && *p != ' '; ++p) prefix.digits[prefix.length++] = *p;
      each(prefix);
    }
  }
}

// A digit trie: from each node one step per digit; a node where an entry
// ends holds that entry's key.
struct SNode {
  // Each step is an index into STrie::nodes, so int16_t has to hold the highest node number; the
  // scratch size of 2048 keeps it well in range.
  std::array<int16_t, 10> next{};  // 0: no step (the root is never stepped to)
  // The keys in the lists have at most three digits and none is 0, so they fit and leave 0 free as
  // the mark for no entry.
  int16_t country = 0;             // 0: no entry ends here
};

// Nodes is the capacity. A refused entry doesn't end the build of the trie; it clears `valid`,
// which the static_asserts read once everything has been added.
template <size_t Nodes>
struct STrie {
  std::array<SNode, Nodes> nodes{};
  // Both the number of nodes in use and the index the next new node gets.
  size_t used = 1;      // the root
  size_t entries = 0;
  bool valid = true;    // digits only, no prefix twice, no prefix too long
  // Kept apart from `valid` because the coarse table is allowed to nest: 1 and 1242 are both
  // entries there.
  bool prefixFree = true;

  // Walks the digits from the root, makes the nodes that are missing and puts the key on the last
  // one. In an empty trie 49 makes node 1 for the 4 and node 2 for the 9; a following 44 reuses
  // node 1 and adds node 3.
  constexpr void Add(const SPrefix& prefix) {
    ++entries;
    if (prefix.length == 0 || prefix.length > kMaxPrefixLength) {
      valid = false;
      return;
    }
    size_t node = 0;
    for (size_t i = 0; i < prefix.length; ++i) {
      const char c = prefix.digits[i];
      // The room check comes before each digit, even where the step exists already. In a trie of
      // exact size the entry written last therefore has to add a node of its own, as 97299 does in
      // the detailed table and 972 in the coarse one.
      if (c < '0' || c > '9' || used >= Nodes) {
        valid = false;
        return;
      }
      if (nodes[node].country != 0) prefixFree = false;  // a shorter entry ends on the way
      int16_t& step = nodes[node].next[c - '0'];
      if (step == 0) step = static_cast<int16_t>(used++);
      node = static_cast<size_t>(step);
    }
    // An entry that already ends here means the prefix was given twice. The later key still
    // replaces the earlier one below, but `valid` stays false.
    if (nodes[node].country != 0) valid = false;
    // With the test inside the loop this makes the check independent of the order written: 1
    // followed by 1242 is noticed there, 1242 followed by 1 is noticed here.
    for (const int16_t step : nodes[node].next) {
      if (step != 0) prefixFree = false;  // a longer entry goes on from here
    }
    nodes[node].country = static_cast<int16_t>(prefix.country);
  }
};

// `shared` is for codes that both tables answer alike. 249 gives 729 in the detailed table and 736
// in the coarse one, so each has it in its own list; in `shared` as well it would count as a
// duplicate.
template <size_t Nodes>
constexpr STrie<Nodes> BuildTrie(std::span<const SPrefixGroup> shared, std::span<const SPrefixGroup> own) {
  STrie<Nodes> trie;
  ForEachPrefix(shared, [&](const SPrefix& prefix) { trie.Add(prefix); });
  ForEachPrefix(own, [&](const SPrefix& prefix) { trie.Add(prefix); });
  return trie;
}

// Built once to count the nodes, then again at that size.
constexpr size_t kScratchNodes = 2048;
// This pass serves only for its node count. The second pass adds the same prefixes in the same
// order, so it needs exactly that many nodes.
constexpr size_t kDetailedNodes = BuildTrie<kScratchNodes>(kCallingCodes, kDetailedOnly).used;
constexpr size_t kCoarseNodes = BuildTrie<kScratchNodes>(kCallingCodes, kCoarseOnly).used;
constexpr STrie<kDetailedNodes> kDetailed = BuildTrie<kDetailedNodes>(kCallingCodes, kDetailedOnly);
constexpr STrie<kCoarseNodes> kCoarse = BuildTrie<kCoarseNodes>(kCallingCodes, kCoarseOnly);

// A scratch trie that runs full stops at used == kScratchNodes with entries cut short, so only a
// count strictly below that can be relied on.
static_assert(kDetailedNodes < kScratchNodes && kCoarseNodes < kScratchNodes);
static_assert(kDetailed.valid && kCoarse.valid, "digits only, at most 7, each prefix once");
// These totals change with every entry added or removed. They also catch two prefixes run
// together: 1244245 has seven digits and is unique, so it passes the checks above, but the total
// falls by one.
static_assert(kDetailed.entries == 820 && kCoarse.entries == 248);
// Typing on can therefore not move a matched number to another country: once 49 has given 276,
// further digits leave it there.
static_assert(kDetailed.prefixFree, "a number matches at most one entry of the detailed table");

// The key of the longest entry that the number begins with; 0 when none.
// (The steps were built inside the table: every one lands on a node.)
int32_t Longest(const SNode* nodes, std::string_view number) {
  // In the coarse trie 1241 sets 840 at the 1, finds no key at 12 and 124, and has no step for the
  // last digit, so 840 stands. With 1242 the last step exists and replaces it with 44.
  int32_t found = 0;
  const SNode* node = nodes;
  for (const char c : number) {
    // Unsigned arithmetic wraps for characters below '0', such as '+' or a blank, so the single
    // comparison with 9 stops at those as well as at letters.
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) break;
    const int16_t step = node->next[digit];
    if (step == 0) break;
    // Steps count from the start of the array, not from the current node.
    node = nodes + step;
    found = node->country != 0 ? node->country : found;
  }
  return found;
}

// `country` is written only on a match, so a value the caller put there beforehand survives a
// failed lookup.
bool Answer(int32_t found, int32_t& country) {
  if (found == 0) return false;
  country = found;
  return true;
}

}  // namespace

namespace PhoneNumbers::_Private {

// In the prefix-free detailed table the longest match is the only one.
bool FindDetailed(std::string_view number, int32_t& country) { return Answer(Longest(kDetailed.nodes.data(), number), country); }

// The same walk with other answers: 7701123456 gives 643 here and 398 in the detailed table.
bool FindCoarse(std::string_view number, int32_t& country) { return Answer(Longest(kCoarse.nodes.data(), number), country); }

// Reads the lists and not the tries, so a test can check one against the other. The calling codes
// come first, then the table's own entries.
std::vector<SPrefixEntry> GetPrefixEntries(EPrefixTable table) {
  std::vector<SPrefixEntry> entries;
  const auto add = [&](const SPrefix& prefix) {
    entries.push_back({std::string(prefix.digits.data(), prefix.length), prefix.country});
  };
  ForEachPrefix(kCallingCodes, add);
  // The two lists are arrays of different sizes and so of different types; the spans give both
  // branches one type.
  ForEachPrefix(table == EPrefixTable::Detailed ? std::span<const SPrefixGroup>(kDetailedOnly)
                                                : std::span<const SPrefixGroup>(kCoarseOnly),
                add);
  return entries;
}

}  // namespace PhoneNumbers::_Private

// The view passed on refers to the by-value parameter, which outlives the lookup.
bool FindCountryOfNumberDetailed(std::string number, int32_t& country) {
  return PhoneNumbers::_Private::FindDetailed(number, country);
}

bool FindCountryOfNumber(std::string number, int32_t& country) {
  return PhoneNumbers::_Private::FindCoarse(number, country);
}
