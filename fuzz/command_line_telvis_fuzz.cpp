// The information tool's command line, parsed as its start-up parses it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/command_line_fuzz.h"
#include "telvis/command_line_syntax.h"

namespace {

// ParseAsAtStart runs the reset both before and after each parse, so neither the marks on these
// tables nor pointers into one input's arguments reach the next.
const ProgramCommandLine kTelvis{.options = ParamList,
                                 .values = SubParamList,
                                 .sequences = RuleSequences,
                                 .executable = ExecutableName,
                                 .helpStart = &HelpStart[0][0],
                                 .helpEnd = &HelpEnd[0][0],
                                 .example = &DefaultExample[0][0],
                                 .reset = command_line_syntax_testing::ResetState};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietConsole();
    return 0;
}

// The bytes 61 00 00 62 give the program's name, "a", an empty argument and "b", so argc is 4; an
// empty input leaves the name alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseAsAtStart(kTelvis, std::span(data, size));
    return 0;
}
