// The part writer on its own: bodies of every size written whole and in
// order, a kept beginning, and a write that fails part-way.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/part_writer.h"
#include "net/recording_observer.h"
#include "support/temp_folder.h"
#include "util/handles.h"

using namespace varnholt;
using varnholt::testing::ReadBytes;
using varnholt::testing::RecordingObserver;
using varnholt::testing::TempFolder;
using varnholt::testing::WriteBytes;

namespace {

// Bytes that differ from buffer to buffer, so a lost or repeated one shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) % 251);
    return bytes;
}

// Hands `body` over in full buffers, as the session does, the last one marked.
void Feed(PartWriter& writer, const std::string& body) {
    std::size_t at = 0;
    do {
        PartWriter::Buffer buffer = writer.TakeBuffer();
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(kWriterBufferSize, body.size() - at));
        std::memcpy(buffer.get(), body.data() + at, size);
        at += size;
        writer.Write(std::move(buffer), size, at == body.size());
    } while (at < body.size());
}

}  // namespace

// One buffer is written on the caller's thread, more on the writer's; either
// way the file and the observer get every byte once, in order.
TEST(PartWriter, WritesEveryByteInOrderWhateverTheSize) {
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one full buffer", kWriterBufferSize},
        {"one byte more", kWriterBufferSize + 1},
        {"three times as many buffers as exist", std::size_t{kWriterBufferSize} * kWriterBuffers * 3 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const std::wstring path = folder / L"new folder\\file.part";  // the folder is made
        const std::string body = Pattern(c.size);
        RecordingObserver observer;
        PartWriter writer(&observer);
        ASSERT_TRUE(writer.Open(path, 0));
        Feed(writer, body);
        EXPECT_TRUE(writer.Finish(true));
        EXPECT_FALSE(writer.failed());
        EXPECT_EQ(observer.starts, std::vector<std::uint64_t>{0});
        EXPECT_TRUE(observer.bytes == body);
        EXPECT_TRUE(ReadBytes(path) == body);
    }
}

// A resumed download keeps the file's first bytes and writes after them; a
// file to resume that is not there is a failure with the system's code.
TEST(PartWriter, ContinuesAfterTheKeptBeginning) {
    const TempFolder folder;
    const std::wstring path = folder / L"file.part";
    ASSERT_TRUE(WriteBytes(path, "0123456789"));
    RecordingObserver observer;
    {
        PartWriter writer(&observer);
        ASSERT_TRUE(writer.Open(path, 4));
        Feed(writer, "abc");
        EXPECT_TRUE(writer.Finish(false));
    }
    EXPECT_EQ(ReadBytes(path), "0123abc");
    EXPECT_EQ(observer.starts, std::vector<std::uint64_t>{4});
    EXPECT_EQ(observer.bytes, "abc");

    PartWriter missing(&observer);
    EXPECT_FALSE(missing.Open(folder / L"missing.part", 4));
    EXPECT_TRUE(missing.failed());
    EXPECT_EQ(missing.code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(missing.Finish(false));
}

// The writer's target goes away after the first buffers (a pipe whose reader
// closes stands in for a disk that fails): every later buffer still comes
// back, so handing over the rest of a long body never waits for one that
// will not return, and the failure and its code are reported at the end.
// Were a buffer lost, Feed would wait for ever: ctest's time limit ends it.
TEST(PartWriter, AFailedWriteGivesEveryBufferBack) {
    const std::wstring name = L"\\\\.\\pipe\\varnholt-part-writer-" + std::to_wstring(::GetCurrentProcessId());
    unique_handle reader(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                            4096, 0, nullptr));
    ASSERT_TRUE(reader) << ::GetLastError();
    RecordingObserver observer;
    PartWriter writer(&observer);
    ASSERT_TRUE(writer.Open(name, 0)) << writer.code();
    reader.reset();

    const std::string body = Pattern(std::size_t{kWriterBufferSize} * kWriterBuffers * 3);
    Feed(writer, body);
    EXPECT_FALSE(writer.Finish(true));
    EXPECT_TRUE(writer.failed());
    EXPECT_NE(writer.code(), 0u);
    EXPECT_LT(observer.bytes.size(), body.size());
}
