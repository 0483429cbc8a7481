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

void WriteAll(int descriptor, const std::string& bytes, const std::string& path) {
    if (!::WriteAll(descriptor, bytes))
        ThrowErrno("Cannot write", path);
}

void SyncAndClose(int descriptor, const std::string& path) {
    const bool synced = fsync(descriptor) == 0;
    const int syncError = errno;
    if (close(descriptor) != 0 || !synced) {
        if (!synced)
            errno = syncError;
        ThrowErrno("Cannot write", path);
    }
}

// The rename itself reaches the disk only with its folder. A file system that cannot flush a
// folder (EINVAL) keeps its own order.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        ThrowErrno("Cannot write", folder);
    const bool synced = fsync(descriptor) == 0 || errno == EINVAL;
    const int error = errno;
    close(descriptor);
    if (!synced) {
        errno = error;
        ThrowErrno("Cannot write", folder);
    }
}

// Closes the descriptor and removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        for (unsigned attempt = 0; FDescriptor < 0; ++attempt) {
            FPath = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            FDescriptor = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FDescriptor < 0 && (errno != EEXIST || attempt == 100)) {
                FPath.clear();
                ThrowErrno("Cannot create", target + ".tmp");
            }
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

    // False when the file cannot be given the old file's owner and group.
    bool TakeOwnerOf(const struct stat& old) {
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
            fchown(FDescriptor, old.st_uid, old.st_gid) != 0)
            return false;
        // After the owner: a change of owner clears the set-id bits.
        if (fchmod(FDescriptor, old.st_mode & 07777) != 0)
            ThrowErrno("Cannot set the permissions of", FPath);
        return true;
    }

    void Write(const std::string& bytes) { WriteAll(FDescriptor, bytes, FPath); }

    void Commit(const std::string& target) {
        const int descriptor = FDescriptor;
        FDescriptor = -1;
        SyncAndClose(descriptor, FPath);
        if (rename(FPath.c_str(), target.c_str()) != 0)
            ThrowErrno("Cannot replace", target);
        FPath.clear();
        SyncFolderOf(target);
    }

private:
    std::string FPath;
    int FDescriptor = -1;
};

// Closes the descriptor however the read ends, also when memory runs out midway.
class ReadDescriptor {
public:
    explicit ReadDescriptor(int descriptor) : FDescriptor(descriptor) {}
    ~ReadDescriptor() {
        if (FDescriptor >= 0)
            close(FDescriptor);
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;

    int Get() const { return FDescriptor; }

private:
    const int FDescriptor;
};

// Where a plain write through `path` lands: its symbolic links followed, also to a file that does
// not exist yet, which such a write would create where the last link points.
std::string ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        char named[PATH_MAX];
        const ssize_t size = readlink(target.c_str(), named, sizeof named - 1);
        if (size < 0)
            return target;
        named[size] = '\0';
        const std::size_t slash = target.rfind('/');
        target = named[0] == '/' || slash == std::string::npos
                     ? std::string(named)
                     : target.substr(0, slash + 1) + named;
    }
    errno = ELOOP;
    ThrowErrno("Cannot write", path);
}

void WriteInPlace(const std::string& target, const std::string& bytes) {
    const int descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        ThrowErrno("Cannot write", target);
    struct stat now {};
    if (fstat(descriptor, &now) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        ThrowErrno("Cannot write", target);
    }
    // Space for the whole text before the first old byte is overwritten.
    const auto oldSize = static_cast<std::size_t>(now.st_size);
    if (bytes.size() > oldSize) {
        const int error = posix_fallocate(descriptor, static_cast<off_t>(oldSize),
                                          static_cast<off_t>(bytes.size() - oldSize));
        if (error != 0) {
            close(descriptor);
            errno = error;
            ThrowErrno("Cannot write", target);
        }
    }
    try {
        WriteAll(descriptor, bytes, target);
        if (ftruncate(descriptor, static_cast<off_t>(bytes.size())) != 0)
            ThrowErrno("Cannot write", target);
    } catch (...) {
        close(descriptor);
        throw;
    }
    SyncAndClose(descriptor, target);
}

} // namespace

bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Nothing taken and no reason given: going on would never end.
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const ReadDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return std::nullopt;
    std::string bytes;
    // One allocation of the file's size rather than a doubling string.
    struct stat info {};
    if (fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

void ReplaceFile(const std::string& path, const std::string& bytes, ReplaceTarget mode) {
    const bool followLinks = mode == ReplaceTarget::FollowLinks;
    const std::string target = followLinks ? ResolvedTarget(path) : path;
    struct stat old {};
    const bool exists =
        (followLinks ? stat(target.c_str(), &old) : lstat(target.c_str(), &old)) == 0;
    if (exists && !followLinks && !S_ISREG(old.st_mode)) {
        errno = EEXIST;
        ThrowErrno("Not a regular file:", target);
    }
    // The rename could replace a file that the user may not write; Windows refuses to.
    if (exists && access(target.c_str(), W_OK) != 0)
        ThrowErrno("Cannot write", target);
    if (!exists) {
        TemporaryFile temporary(target);
        temporary.Write(bytes);
        temporary.Commit(target);
        return;
    }
    bool replaced = false;
    try {
        TemporaryFile temporary(target);
        if (temporary.TakeOwnerOf(old)) {
            temporary.Write(bytes);
            temporary.Commit(target);
            replaced = true;
        }
    } catch (const std::system_error& failure) {
        if (!followLinks || (failure.code() != std::errc::permission_denied &&
                             failure.code() != std::errc::read_only_file_system))
            throw;
    }
    if (replaced)
        return;
    if (!followLinks) {
        errno = EPERM;
        ThrowErrno("Cannot keep the owner of", target);
    }
    WriteInPlace(target, bytes);
}
