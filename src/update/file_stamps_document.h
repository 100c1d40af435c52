#pragma once
// The bytes of launcher.files.json: the size and last-write time of each file
// of the installed release as the install left them, tied to the state file
// they were taken with. Pure code, so that it builds natively too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct FileStampLine {
    std::string path;  // UTF-8, "/" separated, as the manifests write them
    std::int64_t size = 0;
    std::uint64_t writeTime = 0;  // 100 ns units, as the file system reports them
};

struct FileStampsDocument {
    std::string state;  // the state file's SHA-256, lower-case hex
    std::vector<FileStampLine> files;
};

// {"state":"<hex>","files":[{"path":"...","size":N,"time":"<decimal>"},...]}.
// The time is a string: a JSON number would lose its low digits.
std::string FormatFileStamps(const FileStampsDocument& document);

// False (the output untouched) unless the bytes are such a document, every
// path non-empty, every size a whole number from 0 to 2^53 and every time
// decimal digits that fit 64 bits.
bool ParseFileStamps(std::string_view bytes, FileStampsDocument& out);

}  // namespace varnholt
