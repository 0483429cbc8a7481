#pragma once
// The firmware path remembered per device kind for one run (not stored in the settings file).

#include <string>

struct SUploadFilePaths {
    std::string SgFilePath;
    std::string RsFilePath;
};
