/*
 * Adds up two spans' samples and sums, and keeps the largest skew by magnitude with its sign.
 */
#include "PairFigures.h"

#include <cstdlib>

PairSkew CombinedSkew(const PairSkew& earlier, const PairSkew& later)
{
    PairSkew both = earlier;
    both.Samples += later.Samples;
    both.SumNs += later.SumNs;
    // On a tie the earlier one stays: 5 then -5 gives 5.
    if (std::llabs(later.LargestNs) > std::llabs(both.LargestNs))
        both.LargestNs = later.LargestNs;
    return both;
}
