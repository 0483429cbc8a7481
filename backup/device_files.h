#pragma once
// One configuration backup: the readout dialog's caption, the instrument's identification line
// and, per constant set, where its file goes, its first line, the progress text, how a query is
// built and the names to read.

#include <array>
#include <numeric>
#include <string>
#include <vector>

constexpr int kMaxBackupSets = 3;

template <typename T> using PerSet = std::array<T, kMaxBackupSets>;

struct DEVICE_FILES {
    std::string Title;
    // The answer to "*IDN?", with which the readout finds its place again after a late answer.
    std::string IdentificationLine;
    int SetCount = kMaxBackupSets; // only the first SetCount sets are used
    PerSet<std::string> FilePath;
    PerSet<std::string> HeaderText;
    PerSet<std::string> ProgressText;
    PerSet<std::string> QueryPrefix;
    PerSet<std::string> QuerySuffix;
    PerSet<int> NameCount{};
    PerSet<std::vector<std::string>> NameList;
};

// Names over all SetCount sets: the number of queries of a readout.
inline int TotalNames(const DEVICE_FILES& files) {
    return std::accumulate(files.NameCount.begin(), files.NameCount.begin() + files.SetCount, 0);
}

// The answers of one readout, per set in name order.
using BackupValues = PerSet<std::vector<std::string>>;
