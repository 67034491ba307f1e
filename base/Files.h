// Files: the state folder, reading a file whole, and the two ways of writing one: replacing a state
// file without ever truncating it, and writing the user's own file in place.
//
// Paths are the file system's bytes, as open() takes them; only a message that shows a path
// converts it into the code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The folder of the running executable (from /proc/self/exe), with a trailing '/'.
std::string ProgramFolder();
// The running executable's own absolute path ("" where the system does not say).
std::string ProgramPath();
// The user's home: HOME when it is an absolute path, else the one the user database names; ""
// when neither does.
std::string HomeFolder();

// The private folder of a program installed in programFolder, where its engine helper lies:
// programFolder + "../libexec/placewatch/" (as the install rules lay it out), trailing '/'.
std::string PrivateFolderOf(const std::string& programFolder);
// A file the program brings (its engine helper, its chart library), found beside the program
// first (a portable copy, the build), else in its private folder; the path beside it when neither
// holds it, which then fails to open.
std::string ProgramFileIn(const std::string& programFolder, const std::string& name);

struct StateFolderChoice {
    std::string folder;  // with a trailing '/'; empty when no home folder is known
    bool besideProgram = false;
};

// Where a program in programFolder keeps its state. Beside itself, as a portable copy always
// has, when that folder already holds a state file or the user may write into it; but never
// when it is an installed program (its private folder exists), which does not write into its
// prefix. Otherwise the user's data folder: xdgDataHome + "/placewatch/" when that is an absolute
// path, else home + "/.local/share/placewatch/". A relative or empty value counts as unset.
StateFolderChoice ChooseStateFolder(const std::string& programFolder, const char* xdgDataHome,
                                    const char* home);

// This run's state folder, with a trailing '/': chosen once, by ChooseStateFolder, from the
// program's folder, $XDG_DATA_HOME and $HOME (else the home in the user database). Empty when
// the data folder is needed and no home is known. Every state file, the history, the lock and
// the engine's profile lie in it.
std::string StateFolder();
// StateFolder returns folder (a trailing '/' added) instead of the one it chooses for the run.
void SetStateFolderForTesting(const std::string& folder);

// Makes the state folder where it is missing, with every missing folder above it, as the user's
// own (0700). Throws EPlatformError "Cannot create folder %s: " and the reason when it cannot.
void MakeStateFolder();
// folder and every missing folder above it, each new one with mode; the same error as above.
void MakeFolderPath(std::string folder, unsigned mode);

// Anything at path, a folder or a dangling link included.
bool FileExists(const std::string& path);

// Whether writing path would write one of the program's own files in stateFolder, present or not:
// a name of statefiles::kOwnFiles (letter case ignored, for the file systems that ignore it), a
// copy of one kept aside (NAME.unread, NAME.unread.N), the new file of a save of one, or anything
// inside such a folder (the engine's profile). Links, "." and ".." are resolved, and a folder
// counts by its device and inode, so another spelling of the state folder is that folder; what
// exists also counts by its own, so a hard link to a state file is that file, and a folder of the
// program's that a link put elsewhere is that folder.
bool IsProgramFile(const std::string& path, const std::string& stateFolder);

// No state file is read beyond this size: far more than a user collects, and a bound for a file
// that grows while it is read.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// The whole file, following links. Only a regular file is read, so a pipe or a device can neither
// block the start nor be read without end. Throws EPlatformError "Cannot open file %s" when the
// path is missing, not a regular file, not readable or larger than kMaxFileBytes.
std::string ReadWholeFile(const std::string& path);
// A state file's text, read as ReadWholeFile reads it; a file that holds a NUL byte is refused
// whole with EPlatformError "Cannot read file %s: it holds a NUL byte at offset N" (N counting
// from 0). No text the program writes holds one, and reading only up to it, as the string list
// does, would lose the rest at the next save.
std::string ReadStateText(const std::string& path);
// That refusal's message for text read from path; "" when text holds no NUL byte.
std::string NulByteProblem(std::string_view text, const std::string& path);
// A state file as the program's text (StoredToAnsi in base/CodePage.h), refused as ReadStateText
// refuses it: one written before under the legacy code page reads as it did.
std::string ReadStateFile(const std::string& path);

// Replaces a state file whole: data goes to a new file beside it, is flushed and renamed over it,
// so a failure or a crash part-way leaves the old content whole. A link is followed and its target
// replaced in the target's folder; the target keeps its permission bits. Leftover new files of an
// earlier, killed save of the same file are removed first. Where the folder refuses the new file
// or the rename but the file itself may be written, the file is rewritten in place.
// Throws EPlatformError with createError (%s: the path) when the file cannot be made, something
// other than a file stands in its place or the user made it read-only, and writeError when writing
// stops; the file then keeps its old content. A write stopped by the file size limit (ulimit -f;
// the program ignores SIGXFSZ) names the file: writeError when it holds %s, else
// "Unable to write to %s".
void ReplaceFile(const std::string& path, std::string_view data,
                 const char* createError = "Cannot create file %s",
                 const char* writeError = "Stream write error");

// Creates or truncates path in place and writes data (the user's own file, such as an export).
// "Cannot create file %s" when it cannot be opened for writing (a pipe nobody reads included),
// writeError when a write or the close fails: "Stream write error" ("Unable to write to %s" when
// the file size limit stopped it), or a message that names the file (%s), followed by the
// system's reason ("Unable to write to /dev/full: No space left on device").
void WriteFileInPlace(const std::string& path, std::string_view data,
                      const char* writeError = "Stream write error");

// The same piece by piece, for an export too large to hold whole: the constructor throws the
// create error, Write and Close the write error. A file not closed is closed without a word.
class InPlaceWriter {
public:
    explicit InPlaceWriter(const std::string& path, const char* writeError = "Stream write error");
    ~InPlaceWriter();
    InPlaceWriter(const InPlaceWriter&) = delete;
    InPlaceWriter& operator=(const InPlaceWriter&) = delete;
    void Write(std::string_view data);
    void Close();

private:
    std::string path_;
    const char* writeError_;
    int fd_ = -1;
};

// Renames path to the first free name of path + ".unread", path + ".unread.1", ... and returns it;
// never replaces an existing file. Returns "" when path does not exist. Throws EPlatformError
// "Cannot create file %s" when the rename fails.
std::string MoveAside(const std::string& path);

// The write error of the user's own files that names them (WriteFileInPlace, InPlaceWriter).
inline constexpr const char* kNamedWriteError = "Unable to write to %s";

// "%s" in pattern replaced by path as a message shows it (see PathForMessage).
std::string FormatMessage(const char* pattern, std::string_view path);

// A path in the file system's encoding (UTF-8), converted into the code page for a message;
// a character the code page lacks becomes '?'.
std::string PathForMessage(std::string_view path);

}  // namespace base
