#pragma once
// The support log: plain UTF-8 text lines in %LOCALAPPDATA%\Varnholt\launcher.log,
// outside the game folder, for a player to send when "it says update failed".
// The file is kept under 1 MiB; when it would grow past that, it becomes
// launcher.old.log (replacing the one before) and a new file starts; when it
// cannot be moved aside, the log itself starts over. Writing
// never fails loudly: a log that cannot be written is simply not written.
// Never log the launch token.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnholt {

constexpr std::uint64_t kLogFileCap = 1048576;

// Appends "YYYY-MM-DD hh:mm:ss.mmm [process id] text" and a line end. Any
// thread; lines of one call are never interleaved with another's.
void LogLine(std::wstring_view text);

// LogLine of printf-style text (at most 1023 units; longer text is cut).
void LogFormat(const wchar_t* format, ...);

// The log file in use; empty when there is no folder for it.
std::wstring LogFilePath();

// Tests: write to `path` instead, with its own cap, for the rest of the process.
void RedirectLogForTesting(const std::wstring& path, std::uint64_t cap);

}  // namespace varnholt
