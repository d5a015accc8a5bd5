#pragma once

#include "engine/ChannelRequest.h"

#include <vector>

class TMainForm;

// The channels given on the command line typed into CH1 to CH3 as a user would
// type them (the interface as its index); Join is left to the user. The form has
// room for three: the command line refuses more.
void TypeIntoRows(TMainForm& form, const std::vector<ChannelRequest>& channels);
