#include "upload/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <system_error>

namespace {

std::string WithReason(const char* what, int error) {
    return std::string(what) + " (" + std::generic_category().message(error) + ")";
}

} // namespace

std::optional<std::string> FirmwareFileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "does not exist";
        // Too long, or below a folder without access: nothing there can be sent either.
        return WithReason("does not exist", errno);
    }
    if (S_ISDIR(info.st_mode))
        return "is a folder";
    // A pipe or a device would block the transfer or never end.
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return WithReason("cannot be read", errno);
    ::close(fd);
    if (info.st_size == 0)
        return "is empty";
    // The path travels as text from here on (file field, transfer); bytes that are no UTF-8
    // would come back as another name.
    const QByteArray bytes = QByteArray::fromStdString(path);
    if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
        return "has a name that is not valid UTF-8";
    return std::nullopt;
}

std::string FirmwareFileProblemText(const std::string& path, const std::string& reason) {
    return "The firmware file \"" + path + "\" " + reason + ".";
}
