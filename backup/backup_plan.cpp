/*
 * Turns a backup request into the DEVICE_FILES record. The device type picks the code and the
 * sets, and each set gets its file path, header line, progress text, query pieces and the constant
 * names its firmware version has. One prefix, built from the code and the serial number's tail,
 * names both the set files and the two archives, so they lie together in the chosen folder.
 */
#include "backup/backup_plan.h"

#include "backup/constant_names.h"

namespace {

// The fixed texts that differ between the configuration, calibration and range sets.
struct SetPlan {
    const char* fileSuffix;
    const char* header;
    const char* progress;
    const char* set;
};

constexpr SetPlan kConfigSet{"con.cfg", "; CONFIG.CFG ", "Reading Config...", "CONFIG"};
constexpr SetPlan kCalibSet{"cal.cfg", "; CALIB.CFG ", "Reading Calib...", "CALIB"};
constexpr SetPlan kRangeSet{"ran.cfg", "; RANGE.CFG ", "Reading Range...", "RANGE"};

const char* DeviceCode(const std::string& deviceType) {
    if (deviceType == "Reference Standard")
        return "RS";
    if (deviceType == "Signal Generator")
        return "SG";
    // Any other device type has no code, and FillDeviceFiles then fills nothing.
    return nullptr;
}

void FillSet(DEVICE_FILES& files, int s, const SetPlan& plan, const std::string& pathStart,
             const std::string& stamp, std::vector<std::string> names) {
    files.FilePath[s] = pathStart + plan.fileSuffix;
    files.HeaderText[s] = plan.header + stamp;
    files.ProgressText[s] = plan.progress;
    // The prefix and suffix enclose a constant name, so CONFIG with a name N gives
    // SERVice:CONStant? CONFIG,"N".
    files.QueryPrefix[s] = std::string("SERVice:CONStant? ") + plan.set + ",\"";
    files.QuerySuffix[s] = "\"";
    files.NameCount[s] = static_cast<int>(names.size());
    // Moved last, since NameCount above needs the size first.
    files.NameList[s] = std::move(names);
}

std::string ArchivePathEndingIn(const BackupRequest& request, const char* ending) {
    const char* code = DeviceCode(request.deviceType);
    // With an unknown type, the prefix is the serial tail alone.
    return request.folder + "/" + FilePrefix(code ? code : "", request.serialNumber) + ending;
}

} // namespace

std::string FilePrefix(const char* deviceCode, const std::string& serialNumber) {
    // Serial "A12345" gives the tail "345"; a serial of three or fewer characters is kept whole.
    std::string tail =
        serialNumber.size() > 3 ? serialNumber.substr(serialNumber.size() - 3) : serialNumber;
    for (char& c : tail) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    // deviceCode must not be null; "RS" with "A12345" gives "RS345".
    return deviceCode + tail;
}

std::string BackupStamp(const std::string& serialNumber, const StampTime& time) {
    return "ver=2.0, sn=" + serialNumber + " @ " + std::to_string(time.year) + "-" +
           std::to_string(time.month) + "-" + std::to_string(time.day) + " " +
           std::to_string(time.hour) + ":" + std::to_string(time.minute);
}

std::string ArchivePath(const BackupRequest& request) {
    return ArchivePathEndingIn(request, ".zip");
}

std::string PartialArchivePath(const BackupRequest& request) {
    return ArchivePathEndingIn(request, "-partial.zip");
}

bool FillDeviceFiles(const BackupRequest& request, DEVICE_FILES& files) {
    const char* code = DeviceCode(request.deviceType);
    if (code == nullptr)
        return false;
    // Folder "/b", code "RS" and serial "A12345" give "/b/RS345", to which each set adds its
    // suffix, as in "/b/RS345con.cfg".
    const std::string pathStart = request.folder + "/" + FilePrefix(code, request.serialNumber);
    const std::string stamp = BackupStamp(request.serialNumber, request.time);
    const double v = request.firmwareVersion;
    if (std::string(code) == "RS") {
        files.Title = "Power Analyzer Configuration Data Readout";
        files.SetCount = 3;
        FillSet(files, 0, kConfigSet, pathStart, stamp,
                SelectNames(RS_CONFIG_NAMES.data(), RS_CONFIG_NAME_COUNT, v));
        FillSet(files, 1, kCalibSet, pathStart, stamp,
                SelectNames(RS_CALIB_NAMES.data(), RS_CALIB_NAME_COUNT, v));
        // RANGE_NAMES is read only after FillRangeNames has run.
        FillRangeNames();
        // The range set, unlike the other two, selects its names with VersionRule::MinOnly.
        FillSet(files, 2, kRangeSet, pathStart, stamp,
                SelectNames(RANGE_NAMES.data(), RANGE_NAME_COUNT, v, VersionRule::MinOnly));
    } else {
        files.Title = "Signal Generator Configuration Data Readout";
        files.SetCount = 2;
        FillSet(files, 0, kConfigSet, pathStart, stamp,
                SelectNames(SG_CONFIG_NAMES.data(), SG_CONFIG_NAME_COUNT, v));
        FillSet(files, 1, kCalibSet, pathStart, stamp,
                SelectNames(SG_CALIB_NAMES.data(), SG_CALIB_NAME_COUNT, v));
    }
    return true;
}
