/*
 * Tests manifest parsing, the rules for safe and protected paths, delta lookup and the building of
 * download URLs. Many cases come from tab-separated tables under tests/data: ReadTable reads them
 * and DecodeCasePath turns their brace notation into wide paths. JsonString, Entry, Document and
 * FileList then build manifest JSON text for ParseManifest. Each ParseManifest test checks one of
 * two things: which entries survive, kept in the order listed, or that a rejected document leaves
 * the output Manifest exactly as it was before the call.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "release/manifest.h"
#include "release/protected_paths.h"
#include "support/test_endpoints.h"
#include "support/test_paths.h"
#include "util/paths.h"
#include "util/text.h"

using namespace varnholt;

namespace {

// A 64-character lower-case hex digest used wherever an entry needs a valid sha256. The
// MakeFileUrl test expects its first 16 characters after ?v= in the URL.
constexpr char kDigestA[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The table's notation: {sp} {bs} {nul} {tab} {u+XXXX} {c*N} {empty}.
std::wstring DecodeCasePath(const std::string& text) {
    std::wstring out;
    std::size_t i = 0;
    // Literal runs are copied through UTF-8 to UTF-16 conversion, and each braced token is
    // replaced. For example "a{sp}b{u+00e9}{x*3}" becomes L"a bé" followed by three x characters.
    while (i < text.size()) {
        if (text[i] != '{') {
            const std::size_t next = text.find('{', i);
            out += Utf8ToUtf16(text.substr(i, next - i));
            // When no brace follows, next is npos, so substr takes the rest of the text and i
            // jumps to the end, which stops the loop.
            i = next == std::string::npos ? text.size() : next;
            continue;
        }
        const std::size_t close = text.find('}', i);
        const std::string body = text.substr(i + 1, close - i - 1);
        i = close + 1;
        // {empty} appends nothing. Any token that matches neither a name nor the u+ form is the
        // repeat form: its first character is repeated by the decimal count after its second
        // character, so {x*3} gives xxx.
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

// The rows of a shared table under tests/data, each split at tabs.
std::vector<std::vector<std::string>> ReadTable(const std::string& name, std::size_t columnCount) {
    std::string table;
    // EXPECT is used instead of ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value. A failed read leaves table empty, so the callers' ASSERT_GT on the row
    // count stops the test.
    EXPECT_TRUE(ReadWholeFile(varnholt::testing::WineLinuxPath(VARNHOLT_SOURCE_DIR "/tests/data/" + name), table, 1 << 20));
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // Blank lines and lines starting with # are table comments and produce no row.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        // A row with the wrong column count is reported and skipped, so callers can index its
        // columns without a range check.
        if (columns.size() != columnCount) {
            ADD_FAILURE() << name << ": bad table line: " << line;
            continue;
        }
        rows.push_back(std::move(columns));
    }
    return rows;
}

// A JSON string holding `path`; the tables' paths need no escape beyond these.
std::string JsonString(const std::wstring& path) {
    std::string text = "\"";
    // Escaping works on the UTF-8 bytes, so non-ASCII characters pass through unchanged; only
    // quote and backslash get a backslash, so a path a\b becomes the JSON text "a\\b".
    for (const char c : Utf16ToUtf8(path)) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

// The version is inserted as raw JSON, so callers pass "\"1\"" for a string and "1" to test a
// numeric version.
std::string Document(const std::string& version, const std::string& files) {
    return "{\"version\": " + version + ", \"files\": " + files + "}";
}

// Path and size are also raw JSON, which lets tests pass a number as the path or sizes such as
// 12.9 or "\"5\""; only the digest is quoted here.
std::string Entry(const std::string& path, const std::string& size, const std::string& sha = kDigestA) {
    return "{\"path\": " + path + ", \"size\": " + size + ", \"sha256\": \"" + sha + "\"}";
}

// A JSON array of one entry of size 1 per path, in order.
std::string FileList(const std::vector<std::wstring>& paths) {
    std::string list = "[";
    for (const std::wstring& path : paths) {
        // "[" is one character, so a longer list already holds an entry and needs a comma before
        // the next.
        if (list.size() > 1) list += ',';
        list += Entry(JsonString(path), "1");
    }
    return list + "]";
}

}  // namespace

TEST(ManifestPath, SharedTableOfCases) {
    // The columns are: the encoded path, whether IsSafeManifestPath accepts it, whether
    // IsProtectedPath matches it, and a note shown in the failure trace.
    const auto rows = ReadTable("path_cases.tsv", 4);
    // Guards against a missing or truncated table passing with almost no checks.
    ASSERT_GT(rows.size(), 20u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0] + ": " + row[3]);
        const std::wstring path = DecodeCasePath(row[0]);
        EXPECT_EQ(IsSafeManifestPath(path), row[1] == "yes");
        EXPECT_EQ(IsProtectedPath(path), row[2] == "yes");
    }
}

// Whose each protected name is: the launcher's own files are its bookkeeping,
// which the uninstaller takes along; everything else stays the player's.
TEST(ProtectedPaths, EachNameHasItsOwner) {
    // The cases show that lookup ignores case (entries are stored lower-case) and that an entry
    // ending in / covers everything under that folder. They also show that names match only at the
    // top level, as data/talvor.cfg is not protected. owner is only checked when entry is
    // non-null.
    const struct {
        const wchar_t* path;
        const wchar_t* entry;  // null: not protected
        ProtectedOwner owner;
    } cases[] = {
        {L"launcher.state.json", L"launcher.state.json", ProtectedOwner::kLauncher},
        {L"Launcher.Notes.JSON", L"launcher.notes.json", ProtectedOwner::kLauncher},
        {L"VarnholtLauncher.exe.old", L"varnholtlauncher.exe.old", ProtectedOwner::kLauncher},
        {L"talvor.cfg", L"talvor.cfg", ProtectedOwner::kPlayer},
        {L"syslog.txt", L"syslog.txt", ProtectedOwner::kPlayer},
        {L"SCREENSHOT/shot 1.jpg", L"screenshot/", ProtectedOwner::kPlayer},
        {L"upload/", L"upload/", ProtectedOwner::kPlayer},
        {L"data/talvor.cfg", nullptr, ProtectedOwner::kPlayer},
        {L"VarnholtLauncher.exe", nullptr, ProtectedOwner::kPlayer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        const ProtectedEntry* entry = FindProtectedEntry(c.path);
        // IsProtectedPath must agree with FindProtectedEntry for every path.
        EXPECT_EQ(IsProtectedPath(c.path), entry != nullptr);
        if (!c.entry) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, c.entry);
        EXPECT_EQ(entry->owner, c.owner);
    }
    std::size_t launchers = 0;
    for (const ProtectedEntry& entry : ProtectedEntries()) launchers += entry.owner == ProtectedOwner::kLauncher;
    // The table must hold at least three launcher-owned entries, and fewer than all of them, so at
    // least one belongs to the player.
    EXPECT_GE(launchers, 3u);
    EXPECT_LT(launchers, ProtectedEntries().size());
}

// Each case of the shared table becomes one manifest listing its paths in
// order; the entries kept must be exactly the rows marked so.
TEST(ParseManifest, SharedTableOfPathLists) {
    // Column 0 names the case, column 1 holds a path and column 2 says whether that path survives;
    // column 3 is not read here.
    const auto rows = ReadTable("path_set_cases.tsv", 4);
    ASSERT_GT(rows.size(), 20u);
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first;
        std::vector<std::wstring> paths;
        std::vector<std::wstring> expected;
        // A case is a run of adjacent rows with the same name; the same name appearing again
        // further down starts a separate manifest.
        for (; end < rows.size() && rows[end][0] == rows[first][0]; ++end) {
            paths.push_back(DecodeCasePath(rows[end][1]));
            if (rows[end][2] == "yes") expected.push_back(paths.back());
        }
        SCOPED_TRACE(rows[first][0]);
        Manifest manifest;
        ASSERT_TRUE(ParseManifest(Document("\"1\"", FileList(paths)), manifest));
        std::vector<std::wstring> kept;
        for (const ManifestEntry& entry : manifest.files) kept.push_back(entry.path);
        // Comparing whole vectors checks both which paths survive and that ParseManifest keeps
        // them in input order.
        EXPECT_EQ(kept, expected);
        first = end;
    }
}

// Many thousand entries with every kind of clash, so that a rule that looks
// at neighbours only, or misses one in a large sorted run, shows.
TEST(ParseManifest, DropsClashesAmongManyEntries) {
    // 400 folders × 50 files make 20 000 base entries. Four more per folder and one at the end
    // bring the total to 21 601 paths.
    constexpr int kFolders = 400;
    constexpr int kFilesPerFolder = 50;
    std::vector<std::wstring> paths;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file)
            paths.push_back(L"d" + std::to_wstring(folder) + L"/f" + std::to_wstring(file) + L".dat");
    }
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::wstring number = std::to_wstring(folder);
        // The first spelling wins: D<n>/F7.DAT is dropped while d<n>/f7.dat stays.
        paths.push_back(L"D" + number + L"/F7.DAT");       // a later spelling
        paths.push_back(L"d" + number + L"/f7.dat.part");  // a download name
        // Although f8.dat comes earlier, it is the file that gets dropped, not f8.dat/inner.
        paths.push_back(L"d" + number + L"/f8.dat/inner"); // makes f8.dat a folder
        paths.push_back(L"d" + number + L".dat");          // unrelated, kept
    }
    paths.push_back(L"d0");  // a file where 50 entries need a folder
    Manifest manifest;
    ASSERT_TRUE(ParseManifest(Document("\"1\"", FileList(paths)), manifest));
    // In each folder, 49 of the 50 base files survive (f8.dat is lost), plus f8.dat/inner and
    // d<n>.dat. That gives 51 × 400 = 20 400.
    ASSERT_EQ(manifest.files.size(), static_cast<std::size_t>(kFolders * (kFilesPerFolder - 1 + 2)));
    for (const ManifestEntry& entry : manifest.files) {
        EXPECT_FALSE(entry.path.ends_with(L"/f8.dat") || entry.path.ends_with(L".part") ||
                     entry.path.ends_with(L"/F7.DAT") || entry.path == L"d0")
            << Utf16ToUtf8(entry.path);
    }
    // The d0 folder's entries survive and the trailing file d0 does not, so the back is d399.dat,
    // the last entry pushed before it.
    EXPECT_EQ(manifest.files.front().path, L"d0/f0.dat");
    EXPECT_EQ(manifest.files.back().path, L"d399.dat");
}

TEST(ParseManifest, ReadsOptionalSequence) {
    const std::string files = FileList({L"a"});
    // The largest accepted sequence, 9007199254740991, is 2^53 − 1, and one more is rejected. 1e3
    // passes because its value is a whole number, while 1.5, negatives and non-numbers fail the
    // whole document.
    const struct {
        const char* member;
        bool accepted;
        std::int64_t sequence;
    } cases[] = {
        {"", true, 0},
        {"\"sequence\": 0,", true, 0},
        {"\"sequence\": 42,", true, 42},
        {"\"sequence\": 1e3,", true, 1000},
        {"\"sequence\": 9007199254740991,", true, 9007199254740991},
        {"\"sequence\": 9007199254740992,", false, 0},
        {"\"sequence\": 1e400,", false, 0},
        {"\"sequence\": -1,", false, 0},
        {"\"sequence\": 1.5,", false, 0},
        {"\"sequence\": \"5\",", false, 0},
        {"\"sequence\": null,", false, 0},
        {"\"sequence\": true,", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Manifest manifest{L"old", {}, 7};
        std::string document = "{";
        // The member text comes first with its own trailing comma, so the empty case yields a
        // document with no sequence at all.
        document.append(c.member).append("\"version\": \"2\", \"files\": ").append(files).append("}");
        EXPECT_EQ(ParseManifest(document, manifest), c.accepted);
        EXPECT_EQ(manifest.sequence, c.accepted ? c.sequence : 7);
        EXPECT_EQ(manifest.version, c.accepted ? L"2" : L"old");
    }
}

TEST(ParseManifest, AcceptsEntriesAndDropsInvalidOnes) {
    // Of twelve array elements only three survive. They are a.txt with size 12.9 kept as 12,
    // Sub/UPPER with size 0 and an upper-case digest, and the escaped café entry whose unknown
    // member is ignored. Digests of 63 or 65 characters are dropped.
    const std::string files = std::string("[") + Entry("\"a.txt\"", "12.9") + "," +   // truncated to 12
                              Entry("\"neg\"", "-1") + "," +               // negative size
                              Entry("\"str\"", "\"5\"") + "," +            // size as text
                              Entry("\"short\"", "1", std::string(63, 'a')) + "," +
                              Entry("\"long\"", "1", std::string(65, 'a')) + "," +
                              Entry("\"../up\"", "1") + "," +              // unsafe path
                              Entry("5", "1") + "," +                      // path not a string
                              "7," +                                       // not an object
                              Entry("\"huge\"", "1e300") + "," +           // no 64-bit size
                              Entry("\"Sub/UPPER\"", "0", std::string(64, 'A')) + "," +
                              Entry("\"a.txt\"", "3") + "," +              // a duplicate
                              "{\"path\": \"caf\\u00e9\", \"size\": 1, \"sha256\": \"" + kDigestA +
                              "\", \"extra\": true}]";
    Manifest manifest;
    ASSERT_TRUE(ParseManifest(Document("\"2.1\"", files) , manifest));
    EXPECT_EQ(manifest.version, L"2.1");
    // The second a.txt (size 3) is dropped; files[0].size of 12 shows that the first occurrence
    // wins.
    ASSERT_EQ(manifest.files.size(), 3u);
    EXPECT_EQ(manifest.files[0].path, L"a.txt");
    EXPECT_EQ(manifest.files[0].size, 12);
    EXPECT_EQ(manifest.files[0].sha256, kDigestA);
    EXPECT_EQ(manifest.files[1].path, L"Sub/UPPER");
    EXPECT_EQ(manifest.files[1].sha256, std::string(64, 'A'));
    EXPECT_EQ(manifest.files[2].path, L"caf\u00e9");
}

TEST(ParseManifest, RejectsWholeDocumentsAndKeepsOutput) {
    const std::string good = std::string("[") + Entry("\"a\"", "1") + "]";
    // Each case makes ParseManifest return false for the whole document. "empty files" and "every
    // entry invalid" show that a document with no surviving entry fails just like malformed JSON.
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
        {"every entry invalid", Document("\"1\"", std::string("[") + Entry("\"a\"", "-1") + "," + Entry("\"b\"", "-5") + "]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is prefilled so that each failure can be seen to leave version and files
        // untouched.
        Manifest manifest{L"old", {{L"kept.txt", 4, kDigestA}}};
        EXPECT_FALSE(ParseManifest(c.document, manifest));
        EXPECT_EQ(manifest.version, L"old");
        ASSERT_EQ(manifest.files.size(), 1u);
        EXPECT_EQ(manifest.files[0].path, L"kept.txt");
    }
    Manifest manifest{L"old", {}};
    // An empty version string is accepted; only a missing or non-string version fails.
    EXPECT_TRUE(ParseManifest(Document("\"\"", good), manifest));
    EXPECT_EQ(manifest.version, L"");
}

// The chunk members are optional: whatever is wrong with them, the entry
// stays and is downloaded whole.
TEST(ParseManifest, ReadsChunkMembersAndDropsMalformedOnes) {
    const std::string pack(64, 'a');
    const std::string listSha(64, 'b');
    // Two pack names, so pack indices 0 and 1 are valid and 2 is beyond the table.
    const std::string packs = "\"packs\": [\"" + pack + "\", \"" + std::string(64, 'c') + "\"], ";
    struct Case {
        const char* name;
        std::string table;
        std::string member;
        ChunkKind kind;
    };
    // chunk is [pack, offset, stored], with stored between 1 and the file size of 100, so 100
    // passes while 101 and 0 fail. list is [pack, offset, stored, size, digest] with stored ≤
    // size; size 200 passes and 50 is too small.
    const Case cases[] = {
        {"one chunk", packs, "\"chunk\": [1, 8, 90]", ChunkKind::Single},
        {"one chunk stored as it is", packs, "\"chunk\": [0, 8, 100]", ChunkKind::Single},
        {"a chunk list", packs, "\"list\": [0, 4096, 70, 200, \"" + listSha + "\"]", ChunkKind::List},
        {"none", packs, "\"other\": 1", ChunkKind::None},
        {"no pack table", "", "\"chunk\": [0, 8, 90]", ChunkKind::None},
        {"a pack name that is not lower-case hex", "\"packs\": [\"" + std::string(64, 'A') + "\"], ",
         "\"chunk\": [0, 8, 90]", ChunkKind::None},
        {"a pack table that is no array", "\"packs\": \"" + pack + "\", ", "\"chunk\": [0, 8, 90]", ChunkKind::None},
        {"a pack beyond the table", packs, "\"chunk\": [2, 8, 90]", ChunkKind::None},
        {"stored larger than the file", packs, "\"chunk\": [0, 8, 101]", ChunkKind::None},
        {"stored as nothing", packs, "\"chunk\": [0, 8, 0]", ChunkKind::None},
        {"a negative offset", packs, "\"chunk\": [0, -8, 90]", ChunkKind::None},
        {"a fractional offset", packs, "\"chunk\": [0, 8.5, 90]", ChunkKind::None},
        {"too few numbers", packs, "\"chunk\": [0, 8]", ChunkKind::None},
        {"both members", packs, "\"chunk\": [0, 8, 90], \"list\": [0, 4096, 70, 200, \"" + listSha + "\"]",
         ChunkKind::None},
        {"a list digest of 63 characters", packs, "\"list\": [0, 4096, 70, 200, \"" + listSha.substr(1) + "\"]",
         ChunkKind::None},
        {"a list stored larger than itself", packs, "\"list\": [0, 4096, 201, 200, \"" + listSha + "\"]",
         ChunkKind::None},
        {"a list too small to be one", packs, "\"list\": [0, 4096, 50, 50, \"" + listSha + "\"]", ChunkKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = "{\"version\": \"1\", " + c.table +
                                     "\"files\": [{\"path\": \"a.pak\", \"size\": 100, \"sha256\": \"" + kDigestA +
                                     "\", " + c.member + "}]}";
        Manifest manifest;
        // No malformed chunk member or pack table fails the document or drops the entry; the entry
        // just falls back to ChunkKind::None.
        ASSERT_TRUE(ParseManifest(document, manifest));
        ASSERT_EQ(manifest.files.size(), 1u);
        const EntryChunks& chunks = manifest.files[0].chunks;
        EXPECT_EQ(chunks.kind, c.kind);
        if (c.kind == ChunkKind::Single) {
            EXPECT_EQ(chunks.where.offset, 8u);
            // Packs are kept as their 64-character hex names, indexed by where.pack.
            EXPECT_EQ(manifest.packs[chunks.where.pack].size(), 64u);
        }
        if (c.kind == ChunkKind::List) {
            EXPECT_EQ(chunks.where.pack, 0u);
            EXPECT_EQ(chunks.where.offset, 4096u);
            EXPECT_EQ(chunks.where.stored, 70u);
            ASSERT_LT(chunks.list, manifest.lists.size());
            EXPECT_EQ(manifest.lists[chunks.list].size, 200u);
            Digest expected;
            // The text of 64 b's decodes to 32 bytes of 0xBB, so the list digest is stored as raw
            // bytes, not as text.
            expected.fill(0xBB);
            EXPECT_EQ(manifest.lists[chunks.list].sha256, expected);
        }
    }
}

// A delta names its object, its size and digest, and the base it applies
// to. Each element stands alone: a malformed one drops itself, and the entry
// keeps the others and its chunk member.
TEST(ParseManifest, ReadsDeltaMembersAndDropsMalformedOnes) {
    const std::string sha(64, 'd');
    const std::string baseSha(64, 'e');
    const std::string packs = "\"packs\": [\"" + std::string(64, 'a') + "\", \"" + std::string(64, 'c') + "\"], ";
    // A delta element is [pack, offset, stored, size, digest, baseSize, baseDigest]; ref supplies
    // the first three numbers as one string.
    const auto delta = [&](const std::string& ref, const std::string& size, const std::string& digest,
                           const std::string& baseSize, const std::string& base) {
        return "[" + ref + ", " + size + ", \"" + digest + "\", " + baseSize + ", \"" + base + "\"]";
    };
    const std::string good = delta("1, 4096, 300", "900", sha, "5000", baseSha);
    const std::string stored = delta("0, 8, 900", "900", sha, "0", baseSha);
    struct Case {
        const char* name;
        std::string table;
        std::string member;
        std::size_t kept;
    };
    // stored must not exceed size (900 passes, 901 fails), and size must fit in 32 bits, so
    // 4294967296 = 2^32 fails. The base size may be 0 but not negative, and both digests must be
    // 64 lower-case hex characters.
    const Case cases[] = {
        {"one", packs, "[" + good + "]", 1},
        {"stored as it is, from an empty base", packs, "[" + stored + "]", 1},
        {"two bases", packs, "[" + good + ", " + stored + "]", 2},
        {"a delta larger than a chunk may be", packs, "[" + delta("0, 8, 40000000", "50000000", sha, "5", baseSha) + "]", 1},
        {"no member", packs, "[]", 0},
        {"not an array of arrays", packs, good, 0},
        {"no pack table", "", "[" + good + "]", 0},
        {"a pack beyond the table", packs, "[" + delta("2, 8, 300", "900", sha, "5000", baseSha) + "]", 0},
        {"stored larger than its size", packs, "[" + delta("0, 8, 901", "900", sha, "5000", baseSha) + "]", 0},
        {"smaller than a delta's header", packs, "[" + delta("0, 8, 20", "23", sha, "5000", baseSha) + "]", 0},
        {"a size beyond 32 bits", packs, "[" + delta("0, 8, 300", "4294967296", sha, "5000", baseSha) + "]", 0},
        {"a negative base size", packs, "[" + delta("0, 8, 300", "900", sha, "-1", baseSha) + "]", 0},
        {"a base digest in upper case", packs,
         "[" + delta("0, 8, 300", "900", sha, "5000", std::string(64, 'E')) + "]", 0},
        {"a digest of 63 characters", packs, "[" + delta("0, 8, 300", "900", sha.substr(1), "5000", baseSha) + "]", 0},
        {"one element short", packs, "[[0, 8, 300, 900, \"" + sha + "\", 5000]]", 0},
        {"a malformed one beside a good one", packs, "[[1], " + good + ", 7]", 1},
        {"more than an entry keeps", packs, "[" + [&] {
             std::string many = good;
             // The initial copy plus kMaxEntryDeltas + 2 iterations gives kMaxEntryDeltas + 3
             // elements, of which only kMaxEntryDeltas are kept.
             for (std::uint32_t i = 1; i < kMaxEntryDeltas + 3; ++i) many += ", " + good;
             return many;
         }() + "]",
         kMaxEntryDeltas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second entry, b.pak, follows a.pak to check that a's deltas do not spill into b's
        // count.
        const std::string document = "{\"version\": \"1\", " + c.table +
                                     "\"files\": [{\"path\": \"a.pak\", \"size\": 100, \"sha256\": \"" + kDigestA +
                                     "\", \"chunk\": [0, 8, 90], \"delta\": " + c.member +
                                     "}, {\"path\": \"b.pak\", \"size\": 1, \"sha256\": \"" + kDigestA + "\"}]}";
        Manifest manifest;
        ASSERT_TRUE(ParseManifest(document, manifest));
        ASSERT_EQ(manifest.files.size(), 2u);
        const ManifestEntry& entry = manifest.files[0];
        EXPECT_EQ(entry.deltaCount, c.kept);
        EXPECT_EQ(manifest.files[1].deltaCount, 0u);
        // The chunk member [0, 8, 90] stays Single whatever happens to the deltas; without a pack
        // table, chunk and deltas both fail.
        EXPECT_EQ(entry.chunks.kind, c.table.empty() ? ChunkKind::None : ChunkKind::Single);
        // An entry's deltas are the slice firstDelta to firstDelta + deltaCount of
        // manifest.deltas, which must lie in range even when it is empty.
        ASSERT_LE(entry.firstDelta + entry.deltaCount, manifest.deltas.size());
        if (c.kept == 0) continue;
        // In every case with a kept delta, the first one is a good element, including where a
        // malformed [1] comes before it.
        const DeltaRef& first = manifest.deltas[entry.firstDelta];
        Digest expected;
        expected.fill(0xDD);
        EXPECT_EQ(first.sha256, expected);
        expected.fill(0xEE);
        EXPECT_EQ(first.baseSha256, expected);
        EXPECT_LE(first.where.stored, first.size);
    }
}

TEST(FindDelta, PicksTheDeltaForTheInstalledFile) {
    const std::string packs = "\"packs\": [\"" + std::string(64, 'a') + "\"], ";
    // The two deltas have the same target and differ only in base size and base digest. The second
    // sits at offset 308 = 8 + 300, right after the first's stored bytes.
    const std::string document = "{\"version\": \"2\", " + packs +
                                 "\"files\": [{\"path\": \"a.pak\", \"size\": 100, \"sha256\": \"" + kDigestA +
                                 "\", \"delta\": [[0, 8, 300, 900, \"" + std::string(64, 'd') + "\", 5000, \"" +
                                 std::string(64, '1') + "\"], [0, 308, 200, 900, \"" + std::string(64, 'd') +
                                 "\", 6000, \"" + std::string(64, '2') + "\"]]}]}";
    Manifest manifest;
    ASSERT_TRUE(ParseManifest(document, manifest));
    const ManifestEntry& entry = manifest.files[0];
    // FindDelta matches base size and base digest text together; changing either, or giving 63
    // characters, yields null.
    const DeltaRef* second = FindDelta(manifest, entry, 6000, std::string(64, '2'));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->where.offset, 308u);
    EXPECT_NE(FindDelta(manifest, entry, 5000, std::string(64, '1')), nullptr);
    EXPECT_EQ(FindDelta(manifest, entry, 5000, std::string(64, '2')), nullptr);
    EXPECT_EQ(FindDelta(manifest, entry, 6001, std::string(64, '2')), nullptr);
    EXPECT_EQ(FindDelta(manifest, entry, 5000, std::string(63, '1')), nullptr);
}

TEST(MakeFileUrl, EncodesPathBytesAndAppendsDigestPrefix) {
    OverrideEndpointsForTesting({L"https://localhost/client", L"", L""});
    // The URL is base + "/files/" + the path's UTF-8 bytes percent-encoded + "?v=" + the first 16
    // digest characters. Letters, digits, / . _ - ~ stay as they are; space becomes %20, + %2B, é
    // %C3%A9, % %25, ? %3F and # %23. A digest shorter than 16 characters, like abc, is appended
    // whole.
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
    // The manifest and pack URLs hang off the same base: /manifest.json and /packs/<name>.pack.
    EXPECT_EQ(MakePackUrl(std::string(64, 'a')), L"https://localhost/client/packs/" + std::wstring(64, L'a') + L".pack");
}
