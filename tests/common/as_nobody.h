#pragma once
// Root ignores file modes, so tests of denied access run their job in a child process as
// the user nobody, outside every supplementary group.

#include <functional>
#include <optional>
#include <string>

// Runs `job` in a forked child, as nobody when `drop` is set and the test runs as root,
// and returns the text the job returned; nothing when the child could not drop its rights.
std::optional<std::string> RunInChild(const std::function<std::string()>& job, bool drop = true);
