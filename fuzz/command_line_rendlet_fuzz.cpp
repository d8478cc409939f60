// The update tool's command line, parsed as its start-up parses it, with the
// handlers that take option values apart.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/command_line_fuzz.h"
#include "rendlet/command_line_syntax.h"
#include "rendlet/common.h"

namespace {

void ResetUpdateTool() {
    command_line_syntax_testing::ResetState();
    g_fwuError = 0;  // the identifier handler's error
}

const ProgramCommandLine kRendlet{.options = ParamList,
                                  .values = SubParamList,
                                  .sequences = RuleSequences,
                                  .executable = ExecutableName,
                                  .helpStart = HelpStart,
                                  .helpEnd = HelpEnd,
                                  .example = &DefaultExample[0][0],
                                  .reset = ResetUpdateTool};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseAsAtStart(kRendlet, std::span(data, size));
    return 0;
}
