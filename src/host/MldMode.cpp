/*
 * Maps each MLD mode to a string literal, which callers must not free.
 */
#include "MldMode.h"

const char* MldModeText(MldMode mode)
{
    switch (mode) {
    case MldMode::Auto:
        return "MLD auto";
    case MldMode::Mldv2Forced:
        return "MLDv2 forced";
    case MldMode::Mldv1Forced:
        return "MLDv1 forced";
    case MldMode::Mldv1Querier:
        return "MLDv1 (querier)";
    }
    // Reached only by a value that is none of the enumerators.
    return "MLD auto";
}
