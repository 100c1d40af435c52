#pragma once
// The test inputs that tests/data/chunk_cuts.tsv names, made the same way by
// the publisher's tests (tools/publish/test_publish.py):
//   random:SEED:LENGTH  splitmix64 from SEED, each word's 8 bytes little-endian
//   text:SEED:LENGTH    those bytes mapped onto a 32-character alphabet
//   zeros:LENGTH        zero bytes

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace varnholt::testing {

inline std::vector<std::uint8_t> RandomBytes(std::uint64_t seed, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length + 8);
    std::uint64_t state = seed;
    while (bytes.size() < length) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(z >> (8 * i)));
    }
    bytes.resize(length);
    return bytes;
}

// "random:7:1000", "text:3:500" or "zeros:64"; empty for anything else.
inline std::vector<std::uint8_t> MakeTestBytes(const std::string& recipe) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz .,;'\n";
    const std::size_t colon = recipe.find(':');
    const std::string kind = recipe.substr(0, colon);
    if (kind == "zeros") return std::vector<std::uint8_t>(std::strtoull(recipe.c_str() + colon + 1, nullptr, 10), 0);
    const std::size_t second = recipe.find(':', colon + 1);
    const std::uint64_t seed = std::strtoull(recipe.c_str() + colon + 1, nullptr, 10);
    const std::size_t length = std::strtoull(recipe.c_str() + second + 1, nullptr, 10);
    std::vector<std::uint8_t> bytes = RandomBytes(seed, length);
    if (kind == "text") {
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(kAlphabet[byte % 32]);
    } else if (kind != "random") {
        bytes.clear();
    }
    return bytes;
}

}  // namespace varnholt::testing
