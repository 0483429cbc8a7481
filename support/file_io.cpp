#include "support/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Closes the descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        for (unsigned attempt = 0; FDescriptor < 0; ++attempt) {
            FPath = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            FDescriptor = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FDescriptor < 0 && (errno != EEXIST || attempt == 100))
                ThrowErrno("Cannot create", FPath);
        }
    }
    ~TemporaryFile() {
        if (FDescriptor >= 0)
            close(FDescriptor);
        if (!FPath.empty())
            unlink(FPath.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(FDescriptor, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                ThrowErrno("Cannot write", FPath);
            done += static_cast<std::size_t>(written);
        }
    }

    void CopyPermissionsOf(const std::string& target) {
        struct stat old {};
        if (stat(target.c_str(), &old) == 0 && fchmod(FDescriptor, old.st_mode & 07777) != 0)
            ThrowErrno("Cannot set the permissions of", FPath);
    }

    void Commit(const std::string& target) {
        if (fsync(FDescriptor) != 0)
            ThrowErrno("Cannot write", FPath);
        const int descriptor = FDescriptor;
        FDescriptor = -1;
        if (close(descriptor) != 0)
            ThrowErrno("Cannot write", FPath);
        if (rename(FPath.c_str(), target.c_str()) != 0)
            ThrowErrno("Cannot replace", target);
        FPath.clear();
    }

private:
    std::string FPath;
    int FDescriptor = -1;
};

std::string ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close(descriptor);
            if (got < 0)
                return std::nullopt;
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

void ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string target = ResolvedTarget(path);
    TemporaryFile temporary(target);
    temporary.Write(bytes);
    temporary.CopyPermissionsOf(target);
    temporary.Commit(target);
}
