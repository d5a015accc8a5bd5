#pragma once

#include "stream/PairMerge.h"

// An ST 2022-7 pair's figures after the merge, as every face shows them.
struct PairFigures {
    int First = 0; // leg 1's channel number, 1-based
    int Second = 0; // leg 2's
    PairCounts Counts;
    PairSkew Skew; // over an interval, or over the run in the final figures
};

// Both spans' skew as one.
PairSkew CombinedSkew(const PairSkew& earlier, const PairSkew& later);
