#pragma once

#include <unistd.h>

#include <utility>

// Owns a descriptor (a socket or a file) and closes it when it goes, however the
// scope is left. A negative descriptor is none.
class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int descriptor)
        : descriptor_(descriptor)
    {
    }
    ~UniqueDescriptor()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    UniqueDescriptor(UniqueDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1))
    {
    }
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept
    {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

    int Get() const { return descriptor_; }

private:
    int descriptor_ = -1;
};
