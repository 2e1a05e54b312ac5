/*
 * Turns a codec number into its display name through a table indexed by the number itself. The
 * lookup checks the range first, so a number past the end of the table gets the name of the
 * unknown codec.
 */
#include "messaging/CodecNames.h"

#include <iterator>

namespace Zorv::Codecs {
namespace {

// Index = codec value.
constexpr const char* kCodecNames[] = {
    "Unknown",
    "G711A",
    "G711U",
    "G723",
    "G726",
    "G729a",
    "GsmFr",
    "iLBC",
    "G722",
    "Silk_8khz",
    "Silk_12khz",
    "Silk_16khz",
    "AMR Octet Aligned 12.2",
    "AMR Octet Aligned 10.2",
    "AMR Octet Aligned 7.95",
    "AMR Octet Aligned 7.4",
    "AMR Octet Aligned 6.7",
    "AMR Octet Aligned 5.9",
    "AMR Octet Aligned 5.15",
    "AMR Octet Aligned 4.75",
    "GSM EFR",
    "AMR Bandwidth Efficient 12.2",
    "AMR Bandwidth Efficient 10.2",
    "AMR Bandwidth Efficient 7.95",
    "AMR Bandwidth Efficient 7.4",
    "AMR Bandwidth Efficient 6.7",
    "AMR Bandwidth Efficient 5.9",
    "AMR Bandwidth Efficient 5.15",
    "AMR Bandwidth Efficient 4.75",
    "T38",
    "OPUS",
    "AMB-NB (OA)",
    "AMB-NB (BE)",
    "AMR-WB (OA)",
    "AMR-WB (BE)",
    "SILK",
    "G722.1",
};
// Stops the build when names and enumeration differ in count: the last value is 36, so 37 names
// are needed. Two swapped names would still compile.
static_assert(std::size(kCodecNames) == kG722_1 + 1);

}  // namespace

const char* GetCodecName(uint32_t codec) {
  return codec < std::size(kCodecNames) ? kCodecNames[codec] : kCodecNames[kUnknownCodec];
}

}  // namespace Zorv::Codecs
