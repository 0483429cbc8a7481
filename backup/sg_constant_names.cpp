// The Signal Generator's CONFIG and CALIB constants. Each row: the first firmware version
// that has its names, the versions without them, the number of names, the names in order.

#include "backup/constant_names.h"

using namespace constant_rows;

// clang-format off
const std::vector<COMMAND> SG_CONFIG_NAMES = BuildTable({
    {0, kNoGap, 2, {"mode", "mode2"}},
    {0, {8, 1000}, 1, {"gpib address"}},
    {0, kNoGap, 23,
     {"comPort settings", "keyboard beep", "password", "display enable", "display graph type",
      "frequency", {"amplitude", 6}, {"basePhaseOffset", 6}, "softGenActive",
      "softGenStepsChange", "softGenSteps", "softGenDelayChange", "softGenDelay"}},
    {6.02, kNoGap, 1, {"dosage"}},
    {8, kNoGap, 2, {"dosageRise", "dosageFall"}},
    {6.1, kNoGap, 1, {"harmNorm"}},
    {6.3, kNoGap, 1, {"cmultiplier"}},
    {0, kNoGap, 18, {"ppAdr", "ppData", {"ppInit", 8, 2}}},
    {6.1, kNoGap, 8,
     {"bcEnable", "bcEnableU", "bcEnableI", "bcEnablePh", "bcMaxDiffU", "bcMaxDiffI",
      "bcMaxDiffPh", "bcInitDelay"}},
    {8, kNoGap, 8,
     {"inputSyncEnable", "inputSyncPeriods", "bcRepeats", "bcRsStabU", "bcRsStabI", "BCMinDiffU",
      "BCMinDiffI", "BCMinDiffPh"}},
    {8.8, kNoGap, 2, {"BCreUseEnable", "BCreUseUseRepeat"}},
    {8.7, kNoGap, 1, {"VGA output enable"}},
    {6.31, kNoGap, 1, {"specialShapeType"}},
    {6.31, {8, 1000}, 1, {"specialShapeChnl"}},
    {6.31, kNoGap, 3, {"specialShapeX", "specialShapeY", "specialShapeYamp"}},
    {9.45, kNoGap, 8,
     {"dipsEnable", "dipsDuration", "dipsPeriod", "dipsRepeats", "dipsAmp", {"dipsChnl", 3}}},
    {9.57, kNoGap, 1, {"dipsPeriodSync"}},
});

// Each row's count equals the sum of its entries, when a plain name counts 1, a pair {name, n}
// counts n and a triple {name, n, m} counts n times m. For example, the 8.6 row has 6 + 6 + 16 × 6
// = 108, and the 9.45 row has 3 × 3 + 1 = 10. DevType and DevModel start at 6, although the row
// after them starts at 0. The rows do not follow firmware order either: the 9.22 row comes before
// the 9.2 row.
const std::vector<COMMAND> SG_CALIB_NAMES = BuildTable({
    {6, kNoGap, 2, {"DevType", "DevModel"}},
    {0, kNoGap, 117,
     {"DevModelChar", "DevClass", "DevNumb", "ParentNumb", "ChannelNames", "ContrastSoft",
      "UserPasswordUsed", "RefFreq", {"OutDacLowFact", 6}, {"OutDacHighFact", 6},
      {"OutDacHighWeight", 6, 13}, {"OutDcOffset", 6}, "TransUsed", {"TransUnit", 6},
      {"TransFactor", 6}}},
    {8.6, kNoGap, 108, {{"TransFactor2", 6}, {"TransFactor3", 6}, {"TransFactorI", 16, 6}}},
    {9.45, kNoGap, 10, {{"TransDipsFactorU", 3, 3}, "TransDipsBypass"}},
    {0, kNoGap, 6, {{"TransPhase", 6}}},
    {8, kNoGap, 12, {{"TransPhase2", 6}, {"TransPhase3", 6}}},
    {0, kNoGap, 44,
     {{"TransMaxRMS", 6}, "TransHighUsed", "TransHighCPLogic", {"TransHighCPort", 6},
      {"TransHighFactor", 6}, {"TransHighPhase", 6}, "SigWarnActive", "SigWarnPin",
      "SigWarnBlink", "SigWarnPeriod", "SigBeepActive", "SigBeepFreq", "SigBeepLength",
      "SigBeepPeriod", {"ChannelDelay", 6}, "SamplePacketsNumb", "OldOutputBoards", "Control",
      "ControlPhases"}},
    {5.53, kNoGap, 4, {"IrangeInput", "IrangeInputDef", "UrangeInput", "UrangeInputDef"}},
    {6.3, kNoGap, 1, {"ExtCtrlType"}},
    {6.14, kNoGap, 4,
     {"ExtCtrlStartActive", "ExtCtrlStartTime", "ExtCtrlStopActive", "ExtCtrlStopTime"}},
    {8, kNoGap, 10,
     {"InputSyncBoard", {"extRatio", 6}, "KeypadType", "MainboardType", "RelaysDelay"}},
    {8.15, kNoGap, 1, {"FreqRange"}},
    {9, kNoGap, 2, {"SpecShapeLowResMax", "SpecShapeHighRes"}},
    {9.22, kNoGap, 1, {"SpecShapeAmpNorm"}},
    {9.2, kNoGap, 1, {"RCSAmpFactor"}},
    {9.54, kNoGap, 1, {"StartupDelayMs"}},
});
// clang-format on
