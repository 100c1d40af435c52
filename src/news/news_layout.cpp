#include "news/news_layout.h"

#include <algorithm>

namespace varnholt {
namespace {

constexpr std::int32_t kReleaseGap = 20;
constexpr std::int32_t kMetaGap = 8;
constexpr std::int32_t kHeadingGapBefore = 8;
constexpr std::int32_t kLineGap = 3;
constexpr std::int32_t kBlockGap = 8;
constexpr wchar_t kMetaSeparator[] = L"  \u00B7  ";

// The words of a text from a line's start: word k (from 1) ends at End(k),
// found as they are asked for.
class LineWords {
public:
    LineWords(std::wstring_view text, std::size_t start) : text_(text), start_(start) {}

    std::size_t End(std::size_t k) {
        while (ends_.size() < k) {
            const std::size_t from = ends_.empty() ? start_ : ends_.back() + 1;
            const std::size_t space = text_.find(L' ', from);
            ends_.push_back(space == std::wstring_view::npos ? text_.size() : space);
        }
        return ends_[k - 1];
    }
    // Words that may share a line: every one up to the text's end or the
    // line-length cap; at least one.
    std::size_t Candidates() {
        std::size_t k = 1;
        while (End(k) < text_.size() && End(k + 1) - start_ <= kMaxNewsLineChars) ++k;
        return k;
    }
    std::wstring_view Line(std::size_t k) { return text_.substr(start_, End(k) - start_); }

private:
    std::wstring_view text_;
    std::size_t start_;
    std::vector<std::size_t> ends_;
};

// The most words from a line's start (between 1 and `most`) whose text fits,
// widths growing with the words: gallop from `guess`, then bisect.
std::size_t WordsThatFit(LineWords& words, std::size_t most, std::size_t guess, std::int32_t maxWidth,
                         const MeasureWidth& measure) {
    const auto fits = [&](std::size_t k) {
        return k == 1 || measure(words.Line(k)) <= static_cast<float>(maxWidth);
    };
    guess = std::clamp<std::size_t>(guess, 1, most);
    std::size_t fit = 1, tooMany = most + 1;
    if (fits(guess)) {
        fit = guess;
        for (std::size_t step = 1; fit + step <= most; step *= 2) {
            if (!fits(fit + step)) {
                tooMany = fit + step;
                break;
            }
            fit += step;
        }
    } else {
        tooMany = guess;
        for (std::size_t step = 1; tooMany - fit > step; step *= 2) {
            if (fits(tooMany - step)) {
                fit = tooMany - step;
                break;
            }
            tooMany -= step;
        }
    }
    while (tooMany - fit > 1) {
        const std::size_t middle = fit + (tooMany - fit) / 2;
        (fits(middle) ? fit : tooMany) = middle;
    }
    return fit;
}

std::wstring MetaText(const NewsRelease& release) {
    if (release.version.empty()) return release.date;
    std::wstring text = L"Version " + release.version;
    if (!release.date.empty()) text += kMetaSeparator + release.date;
    return text;
}

}  // namespace

std::vector<std::wstring> WrapWords(std::wstring_view text, std::int32_t maxWidth, const MeasureWidth& measure,
                                    std::size_t maxLines) {
    std::vector<std::wstring> lines;
    if (maxLines == 0) return lines;
    if (text.empty()) {
        lines.emplace_back();
        return lines;
    }
    std::size_t start = 0;
    std::size_t previousWords = 1;
    while (lines.size() < maxLines) {
        // Empty words (runs of spaces) at the start of a line vanish; a text
        // that ends in them after a break ends in an empty line.
        while (start < text.size() && text[start] == L' ') ++start;
        if (start == text.size()) {
            if (lines.empty() || text.back() == L' ') lines.emplace_back();
            break;
        }
        LineWords words(text, start);
        const std::size_t count = WordsThatFit(words, words.Candidates(), previousWords, maxWidth, measure);
        lines.emplace_back(words.Line(count).substr(0, kMaxNewsLineChars));
        previousWords = count;
        const std::size_t end = words.End(count);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

namespace {

// Adds lines from the top down and keeps to the line budget, saving the last
// line for the pointer to the website.
struct LineBuilder {
    NewsView& view;
    const WrapInFont& wrap;
    std::int32_t y = 0;
    bool cut = false;

    static constexpr std::size_t kContentLines = kMaxNewsLines - 1;

    // Asked before more content is added: true (and the notes cut) once the
    // budget is spent.
    bool Full() {
        if (view.lines.size() >= kContentLines) cut = true;
        return cut;
    }
    void Add(NewsLineStyle style, std::wstring text, std::int32_t height) {
        view.lines.push_back(NewsLine{style, std::move(text), y, height});
    }
    // The wrapped lines of `text`, each `indent` in from the panel's edge;
    // after each line y moves by its height and `gap`. A bullet item's first
    // line carries the bullet, in the indent: its later lines hang under its text.
    void AddWrapped(NewsFont font, NewsLineStyle style, std::wstring_view text, std::int32_t wrapWidth,
                    std::int32_t height, std::int32_t gap, std::int32_t indent = 0) {
        const std::size_t room = kContentLines - view.lines.size();
        auto wrapped = wrap(font, text, wrapWidth - indent, room + 1);
        if (wrapped.size() > room) {
            wrapped.resize(room);
            cut = true;
        }
        for (std::size_t i = 0; i < wrapped.size(); ++i) {
            Add(style, std::move(wrapped[i]), height);
            view.lines.back().indent = indent;
            view.lines.back().bullet = style == NewsLineStyle::Bullet && i == 0;
            y += height + gap;
        }
    }
};

}  // namespace

void LayoutNewsLines(NewsView& view, std::int32_t width, const NewsLineHeights& heights, const WrapInFont& wrap) {
    view.lines.clear();
    LineBuilder out{view, wrap};

    if (view.releases.empty()) {
        const std::wstring_view text = view.statusText.empty() ? std::wstring_view(kNoNewsText) : view.statusText;
        out.AddWrapped(NewsFont::Body, NewsLineStyle::Body, text, width, heights.body, kLineGap);
    }

    for (std::size_t r = 0; r < view.releases.size() && !out.Full(); ++r) {
        const NewsRelease& release = view.releases[r];
        if (r != 0) out.y += kReleaseGap;
        if (!release.title.empty())
            out.AddWrapped(NewsFont::Heading, NewsLineStyle::Heading, release.title, width, heights.heading, 0);
        if ((!release.version.empty() || !release.date.empty()) && !out.Full()) {
            out.Add(NewsLineStyle::Meta, MetaText(release), heights.small);
            out.y += heights.small + kMetaGap;
        }
        for (std::size_t j = 0; j < release.blocks.size() && !out.Full(); ++j) {
            const NewsBlock& block = release.blocks[j];
            switch (block.kind) {
            case NewsBlockKind::Heading:
                if (j != 0) out.y += kHeadingGapBefore;
                out.AddWrapped(NewsFont::Heading, NewsLineStyle::Heading, block.text, width, heights.heading,
                               kLineGap);
                out.y += kBlockGap;
                break;
            case NewsBlockKind::BulletItem:
                out.AddWrapped(NewsFont::Body, NewsLineStyle::Bullet, block.text, width, heights.body, kLineGap,
                               kNewsBulletIndent);
                break;
            case NewsBlockKind::Paragraph:
                out.AddWrapped(NewsFont::Body, NewsLineStyle::Body, block.text, width, heights.body, kLineGap);
                out.y += kBlockGap;
                break;
            }
        }
    }
    if (out.cut) {
        out.Add(NewsLineStyle::Body, kMoreOnTheWebsiteText, heights.body);
        out.y += heights.body + kLineGap;
    }

    view.contentHeight = out.y;
    view.layoutWidth = width;
    view.needsLayout = false;
}

std::wstring NewsPlainText(const NewsView& view) {
    if (view.releases.empty()) return view.statusText.empty() ? std::wstring(kNoNewsText) : view.statusText;
    std::wstring text;
    bool cut = false;
    const auto line = [&](std::wstring_view prefix, std::wstring_view words) {
        if (!text.empty()) text += L'\n';
        text.append(prefix).append(words);
        if (text.size() <= kMaxNewsPlainChars) return;
        text.resize(kMaxNewsPlainChars);
        cut = true;
    };
    for (std::size_t r = 0; r < view.releases.size() && !cut; ++r) {
        const NewsRelease& release = view.releases[r];
        if (!release.title.empty()) line(L"", release.title);
        if (!release.version.empty() || !release.date.empty()) line(L"", MetaText(release));
        for (std::size_t b = 0; b < release.blocks.size() && !cut; ++b) {
            const NewsBlock& block = release.blocks[b];
            const bool bullet = block.kind == NewsBlockKind::BulletItem;
            line(bullet ? std::wstring(kNewsBullet) + L" " : std::wstring(), block.text);
        }
    }
    if (cut) text.append(L"\n").append(kMoreOnTheWebsiteText);
    return text;
}

}  // namespace varnholt
