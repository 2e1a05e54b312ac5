// The signalling message's media information (the legacy IEMediaInfoV2 of
// signalling/SignalingElements.h) as the facade bridge's neutral record,
// and back: what a session host hands the bridge and gets from it. Only
// files that see the message's record (and not the facade's of the same
// name) include this.
#pragma once

#include "p2p/session/FacadeBridge.h"
#include "signalling/SignalingElements.h"

SMediaDescription ToNeutralMedia(const IEMediaInfoV2& media);
IEMediaInfoV2 FromNeutralMedia(const SMediaDescription& media);
