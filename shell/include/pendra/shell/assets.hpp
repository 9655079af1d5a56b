// The asset provider: how the shell reads the compiled-in front end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pendra::shell {

enum class CspHashKind { Script, Style };

struct CspHash {
    CspHashKind kind;
    std::string_view text; // "'sha256-...'"
};

class Assets {
public:
    virtual ~Assets() = default;
    // The file stored under exactly this key, decompressed into a new buffer; nothing when the
    // key is absent.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every key with its stored, still compressed bytes, in table order.
    virtual void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&
                             visit) const = 0;
    virtual std::span<const CspHash> csp_hashes() const = 0;
    virtual std::span<const CspHash> page_hashes(std::string_view page) const = 0;
    virtual void setup() {}
};

} // namespace pendra::shell
