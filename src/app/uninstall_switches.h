#pragma once
// The uninstaller's command line, read strictly: a start that asks to remove
// the game names its folder in exactly one readable way, or removes nothing.
// Nothing is ever put in place of words that cannot be read (a folder with
// blanks and no quotes, a word too many). Pure code: tested natively too.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnholt {

struct UninstallSwitches {
    bool uninstall = false;  // "--uninstall" (or "--uninstall-from") appears: this start only removes
    bool readable = false;   // the words are one of the forms ReadUninstallSwitches accepts
    std::wstring folder;     // after "--uninstall-from"; empty with "--uninstall" alone (the own folder)
    std::uint32_t previousProcessId = 0;  // the installed launcher that started the copy
};

// `arguments`: the command line after the program's name, as WinMain gets it.
// Two forms are readable: "--uninstall" alone (Installed apps starting the
// installed launcher), and "--uninstall-from" with one folder, quoted or a
// single word, optionally followed by "--previous-pid" and a decimal number
// that fits 32 bits (the uninstaller's copy).
UninstallSwitches ReadUninstallSwitches(std::wstring_view arguments);

// The copy's arguments: "--uninstall-from" with the quoted folder, and the process to wait for.
std::wstring UninstallArguments(const std::wstring& folder, std::uint32_t previousProcessId);

}  // namespace varnholt
