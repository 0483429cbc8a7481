#pragma once
// The file a Start is to send, looked at before the instrument is reset or anything unpacked.

#include <optional>
#include <string>

// Why the file at path (its bytes as named) cannot be sent: it is missing, a folder or another
// thing that is not a regular file, unreadable, empty, or its name is not valid UTF-8 (the file
// field could not hold it). The reason completes "The firmware file "<path>" ..."; nothing when
// the file can be sent.
std::optional<std::string> FirmwareFileProblem(const std::string& path);

// "The firmware file "<path>" <reason>."
std::string FirmwareFileProblemText(const std::string& path, const std::string& reason);
