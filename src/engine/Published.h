#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

// A value that one thread writes and any thread reads whole, without a lock: never
// half of one value and half of the next. The value is kept as atomic words under a
// sequence number that is odd while the writer changes them; a reader that saw it
// change reads again.
template <class T> class Published {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr size_t Words = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    // The writer's thread only.
    void Store(const T& value)
    {
        std::array<uint64_t, Words> words{};
        std::memcpy(words.data(), &value, sizeof(T));
        const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        // Release: a reader that sees any new word also sees the odd sequence.
        for (size_t i = 0; i < Words; ++i)
            words_[i].store(words[i], std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // Any thread.
    T Load() const
    {
        std::array<uint64_t, Words> words{};
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            for (size_t i = 0; i < Words; ++i)
                words[i] = words_[i].load(std::memory_order_acquire);
            if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before)
                break;
            // The writer is between its stores: let it finish them.
            std::this_thread::yield();
        }
        T value;
        // T is trivially copyable; it only has default member values.
        std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
        return value;
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::array<std::atomic<uint64_t>, Words> words_{};
};
