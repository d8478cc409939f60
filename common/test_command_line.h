// Tests only: a program's command line parsed as its main parses it, with
// the program's name first; the strings stay alive for the pointers the
// handlers keep, and what the parse printed is kept without colours.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line_parser.h"
#include "common/test_console.h"

class CommandLineRun {
public:
    _PARSE_RESULT Parse(const char* program, std::vector<std::string> args, _RULE_SEQ_LIST* sequences) {
        args_ = std::move(args);
        args_.insert(args_.begin(), program);
        argv_.clear();
        for (std::string& arg : args_) argv_.push_back(arg.data());
        argv_.push_back(nullptr);
        testing::internal::CaptureStdout();
        const _PARSE_RESULT result = ParseCommandLine(static_cast<int>(args_.size()), argv_.data(), sequences, 0);
        printed_ = StripEscapes(testing::internal::GetCapturedStdout());
        return result;
    }
    const std::string& Printed() const { return printed_; }
    // The parsed argument `index` itself (0 the program's name).
    char* Argument(size_t index) const { return argv_.at(index); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::string printed_;
};
