// The information tool's start-up and commands: the banner, the command
// line, the adapter library's platform layer, the platform check, verbose
// output, the log file and paging, then the one command the command line
// names and its status as the exit code.
#pragma once

#include <cstddef>
#include <cstdint>

// The tool's own version, shown in the banner.
inline constexpr int TELVIS_VERSION_MAJOR = 11;
inline constexpr int TELVIS_VERSION_MINOR = 8;
inline constexpr int TELVIS_VERSION_HOTFIX = 93;
inline constexpr int TELVIS_VERSION_BUILD = 4340;

inline constexpr size_t TELVIS_LOG_FILE_NAME_SIZE = 128;
inline constexpr size_t TELVIS_FEATURE_TEXT_SIZE = 200;
inline constexpr size_t TELVIS_BANNER_SIZE = 128;
inline constexpr size_t TELVIS_TEXT_SIZE = 4096;

// ---- what the command line gave (zero at start) -----------------------------------
extern int gVerbose;                                  // -VERBOSE
extern char gLogFileName[TELVIS_LOG_FILE_NAME_SIZE];  // the file name after -VERBOSE
extern int gPauseScreen;                              // -PAGE
extern int gVorik;                                    // the hidden -VORIK: its capability row applies
extern char gFeatureName[TELVIS_FEATURE_TEXT_SIZE];   // -FEAT
extern char gFeatureVal[TELVIS_FEATURE_TEXT_SIZE];    // -VALUE
extern char gBannerStr[TELVIS_BANNER_SIZE];
// 1 once ToolInit has started the platform layer.
extern int ToviInit;

// The whole run: the exit code 0, 1 or 2. The platform layer, once started,
// is stopped before it returns.
int TelvisMain(int argc, char** argv);

uint32_t PrintBanner();
uint32_t ToolInit();
void ToolCleanUp();

// The commands; each returns the tool status that becomes the exit code.
// With `display` 0 the registers are read and not shown.
uint32_t ExecuteFwstsCmd(int display);
uint32_t ExecuteRunCmd();
uint32_t ExecuteGetFeatCmd();
uint32_t ExecuteCompareFeatCmd();
uint32_t ExecuteVukVerCmd();
uint32_t ExecuteIntVerCmd();
// The commands' shared prologue: registers and platform information, then
// the dependency mask and the SPI flash set-up as asked; the last status.
uint32_t CommonInfoFlow(int withSpi, int withDependencies);

namespace telvis_testing {
// Forgets the command line's variables and the banner, as at start.
void ResetState();
}  // namespace telvis_testing
