/*
 * Turns the launcher's command line into UninstallSwitches. A substring search for
 * kUninstallSwitch decides whether this start is an uninstall at all; only then is the whole line
 * split into words with strict quoting and matched against the two accepted forms.
 * UninstallArguments builds the copy's form, which ReadCopyForm reads back as four words. Any line
 * that cannot be read keeps only the uninstall flag, so the caller has no folder to remove.
 */
#include "app/uninstall_switches.h"

#include <optional>
#include <vector>

#include "install/switches.h"

namespace varnholt {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The words, split at blanks; a word in double quotes runs to the next quote
// and may hold blanks. Nothing when a quote is left open or stands inside a
// word: the text cannot be read one way only.
std::optional<std::vector<std::wstring>> Words(std::wstring_view text) {
    std::vector<std::wstring> words;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        // Trailing blanks end the loop here, and a blank or empty line gives an empty list, not a
        // failure.
        if (at == text.size()) return words;
        std::size_t end = at;
        // A quoted word runs to the next quote: `"C:\Games\V" x` gives C:\Games\V and x, but
        // `"a"b` fails because b touches the closing quote.
        if (text[at] == L'"') {
            end = text.find(L'"', at + 1);
            if (end == std::wstring_view::npos) return std::nullopt;
            words.emplace_back(text.substr(at + 1, end - at - 1));
            ++end;
            if (end < text.size() && !IsBlank(text[end])) return std::nullopt;
        } else {
            while (end < text.size() && !IsBlank(text[end])) {
                // A quote inside an unquoted word, as in a"b, makes the whole line unreadable
                // rather than guessed at.
                if (text[end] == L'"') return std::nullopt;
                ++end;
            }
            words.emplace_back(text.substr(at, end - at));
        }
        at = end;
    }
}

// Decimal digits only, at most 32 bits.
std::optional<std::uint32_t> ProcessId(const std::wstring& word) {
    // Ten digits cover every 32-bit value, and at most ten digits cannot overflow the 64-bit sum;
    // 4294967296 is caught below.
    if (word.empty() || word.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : word) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// "--uninstall-from FOLDER [--previous-pid N]".
bool ReadCopyForm(const std::vector<std::wstring>& words, UninstallSwitches& switches) {
    // Two words (no process id) or four; three, or five and more, never match.
    if (words.size() != 2 && words.size() != 4) return false;
    if (words[0] != kUninstallFromSwitch || words[1].empty()) return false;
    if (words.size() == 4) {
        // The id stays empty when the third word is not kPreviousProcessSwitch, so any other
        // switch fails the form.
        const std::optional<std::uint32_t> id = words[2] == kPreviousProcessSwitch ? ProcessId(words[3]) : std::nullopt;
        if (!id) return false;
        switches.previousProcessId = *id;
    }
    // The folder is stored only once every word has matched.
    switches.folder = words[1];
    return true;
}

}  // namespace

UninstallSwitches ReadUninstallSwitches(std::wstring_view arguments) {
    UninstallSwitches switches;
    // The search also matches inside other words, so it only decides that this start removes;
    // whether the words are usable is decided below.
    switches.uninstall = arguments.find(kUninstallSwitch) != std::wstring_view::npos;
    if (!switches.uninstall) return switches;
    const std::optional<std::vector<std::wstring>> words = Words(arguments);
    if (!words) return switches;
    if (words->size() == 1 && (*words)[0] == kUninstallSwitch) {
        switches.readable = true;
        return switches;
    }
    switches.readable = ReadCopyForm(*words, switches);
    // Back to the uninstall flag alone, with readable false, no folder and no process id.
    if (!switches.readable) switches = UninstallSwitches{true, false, {}, 0};
    return switches;
}

// The folder is quoted so that blanks in it survive Words: "C:\Program Files\V" with id 1234 reads
// back as four words.
std::wstring UninstallArguments(const std::wstring& folder, std::uint32_t previousProcessId) {
    return std::wstring(kUninstallFromSwitch) + L" \"" + folder + L"\" " + kPreviousProcessSwitch + L" " +
           std::to_wstring(previousProcessId);
}

}  // namespace varnholt
