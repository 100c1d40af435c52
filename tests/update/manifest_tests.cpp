/*
 * Exercises the update manifest code. A shared table of path cases is checked against the
 * safe-path and protected-path rules, and JSON documents are built by hand to test how manifests
 * are parsed. Further tests cover how download URLs are made and how sizes are formatted. Small
 * builders join raw JSON fragments, so a test can put values of any JSON type into an entry.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_endpoints.h"
#include "update/manifest.h"
#include "update/protected_paths.h"
#include "update/update_check.h"
#include "update/update_test_paths.h"
#include "util/paths.h"
#include "util/text.h"

using namespace varnholt;

namespace {

// A well-formed 64-character lowercase hex digest used as the default entry hash; its first 16
// characters reappear as the "?v=" suffix expected by the URL cases.
constexpr char kDigestA[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The table's notation: {sp} {bs} {nul} {tab} {u+XXXX} {c*N} {empty}.
std::wstring DecodeCasePath(const std::string& text) {
    // Decodes the table's brace notation. For example, "a{sp}b" gives "a b", "{x*3}" gives "xxx",
    // and "{u+00e9}" gives the single code point é.
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '{') {
            const std::size_t next = text.find('{', i);
            // When no brace follows, next is npos and substr clamps to the end of the text, so the
            // rest of the text is converted in one piece.
            out += Utf8ToUtf16(text.substr(i, next - i));
            i = next == std::string::npos ? text.size() : next;
            continue;
        }
        const std::size_t close = text.find('}', i);
        const std::string body = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (body == "sp") out += L' ';
        else if (body == "bs") out += L'\\';
        else if (body == "nul") out += L'\0';
        else if (body == "tab") out += L'\t';
        else if (body == "empty") continue;
        else if (body.rfind("u+", 0) == 0) out += static_cast<wchar_t>(std::stoul(body.substr(2), nullptr, 16));
        else out.append(std::stoul(body.substr(2)), static_cast<wchar_t>(body[0]));
    }
    return out;
}

// One row of the table: the decoded path, the two expected verdicts, and a note printed when the
// row fails.
struct PathCase {
    std::wstring path;
    bool safe;
    bool isProtected;
    std::string note;
};

// Blank and '#' lines are skipped. A row needs exactly four tab-separated columns; a malformed row
// is reported as a non-fatal failure and dropped. Only the literal "yes" counts as true. The file
// is read with a 1 MiB (1 << 20) cap.
std::vector<PathCase> ReadPathCases() {
    std::string table;
    EXPECT_TRUE(ReadWholeFile(varnholt::testing::WineLinuxPath(VARNHOLT_SOURCE_DIR "/tests/data/path_cases.tsv"), table, 1 << 20));
    std::vector<PathCase> cases;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        if (columns.size() != 4) {
            ADD_FAILURE() << "bad table line: " << line;
            continue;
        }
        cases.push_back({DecodeCasePath(columns[0]), columns[1] == "yes", columns[2] == "yes", columns[3]});
    }
    return cases;
}

// Both arguments are spliced in as raw JSON, so callers supply their own quotes; this is how the
// tests pass numbers or objects where strings belong.
std::string Document(const std::string& version, const std::string& files) {
    return "{\"version\": " + version + ", \"files\": " + files + "}";
}

std::string Entry(const std::string& path, const std::string& size, const std::string& sha = kDigestA) {
    return "{\"path\": " + path + ", \"size\": " + size + ", \"sha256\": \"" + sha + "\"}";
}

}  // namespace

TEST(ManifestPath, SharedTableOfCases) {
    const std::vector<PathCase> cases = ReadPathCases();
    // Guards against a missing or truncated table, which would otherwise pass with no checks at
    // all.
    ASSERT_GT(cases.size(), 20u);
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(IsSafeManifestPath(c.path), c.safe);
        EXPECT_EQ(IsProtectedPath(c.path), c.isProtected);
    }
}

// Of the twelve entries, four survive, in input order. These are "a.txt" with 12.9 truncated to
// 12, "Sub/UPPER" with uppercase hex and size 0, the duplicate "a.txt" of size 3, and "café",
// whose unknown "extra" key is ignored. Every other entry is dropped without failing the parse.
TEST(ParseManifest, AcceptsEntriesAndDropsInvalidOnes) {
    const std::string files = "[" + Entry("\"a.txt\"", "12.9") + "," +   // truncated to 12
                              Entry("\"neg\"", "-1") + "," +               // negative size
                              Entry("\"str\"", "\"5\"") + "," +            // size as text
                              Entry("\"short\"", "1", std::string(63, 'a')) + "," +
                              Entry("\"long\"", "1", std::string(65, 'a')) + "," +
                              Entry("\"../up\"", "1") + "," +              // unsafe path
                              Entry("5", "1") + "," +                      // path not a string
                              "7," +                                       // not an object
                              Entry("\"huge\"", "1e300") + "," +           // no 64-bit size
                              Entry("\"Sub/UPPER\"", "0", std::string(64, 'A')) + "," +
                              Entry("\"a.txt\"", "3") + "," +              // duplicates are kept
                              "{\"path\": \"caf\\u00e9\", \"size\": 1, \"sha256\": \"" + kDigestA +
                              "\", \"extra\": true}]";
    Manifest manifest;
    ASSERT_TRUE(ParseManifest(Document("\"2.1\"", files) , manifest));
    EXPECT_EQ(manifest.version, L"2.1");
    ASSERT_EQ(manifest.files.size(), 4u);
    EXPECT_EQ(manifest.files[0].path, L"a.txt");
    EXPECT_EQ(manifest.files[0].size, 12);
    EXPECT_EQ(manifest.files[0].sha256, kDigestA);
    EXPECT_EQ(manifest.files[1].path, L"Sub/UPPER");
    EXPECT_EQ(manifest.files[1].sha256, std::string(64, 'A'));
    EXPECT_EQ(manifest.files[2].size, 3);
    EXPECT_EQ(manifest.files[3].path, L"caf\u00e9");
}

// Each of these documents must make the parse return false with the prefilled manifest left
// exactly as it was. An empty version string, by contrast, is accepted.
TEST(ParseManifest, RejectsWholeDocumentsAndKeepsOutput) {
    const std::string good = "[" + Entry("\"a\"", "1") + "]";
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"not json", "{\"version\": \"1\", "},
        {"array root", "[" + good + "]"},
        {"number version", Document("1", good)},
        {"missing version", "{\"files\": " + good + "}"},
        {"files not an array", Document("\"1\"", "{}")},
        {"empty files", Document("\"1\"", "[]")},
        {"every entry invalid", Document("\"1\"", "[" + Entry("\"a\"", "-1") + "," + Entry("\"b\"", "-5") + "]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest manifest{L"old", {{L"kept.txt", 4, kDigestA}}};
        EXPECT_FALSE(ParseManifest(c.document, manifest));
        EXPECT_EQ(manifest.version, L"old");
        ASSERT_EQ(manifest.files.size(), 1u);
        EXPECT_EQ(manifest.files[0].path, L"kept.txt");
    }
    Manifest manifest{L"old", {}};
    EXPECT_TRUE(ParseManifest(Document("\"\"", good), manifest));
    EXPECT_EQ(manifest.version, L"");
}

// Spaces, '+', '%', '?' and '#' are percent-encoded, non-ASCII is encoded as its UTF-8 bytes, and
// '~', '_', '-' and '.' pass through unchanged. The "?v=" value is the first 16 characters of the
// digest, or the whole digest when it is shorter, as with "abc".
TEST(MakeFileUrl, EncodesPathBytesAndAppendsDigestPrefix) {
    OverrideEndpointsForTesting({L"https://localhost/client", L"", L""});
    const struct {
        std::wstring path;
        std::string sha256;
        std::wstring url;
    } cases[] = {
        {L"data/my file+1.txt", kDigestA, L"https://localhost/client/files/data/my%20file%2B1.txt?v=ba7816bf8f01cfea"},
        {L"caf\u00e9/~a_b-c.d", kDigestA, L"https://localhost/client/files/caf%C3%A9/~a_b-c.d?v=ba7816bf8f01cfea"},
        {L"100%?#", "abc", L"https://localhost/client/files/100%25%3F%23?v=abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeFileUrl({c.path, 1, c.sha256}), c.url);
    }
    EXPECT_EQ(ManifestUrl(), L"https://localhost/client/manifest.json");
}

// Below 1 MiB the size is shown in whole KB and below 1 GiB in whole MB; above that it is shown in
// GB with one decimal. The unit is chosen before rounding, so 1048575 bytes (1023.999 KB) prints
// as "1024 KB". Halves round to even: 1536 bytes is 1.5 KB and becomes 2, 2560 bytes is 2.5 KB and
// also becomes 2, and 1.25 GB becomes 1.2.
TEST(FormatSize, ChoosesUnitAndRounding) {
    const struct {
        std::int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 KB"},
        {1, L"0 KB"},
        {512, L"0 KB"},
        {1536, L"2 KB"},
        {2560, L"2 KB"},  // exact halves round to even
        {1342177280, L"1.2 GB"},
        {1048575, L"1024 KB"},
        {1048576, L"1 MB"},
        {1073741823, L"1024 MB"},
        {1610612736, L"1.5 GB"},
        {-2048, L"-2 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
    }
}
