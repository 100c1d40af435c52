#pragma once
// Files of tests/data for tests that build natively and under Wine alike:
// read with the standard library, under Wine through drive Z:.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace varnholt::testing {

inline std::string TestDataPath(const std::string& name) {
    const std::string path = std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/" + name;
#ifdef _WIN32
    return "Z:" + path;
#else
    return path;
#endif
}

inline std::vector<std::uint8_t> ReadTestData(const std::string& name) {
    std::ifstream in(TestDataPath(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a tab-separated table, without comments and blank lines, split
// into their fields.
inline std::vector<std::vector<std::string>> ReadTestTable(const std::string& name) {
    std::ifstream in(TestDataPath(name));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace varnholt::testing
