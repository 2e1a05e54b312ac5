// The neutral media description to and from the facade's own record. Only
// files that see the facade's IEMediaInfoV2 (and not the legacy message's
// record of the same name) include this.
#pragma once

#include "p2p/P2PResult.h"
#include "p2p/session/FacadeBridge.h"

IEMediaInfoV2 ToFacadeMediaInfo(const SMediaDescription& description);
SMediaDescription FromFacadeMediaInfo(const IEMediaInfoV2& media);
