#pragma once
// Reads the program's version record (an ELF section of its own, generated at
// build time) from any ELF file; an empty path means the running executable.

#include "support/version_record.h"

#include <optional>
#include <string>

class CExeVersion {
public:
    explicit CExeVersion(std::string path = {});

    std::string FileVersion() const;
    std::string LegalCopyright() const;
    std::string ProductName() const;
    std::string MajorVersion() const;
    std::string MinorVersion() const;
    std::string ReleaseVersion() const;

    // One string of the record, trimmed; empty when absent.
    std::string QueryVersionString(const std::string& key) const;

private:
    std::string FPath;
};

// "Ver. 1.05" / "Ver. 1.05.03" (debug builds with a release number) for the
// status bar, from the running executable's fixed version fields.
std::string ShortVersionText();

// The status-bar text for the given fixed-part numbers.
std::string FormatShortVersionText(unsigned major, unsigned minor, unsigned release, bool debug);

// The fixed part of the version record of the file at path (the running executable when empty).
std::optional<VersionFixedInfo> ReadFixedVersionInfo(const std::string& path = {});
