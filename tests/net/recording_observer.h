#pragma once
// An observer of a download's written bytes that keeps them for the test.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http.h"

namespace varnholt::testing {

// Every byte written since the last start, and where each start put the file.
class RecordingObserver final : public WrittenBytesObserver {
public:
    void OnStart(std::uint64_t offset) override {
        starts.push_back(offset);
        bytes.clear();
    }
    void OnWritten(const char* data, std::uint32_t size) override { bytes.append(data, size); }
    std::vector<std::uint64_t> starts;
    std::string bytes;
};

}  // namespace varnholt::testing
