/*
 * Runs a job in a forked child, optionally as nobody, and returns the job's text through a pipe.
 * The parent reads to end of file before waiting, so a large result cannot block the child. An
 * abnormal or nonzero exit gives nothing.
 */
#include "tests/common/as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 3;

} // namespace

std::optional<std::string> RunInChild(const std::function<std::string()>& job, bool drop) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The groups and the gid are dropped first, because after setuid the child may no longer
        // change them.
        if (drop && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(kCannotDrop);
        const std::string text = job();
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}
