// A bounded text buffer for one log record: appends never write past the
// capacity, they cut, exactly as bounded printf-style formatting would.
#ifndef QX_AVATAR_RC_RECORD_BUFFER_H
#define QX_AVATAR_RC_RECORD_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QX_AVATAR_RC {

template <std::size_t Capacity>
class RecordBuffer {
public:
    static_assert(Capacity > 1, "a record needs room for a character and its NUL");
    static constexpr std::size_t kLimit = Capacity - 1;  // characters, without the NUL

    void Append(const char* text, std::size_t length) {
        const std::size_t room = kLimit - length_;
        if (length > room) length = room;
        std::memcpy(data_ + length_, text, length);
        length_ += length;
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void Append(char c) {
        if (length_ < kLimit) data_[length_++] = c;
    }
    void AppendUnsigned(uint64_t value) {
        char digits[20];
        std::size_t count = 0;
        do {
            digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Append(digits + sizeof(digits) - count, count);
    }
    void AppendSigned(int32_t value) {
        if (value < 0) {
            Append('-');
            AppendUnsigned(0u - static_cast<uint32_t>(value));
        } else {
            AppendUnsigned(static_cast<uint32_t>(value));
        }
    }

    // Where printf-style formatting may continue, and how much it may write
    // (its NUL included).
    char* end() { return data_ + length_; }
    std::size_t room_with_nul() const { return Capacity - length_; }
    // Takes note of what the formatting wrote (its result, which may exceed
    // the room when it was cut).
    void Advanced(std::size_t written) {
        const std::size_t room = kLimit - length_;
        length_ += written > room ? room : written;
    }

    bool full() const { return length_ == kLimit; }
    std::size_t size() const { return length_; }
    // Drops what was appended after the first length characters.
    void Truncate(std::size_t length) {
        if (length < length_) length_ = length;
    }
    const char* Terminated() {
        data_[length_] = '\0';
        return data_;
    }

private:
    char data_[Capacity];
    std::size_t length_ = 0;
};

}  // namespace QX_AVATAR_RC

#endif
