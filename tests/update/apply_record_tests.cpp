// The apply record's document: what is written reads back the same, whatever
// the names hold, and anything else is refused rather than half read.
#include <gtest/gtest.h>

#include "update/apply_record_document.h"

using namespace varnholt;

namespace {

TEST(ApplyRecordDocument, ReadsBackWhatWasWritten) {
    const ApplyRecordDocument cases[] = {
        {"2.0", {"data/world.pak", "TalvorDistribute.exe"}},
        {"", {}},
        // Quotes, backslashes, control characters and UTF-8 are escaped or kept as they are.
        {"1.0 \"beta\" \\ \t\n", {"caf\xc3\xa9/\xc3\xbc" "ber.txt", "a\"b.txt", "tab\t.txt", std::string("nul\0.txt", 8)}},
    };
    for (const ApplyRecordDocument& record : cases) {
        SCOPED_TRACE(record.version);
        ApplyRecordDocument read;
        ASSERT_TRUE(ParseApplyRecord(FormatApplyRecord(record), read)) << FormatApplyRecord(record);
        EXPECT_EQ(read.version, record.version);
        EXPECT_EQ(read.paths, record.paths);
    }
}

TEST(ApplyRecordDocument, RefusesAnythingElse) {
    const char* const documents[] = {
        "",
        "{\"applying\":\"2.0\",\"files\":[\"a\"]",   // cut short
        "[\"2.0\",[\"a\"]]",
        "{\"files\":[\"a\"]}",
        "{\"applying\":2,\"files\":[\"a\"]}",
        "{\"applying\":\"2.0\"}",
        "{\"applying\":\"2.0\",\"files\":\"a\"}",
        "{\"applying\":\"2.0\",\"files\":[\"a\",3]}",
        "{\"applying\":\"2.0\",\"files\":[\"a\",\"\"]}",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        ApplyRecordDocument read{"untouched", {"kept"}};
        EXPECT_FALSE(ParseApplyRecord(document, read));
        EXPECT_EQ(read.version, "untouched");
        EXPECT_EQ(read.paths, std::vector<std::string>{"kept"});
    }
}

}  // namespace
