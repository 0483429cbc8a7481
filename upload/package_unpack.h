#pragma once
// Firmware packages without widgets: the per-port unpack folder, unpacking a
// zip archive into it, and the read-me texts a package brings along.

#include <string>
#include <vector>

// The unpack folder's name for the port list's text: COM3 (port 3) gives COM03; any other text,
// or a port above 9, is used as it stands.
std::string UnpackFolderName(const std::string& portText, int portNumber);

// Unpacks every entry of the archive into folder, which must exist, subfolders as stored. False
// when the archive cannot be opened or read, or when any entry would land outside the folder
// (an absolute name, a ".." step, a symbolic link) or the declared sizes do not fit into the free
// space of the folder's file system: such an archive is refused before anything is written. An
// entry that does not hold exactly its declared size fails the extraction; no more than that
// size is written for it. A failed extraction takes away every file and folder it made, and
// tells why in `why` when given ("the entry "x" is a symbolic link").
bool ExtractArchive(const std::string& archive, const std::string& folder,
                    std::string* why = nullptr);

// The package's image in the unpack folder: its "run.exe" when that is a file, or else a file whose
// name differs only in ASCII case, renamed to run.exe; empty when there is none (a folder of that
// name is no image).
std::string ImageIn(const std::string& folder);

// What a package's read-me texts put into the log.
struct PackageTexts {
    // readme.txt, readme2.txt or citajma.txt was there.
    bool DetailsButton = false;
    // Any text at all was found.
    bool TextShown = false;
    std::vector<std::string> Lines;
};

// readme2.txt in place of readme.txt, then citajma.txt's lines, then every other .txt file of
// the folder in name order (".txt" in any ASCII case), each framed by lines of "#" with its name.
// The three names match without regard to ASCII case when the folder has no file of exactly that
// name. The texts fill about a megabyte at most: a line says where a file is cut short, and one
// at the end how many files found no room.
PackageTexts ReadPackageTexts(const std::string& folder);
