#include "news/news_layout.h"

namespace varnholt {
namespace {

constexpr std::int32_t kReleaseGap = 20;
constexpr std::int32_t kMetaGap = 8;
constexpr std::int32_t kHeadingGapBefore = 8;
constexpr std::int32_t kLineGap = 3;
constexpr std::int32_t kBlockGap = 8;
constexpr std::int32_t kBulletIndent = 14;
constexpr wchar_t kBulletPrefix[] = L"\u2022  ";
constexpr wchar_t kMetaSeparator[] = L"  \u00B7  ";

std::wstring MetaText(const NewsRelease& release) {
    if (release.version.empty()) return release.date;
    std::wstring text = L"Version " + release.version;
    if (!release.date.empty()) text += kMetaSeparator + release.date;
    return text;
}

}  // namespace

std::vector<std::wstring> WrapWords(std::wstring_view text, std::int32_t maxWidth, const MeasureWidth& measure) {
    std::vector<std::wstring> lines;
    if (text.empty()) {
        lines.emplace_back();
        return lines;
    }
    std::wstring current;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring_view::npos) end = text.size();
        const std::wstring_view word = text.substr(start, end - start);
        std::wstring candidate = current.empty() ? std::wstring(word) : current + L' ' + std::wstring(word);
        if (measure(candidate) > static_cast<float>(maxWidth) && !current.empty()) {
            lines.push_back(std::move(current));
            current.assign(word);
        } else {
            current = std::move(candidate);
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    lines.push_back(std::move(current));
    return lines;
}

void LayoutNewsLines(NewsView& view, std::int32_t width, const NewsLineHeights& heights, const WrapInFont& wrap) {
    view.lines.clear();
    std::int32_t y = 0;
    const auto add = [&](NewsLineStyle style, std::wstring text, std::int32_t height) {
        view.lines.push_back(NewsLine{style, std::move(text), y, height});
    };

    if (view.releases.empty()) {
        const std::wstring_view text = view.statusText.empty() ? std::wstring_view(kNoNewsText) : view.statusText;
        for (auto& line : wrap(NewsFont::Body, text, width)) {
            add(NewsLineStyle::Body, std::move(line), heights.body);
            y += heights.body + kLineGap;
        }
    }

    for (std::size_t r = 0; r < view.releases.size(); ++r) {
        const NewsRelease& release = view.releases[r];
        if (r != 0) y += kReleaseGap;
        if (!release.title.empty()) {
            for (auto& line : wrap(NewsFont::Heading, release.title, width)) {
                add(NewsLineStyle::Heading, std::move(line), heights.heading);
                y += heights.heading;
            }
        }
        if (!release.version.empty() || !release.date.empty()) {
            add(NewsLineStyle::Meta, MetaText(release), heights.small);
            y += heights.small + kMetaGap;
        }
        for (std::size_t j = 0; j < release.blocks.size(); ++j) {
            const NewsBlock& block = release.blocks[j];
            NewsFont font = NewsFont::Body;
            NewsLineStyle style = NewsLineStyle::Body;
            std::int32_t height = heights.body;
            std::int32_t wrapWidth = width;
            if (block.kind == NewsBlockKind::Heading) {
                font = NewsFont::Heading;
                style = NewsLineStyle::Heading;
                height = heights.heading;
                if (j != 0) y += kHeadingGapBefore;
            } else if (block.kind == NewsBlockKind::BulletItem) {
                style = NewsLineStyle::Bullet;
                wrapWidth = width - kBulletIndent;
            }
            auto wrapped = wrap(font, block.text, wrapWidth);
            for (std::size_t i = 0; i < wrapped.size(); ++i) {
                std::wstring text = std::move(wrapped[i]);
                if (block.kind == NewsBlockKind::BulletItem && i == 0) text.insert(0, kBulletPrefix);
                add(style, std::move(text), height);
                y += height + kLineGap;
            }
            if (block.kind != NewsBlockKind::BulletItem) y += kBlockGap;
        }
    }

    view.contentHeight = y;
    view.layoutWidth = width;
    view.needsLayout = false;
}

}  // namespace varnholt
