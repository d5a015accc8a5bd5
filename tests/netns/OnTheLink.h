#pragma once

// A test on a real link: this thread in the host's namespace, and a capture of
// every frame on the peer's end. Needs root.

#include "platform/Thread.h"
#include "support/Kernel.h"
#include "support/Namespaces.h"
#include "support/Require.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

class OnTheLink : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_IF(NamespacePair::Unavailable());
        link = std::make_unique<NamespacePair>();
        capture = link->OpenPeerCapture();
    }

    void TearDown() override
    {
        // A test that ended early leaves no worker on the link it removes.
        TThread::TerminateAllAndWait(std::chrono::seconds(10));
        if (capture >= 0)
            close(capture);
        link.reset();
    }

    // Whether a record of one of the types names the group with exactly the peer's
    // address as its source.
    static bool Seen(const std::vector<MldRecord>& records, const std::string& group, std::initializer_list<int> types)
    {
        const in6_addr groupAddress = ParseAddress(group);
        const in6_addr source = ParseAddress(NamespacePair::PeerSource);
        for (const MldRecord& record : records)
            for (int type : types)
                if (record.Type == type && IN6_ARE_ADDR_EQUAL(&record.Group, &groupAddress)
                    && record.Sources.size() == 1 && IN6_ARE_ADDR_EQUAL(&record.Sources[0], &source))
                    return true;
        return false;
    }

    std::unique_ptr<NamespacePair> link;
    int capture = -1;
};
