// The stamps' document: what is written reads back the same (times beyond a
// double's precision too), and anything else is refused rather than half read.
#include <gtest/gtest.h>

#include "update/file_stamps_document.h"

using namespace varnholt;

namespace {

// Each case is formatted, parsed back and compared field by field. The size 9007199254740992 is
// 2^53, and the time 133790000000000001 is odd and above 2^53, so a double cannot hold it exactly;
// a number path that went through a double would lose it.
TEST(FileStampsDocument, ReadsBackWhatWasWritten) {
    const FileStampsDocument cases[] = {
        {"ab12", {{"data/world.pak", 1073741824, 133790000000000001ull}, {"TalvorDistribute.exe", 0, 0}}},
        {"", {}},
        // The largest time and size, and names that need escaping.
        {"x", {{"caf\xc3\xa9/a\"b\\.txt", 9007199254740992, UINT64_MAX}}},
    };
    for (const FileStampsDocument& document : cases) {
        const std::string bytes = FormatFileStamps(document);
        // The trace carries the formatted text, so a failing case shows what was written.
        SCOPED_TRACE(bytes);
        FileStampsDocument read;
        // ASSERT ends the whole test on a refused parse, so the comparisons never run on a
        // half-read document.
        ASSERT_TRUE(ParseFileStamps(bytes, read));
        EXPECT_EQ(read.state, document.state);
        // The counts must match before the index loop, or it would read past the shorter list.
        ASSERT_EQ(read.files.size(), document.files.size());
        for (std::size_t i = 0; i < read.files.size(); ++i) {
            EXPECT_EQ(read.files[i].path, document.files[i].path);
            EXPECT_EQ(read.files[i].size, document.files[i].size);
            EXPECT_EQ(read.files[i].writeTime, document.files[i].writeTime);
        }
    }
}

// The time "18446744073709551616" is one past UINT64_MAX, and the size 1e300 is far above any
// 64-bit integer; both must be refused, not wrapped or rounded.
TEST(FileStampsDocument, RefusesAnythingElse) {
    const char* const documents[] = {
        "",
        "{\"state\":\"a\",\"files\":[]",  // cut short
        "{\"files\":[]}",
        "{\"state\":\"a\"}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"\",\"size\":1,\"time\":\"1\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":-1,\"time\":\"1\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1.5,\"time\":\"1\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1e300,\"time\":\"1\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1,\"time\":1}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1,\"time\":\"\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1,\"time\":\"-1\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1,\"time\":\"18446744073709551616\"}]}",
        "{\"state\":\"a\",\"files\":[{\"path\":\"a\",\"size\":1}]}",
        "{\"state\":\"a\",\"files\":[\"a\"]}",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        FileStampsDocument read{"kept", {}};
        EXPECT_FALSE(ParseFileStamps(document, read));
        EXPECT_EQ(read.state, "kept");
    }
}

}  // namespace
