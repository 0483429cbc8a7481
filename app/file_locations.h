#pragma once
// Where the program keeps its files: the settings file and the work folder that firmware
// packages are unpacked into.
//
// Both stay beside the executable while that folder can be written (a copy run from a
// folder of its own). An installed program's folder cannot be written, and the system's
// program folders under /usr never count as writable, so that even root does not leave
// files there: the settings file then goes to $XDG_CONFIG_HOME/quorlink and the work
// folder to $XDG_CACHE_HOME/quorlink (~/.config and ~/.cache when unset).

#include <string>

// QUORLINK_INI when set; Quorlink.ini beside the executable when that folder, or the file
// there, can be written; otherwise in the user's configuration folder, which is created.
std::string SettingsFilePath();
std::string SettingsFilePath(const std::string& programFolder);

// Serv_tmp beside the executable when that folder, or a Serv_tmp there, can be written;
// otherwise in the user's cache folder, whose quorlink folder is created. Serv_tmp itself
// is made on use.
std::string WorkFolderPath();
std::string WorkFolderPath(const std::string& programFolder);
