#pragma once
// Where the program keeps its files: the settings file and the work folder that firmware
// packages are unpacked into.

#include <string>

// Quorlink.ini beside the executable; the environment variable QUORLINK_INI names another file.
std::string SettingsFilePath();

// The folder "Serv_tmp" beside the executable, holding one unpack folder per port.
std::string WorkFolderPath();
