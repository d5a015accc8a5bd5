#pragma once

// A test on a host with two real links to one source (see TwoLinks): this thread
// in the host's namespace. Needs root.

#include "platform/Thread.h"
#include "support/Require.h"
#include "support/TwoLinks.h"

#include <gtest/gtest.h>

#include <memory>

class OnTwoLinks : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_IF(TwoLinks::Unavailable());
        links = std::make_unique<TwoLinks>();
    }

    void TearDown() override
    {
        // No worker stays on the links about to go.
        TThread::TerminateAllAndWait(std::chrono::seconds(10));
        links.reset();
    }

    std::unique_ptr<TwoLinks> links;
};
