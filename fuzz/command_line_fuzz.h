// What the two programs' command-line targets share: the input as an
// argument vector after the program's name, each argument ended by a NUL
// byte (the last one's may be left off) and in its own allocation, so that a
// read past its end is one past a block; one parse as a program's start-up
// makes it; and a quiet console. The programs' tables share their names, so
// each target holds one program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/command_line_parser.h"
#include "common/display.h"
#include "fuzz/fuzz_console.h"
#include "simulator/sim_machine.h"

class FuzzCommandLine {
public:
    FuzzCommandLine(const char* program, std::span<const uint8_t> input) {
        Add(program, std::strlen(program));
        size_t start = 0;
        for (size_t i = 0; i <= input.size(); ++i) {
            if ((i == input.size() && start < i) || (i < input.size() && input[i] == 0)) {
                Add(reinterpret_cast<const char*>(input.data()) + start, i - start);
                start = i + 1;
            }
        }
        argv_.push_back(nullptr);
    }

    int Argc() const { return static_cast<int>(argv_.size() - 1); }
    char** Argv() { return argv_.data(); }

private:
    void Add(const char* text, size_t length) {
        auto copy = std::make_unique<char[]>(length + 1);
        if (length != 0) std::memcpy(copy.get(), text, length);
        copy[length] = '\0';
        argv_.push_back(copy.get());
        args_.push_back(std::move(copy));
    }

    std::vector<std::unique_ptr<char[]>> args_;
    std::vector<char*> argv_;
};

// A program's tables, and the reset of their marks and of what they fill.
struct ProgramCommandLine {
    _PARAM_LIST_ENTRY* options;
    _SUB_PARAM_ENTRY* values;
    _RULE_SEQ_LIST* sequences;
    const char* executable;
    const char* helpStart;
    const char* helpEnd;
    const char* example;
    void (*reset)();
};

inline void ParseAsAtStart(const ProgramCommandLine& program, std::span<const uint8_t> input) {
    sim::Reset();
    display_testing::ResetState();
    // The parser marks the tables: each input parses as at start.
    program.reset();
    FuzzCommandLine line(program.executable, input);
    InitCommandLine(program.options, program.values, program.executable, program.helpStart, program.helpEnd,
                    program.example);
    ParseCommandLine(line.Argc(), line.Argv(), program.sequences, 0);
    // The handlers keep pointers into this input's arguments.
    program.reset();
}
