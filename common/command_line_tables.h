// What the programs' command-line tables share: the items of a rule
// sequence, and the clearing of the marks a parse leaves in the tables, so
// that tests can parse again as at start.
#pragma once

#include <cstdint>
#include <span>

#include "common/command_line_parser.h"

constexpr _RULE_SEQ_ENTRY RuleMandatory(uint32_t option) {
    return {.paramIndex = option, .flags = RULE_FLAG_MANDATORY};
}
constexpr _RULE_SEQ_ENTRY RuleOptional(uint32_t option) {
    return {.paramIndex = option};
}
inline constexpr _RULE_SEQ_ENTRY kRuleItemsEnd{.flags = RULE_FLAG_END};

// The found marks and argv positions are the only fields a parse writes.
inline void ClearParserMarks(std::span<_PARAM_LIST_ENTRY> options, std::span<_SUB_PARAM_ENTRY> values,
                             std::span<_RULE_SEQ_LIST> sequences) {
    for (_PARAM_LIST_ENTRY& option : options) {
        option.flags &= static_cast<uint8_t>(~PARAM_FLAG_FOUND);
        option.argIndex = 0;
    }
    for (_SUB_PARAM_ENTRY& value : values) {
        value.flags &= static_cast<uint8_t>(~SUBPARAM_FLAG_FOUND);
        value.argIndex = 0;
    }
    for (_RULE_SEQ_LIST& sequence : sequences) {
        for (_RULE_SEQ_ENTRY& item : sequence.items) item.flags &= static_cast<uint8_t>(~RULE_FLAG_MATCHED);
    }
}
