#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// An immutable byte buffer. Copies share the bytes, so passing Data around is cheap.
// Safe to share between threads.
class Data {
public:
    Data() = default;
    Data(const void* bytes, std::size_t size);
    explicit Data(std::vector<std::uint8_t> bytes);
    static Data fromString(std::string_view text) { return Data(text.data(), text.size()); }

    const std::uint8_t* bytes() const { return bytes_ ? bytes_->data() : nullptr; }
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
    bool empty() const { return size() == 0; }
    std::span<const std::uint8_t> span() const { return {bytes(), size()}; }
    std::string_view stringView() const {
        return {reinterpret_cast<const char*>(bytes()), size()};
    }

    bool operator==(const Data& other) const;
    std::size_t hash() const;
    // Lower-case hexadecimal of every byte.
    std::string hexString() const;
    // "{length = 3, bytes = 0x0a0b0c}"; long buffers show their first and last 16 bytes.
    std::string description() const;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace pf
