#pragma once
// The bytes of launcher.apply.json, the record of an apply that began and has
// not finished: the release it installs and the paths it may have changed.
// Pure code, so that it builds natively too.

#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct ApplyRecordDocument {
    std::string version;             // UTF-8
    std::vector<std::string> paths;  // UTF-8, "/" separated, as the manifests write them
};

// {"applying":"<version>","files":["<path>",...]}, each text a JSON string.
std::string FormatApplyRecord(const ApplyRecordDocument& record);

// False (the output untouched) unless the bytes are such a document: an
// object whose "applying" is a string and whose "files" is an array of
// non-empty strings. Other members are passed over.
bool ParseApplyRecord(std::string_view bytes, ApplyRecordDocument& out);

}  // namespace varnholt
