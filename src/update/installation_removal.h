#pragma once
// Taking an installation off the computer, file by file: only what the
// launcher put there goes. That is every file of the installed release (the
// state file lists them) and of an update still under way (the apply record
// names them), each with its unfinished ".part", the launcher's
// executable and its own bookkeeping (the launcher's part of the protected
// list). The player's protected files and folders go only when the player
// asked for it, and a file that the launcher never installed always stays.
// Folders left empty go, the installation folder last. When a file of the
// launcher's cannot go (a program holds it open), the launcher, its state
// file and its bookkeeping stay, so that the uninstall can run again.
// Nothing outside the folder is ever deleted (util/removal.h): a link goes as
// a link, and what a link leads elsewhere (a data folder on another drive)
// stays with the link and is reported.

#include <string>
#include <vector>

namespace varnholt {

struct RemovalResult {
    // The launcher's files that are still there (a program holds them open,
    // no access), relative to the folder with "\" separators.
    std::vector<std::wstring> notRemoved;
    bool playerFilesKept = false;  // some of the player's protected files or folders are there
    bool otherFilesKept = false;   // files that the launcher never installed are there
    bool folderRemoved = false;
    // Links that lead out of the folder, and what lies under them: kept as
    // they are, each named once (ConfinedRemoval::KeptAs).
    std::vector<std::wstring> keptLinks;
};

// `folder` is the installation's absolute path. The state file goes last, so
// that an interrupted removal can be finished by running it again.
RemovalResult RemoveInstallation(const std::wstring& folder, bool withPlayerFiles);

}  // namespace varnholt
