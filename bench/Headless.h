#pragma once

// The headless program as a contestant: run as a process of its own, one channel
// per joiner, so the window's figures (drain) can be taken of it too; and its
// whole-process idle cost.

#include "Joiner.h"

#include <string>

// Each joiner runs "velmira --headless --json" with its channel and stops it with
// SIGTERM. ThreadId gives the process's id.
MakeJoiner HeadlessProgram(const std::string& program);

// Channels joined on loopback with no traffic by one headless process: its
// whole-process CPU, all threads, per channel and second over the span.
double HeadlessIdleCpu(const std::string& program, int channels, Clock::duration span);
