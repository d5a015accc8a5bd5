#pragma once

#include "stream/TsFigures.h"

#include <algorithm>
#include <cstddef>
#include <span>

// The programs of a stream's services, and the streams of one program, as every
// face lists them: never past what was written nor past the arrays.
inline std::span<const TsServices::Program> ProgramsOf(const TsServices& services)
{
    return std::span(services.Programs).first(std::min<size_t>(services.ProgramCount, TsServices::MostPrograms));
}

inline std::span<const TsServices::Stream> StreamsOf(const TsServices& services, const TsServices::Program& program)
{
    const size_t written = std::min<size_t>(services.StreamCount, TsServices::MostStreams);
    const size_t first = std::min<size_t>(program.FirstStream, written);
    return std::span(services.Streams).subspan(first, std::min<size_t>(program.StreamCount, written - first));
}
