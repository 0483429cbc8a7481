#include "app/file_locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

namespace {

std::string ProgramFolder() {
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

bool Writable(const std::string& path) {
    return access(path.c_str(), W_OK) == 0;
}

bool SystemProgramFolder(const std::string& folder) {
    return folder == "/usr" || folder.starts_with("/usr/");
}

// The file or folder beside the executable, when the program may keep it there.
bool KeepsBeside(const std::string& programFolder, const std::string& name) {
    if (SystemProgramFolder(programFolder))
        return false;
    return Writable(programFolder) || Writable(programFolder + '/' + name);
}

// An XDG base folder: the variable when it holds an absolute path, else the default
// below the home folder.
std::string BaseFolder(const char* variable, const char* defaultBelowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + '/' + defaultBelowHome;
}

// Creates the folder and its missing parents, private to the user as XDG folders are.
void MakeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

} // namespace

std::string SettingsFilePath() {
    return SettingsFilePath(ProgramFolder());
}

std::string SettingsFilePath(const std::string& programFolder) {
    const char* overridden = std::getenv("QUORLINK_INI");
    if (overridden != nullptr && overridden[0] != '\0')
        return overridden;
    if (KeepsBeside(programFolder, "Quorlink.ini"))
        return programFolder + "/Quorlink.ini";
    const std::string folder = BaseFolder("XDG_CONFIG_HOME", ".config") + "/quorlink";
    MakeFolder(folder);
    return folder + "/Quorlink.ini";
}

std::string WorkFolderPath() {
    return WorkFolderPath(ProgramFolder());
}

std::string WorkFolderPath(const std::string& programFolder) {
    if (KeepsBeside(programFolder, "Serv_tmp"))
        return programFolder + "/Serv_tmp";
    const std::string folder = BaseFolder("XDG_CACHE_HOME", ".cache") + "/quorlink";
    MakeFolder(folder);
    return folder + "/Serv_tmp";
}
