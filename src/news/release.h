#pragma once
// One release of the release-notes feed, flattened for display. Plain data,
// no Windows API.

#include <cstdint>
#include <string>
#include <vector>

namespace varnholt {

enum class NewsBlockKind : std::int32_t { Heading = 0, BulletItem = 1, Paragraph = 2 };

struct NewsBlock {
    NewsBlockKind kind = NewsBlockKind::Paragraph;
    std::wstring text;  // never empty

    friend bool operator==(const NewsBlock&, const NewsBlock&) = default;
};

struct NewsRelease {
    std::wstring version;
    std::wstring date;
    std::wstring title;
    std::vector<NewsBlock> blocks;

    friend bool operator==(const NewsRelease&, const NewsRelease&) = default;
};

}  // namespace varnholt
