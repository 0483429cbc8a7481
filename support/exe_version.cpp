#include "support/exe_version.h"

CExeVersion::CExeVersion(std::string path) : FPath(std::move(path)) {}

std::string CExeVersion::FileVersion() const { return QueryVersionString("FileVersion"); }
std::string CExeVersion::LegalCopyright() const { return QueryVersionString("LegalCopyright"); }
std::string CExeVersion::ProductName() const { return QueryVersionString("ProductName"); }
std::string CExeVersion::MajorVersion() const { return {}; }
std::string CExeVersion::MinorVersion() const { return {}; }
std::string CExeVersion::ReleaseVersion() const { return {}; }
std::string CExeVersion::QueryVersionString(const std::string&) const { return {}; }

std::string ShortVersionText() { return {}; }
