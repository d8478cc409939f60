// The adapter API over the function table. The plain operations are made
// from the slot list, each by its pattern: S makes the invalid-handle code
// first and answers it for a bad handle, P answers 1 and Z answers 0 for
// one, V answers its defaults; all of them test their needs in order and
// answer "Not Implemented" (or the default) for an empty slot. The
// operations with steps of their own follow by hand.
#include "tovi/src/device_i_api.h"

namespace {

// Both code macros are expressions that call ToviMakeCode at each place of use, not stored
// constants. The hand-written operations that keep this one in handleInvalid evaluate it before
// they look the handle up, then answer that kept value if the lookup fails.
#define TOVI_H ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE)
// Fallback code further down compares a status with this value. The comparison sees the number
// alone, so a module function that answers this code itself takes the same fallback as an empty
// slot.
#define TOVI_NI ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED)
// Works only inside a function that has declared the alias Answer, which the generated bodies do
// on their first line. The macro brings its own semicolon because the body continues directly
// after the needs with no separator. A failed need leaves the function at once, so later needs may
// rely on earlier ones, such as a pointer test before a use of that pointer.
#define TOVI_NEED(condition, answer) \
    if (!(condition)) return static_cast<Answer>(answer);

// A module's own code has no registered text; the line then shows none.
const CHAR* CodeText(TOVI_STATUS Status) {
    // The result goes into a %s of the failure lines, which must not receive a null pointer, so a
    // missing description becomes an empty string here.
    const CHAR* text = ToviGetStatusCodeDescription(Status);
    return text == nullptr ? "" : text;
}

// ---- trace lines ---------------------------------------------------------------------
// Entry lines come before the handle check; result lines after the slot's
// answer (or "Not Implemented"), never after a bad handle or a refused argument.
struct NoTrace {
    // Accepts any argument list and does nothing, so an operation without an entry line can still
    // make the call that the shared body contains.
    template <typename... Arguments>
    static void Entry(Arguments...) {}
    // A derived struct that declares its own Result hides this template completely. Its parameter
    // list must therefore accept the status followed by the operation's full argument list; a
    // wrong number of parameters stops the build and does not fall back to this silent form.
    template <typename... Arguments>
    static void Result(Arguments...) {}
};

// Builds a trace struct that has an entry line and inherits the silent Result. The name is pasted
// into the type and also turned into text: VerifyFlash gives the struct TraceVerifyFlash and the
// line "Enter ToviVerifyFlash function".
#define TOVI_ENTRY_TRACE(Name)                                                                 \
    struct Trace##Name : NoTrace {                                                             \
        template <typename... Arguments>                                                       \
        static void Entry(Arguments...) {                                                      \
            ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Enter Tovi" #Name " function\n"); \
        }                                                                                      \
    };
// The generated operations reach these structs by type name, so they must be defined before the
// slot list is expanded below. The helper macro is dropped after the last of them.
TOVI_ENTRY_TRACE(SetMphyGbeMode)
TOVI_ENTRY_TRACE(SetMphyKroltMode)
TOVI_ENTRY_TRACE(SetMphyLoopbackInKroltMode)
TOVI_ENTRY_TRACE(ReadThermalData)
TOVI_ENTRY_TRACE(VerifyFlash)
#undef TOVI_ENTRY_TRACE

struct TraceReadMacRegister32 : NoTrace {
    // The parameters repeat the operation's own after the status; the handle stays unnamed because
    // the line does not show it.
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT32* Value) {
        // Value is dereferenced on success alone. With an empty slot nothing has been called that
        // could have filled it, so a failure must not print it. Failed register reads leave no
        // line here, unlike the PHY traces below.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Read MAC Register offset 0x%08x = 0x%08x\n", Offset,
                                 *Value);
        }
    }
};
struct TraceReadMacRegister16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT16* Value) {
        // The value prints with at least four hex digits to match its width: offset 0x10 holding
        // 0x2A gives "offset 0x00000010 = 0x002a".
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n",
                                 Offset, *Value);
        }
    }
};
struct TraceReadMacRegister8 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT8* Value) {
        // Two hex digits cover the full UINT8 range, so 0x5 prints as 0x05 and 0xff still fits.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n", Offset,
                                 *Value);
        }
    }
};
struct TraceWriteMacRegister32 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT32 Value) {
        // Runs after the slot has answered, so the line records a write that the module reported
        // as done, not one that was merely asked for. Value arrives by copy, so there is no
        // pointer to guard in the write traces.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Write MAC Register offset 0x%08x = 0x%08x\n", Offset,
                                 Value);
        }
    }
};
struct TraceWriteMacRegister16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT16 Value) {
        // The text names the width, which lets a log reader tell a 16-bit write from a 32-bit one
        // at the same offset.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n",
                                 Offset, Value);
        }
    }
};
struct TraceWriteMacRegister8 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Offset, UINT8 Value) {
        // Same rule as the wider writes: a status other than success, including "Not Implemented",
        // prints nothing.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n",
                                 Offset, Value);
        }
    }
};

struct TraceReadPhyRegister16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Register, UINT16* Value) {
        // PHY results leave a line either way, both under the read mask. The failure line shows
        // just the register, since *Value may never have been written.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "Read PHY Register offset 0x%08x = 0x%04x\n", Register, *Value);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "FAILED to read PHY Register offset 0x%08x\n", Register);
        }
    }
};
struct TraceReadPhyRegister16Ex : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Page, TOVI_REGISTER Register, UINT16* Value) {
        // The page comes before the register in the argument list and in the text. Page 2,
        // register 0x10 and value 0x1234 print as "page 0x0002, offset 0x00000010 = 0x1234".
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                                 Register, *Value);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", Page,
                                 Register);
        }
    }
};
struct TraceReadMphyRegister32 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Register, UINT32* Value) {
        // The value is 32 bits wide, and %04x sets a minimum width, not a limit: 0x1a prints as
        // 0x001a and 0x12345678 prints in full.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "Read mPHY Register offset 0x%08x = 0x%04x\n", Register, *Value);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ, "FAILED to read mPHY Register offset 0x%08x\n", Register);
        }
    }
};
struct TraceWritePhyRegister16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Register, UINT16 Data) {
        // Data is the value the caller passed in; nothing is read back from the PHY for this line.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "Write PHY Register offset 0x%08x = 0x%04x\n", Register, Data);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "FAILED to Write PHY Register offset 0x%08x\n", Register);
        }
    }
};
struct TraceWritePhyRegister16Ex : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Page, TOVI_REGISTER Register, UINT16 Data) {
        // The failure line keeps page and register but leaves out the data, so the attempted value
        // cannot be found in the log.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                                 Register, Data);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n",
                                 Page, Register);
        }
    }
};
struct TraceWriteMphyRegister32 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_REGISTER Register, UINT32 Value) {
        // As with the mPHY read, four digits are the minimum and larger values print in full.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "Write mPHY Register offset 0x%08x = 0x%04x\n", Register, Value);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_PHY_WRITE, "FAILED to Write mPHY Register offset 0x%08x\n", Register);
        }
    }
};

struct TraceReadEeprom16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Word, UINT16* Value) {
        // The value comes first and the word second, the reverse of the register lines. The word
        // is hex here and decimal in the failure line, so word 16 shows as 0x0010 after a good
        // read and as 16 after a failed one.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Read 0x%04x from word 0x%04x\n", *Value, Word);
        } else {
            // CodeText keeps the line printable for a status without a description; the code in
            // hex then stands alone as the clue.
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Read from word %d failed code %08x %s", Word, Status,
                                 CodeText(Status));
        }
    }
};
struct TraceWriteEeprom16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Word, UINT16 Data) {
        // The word is decimal in both lines here, unlike the read trace: storing 0x1234 in word 16
        // prints "Wrote 0x1234 to word 16".
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Wrote 0x%04x to word %d\n", Data, Word);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Write to word %d failed code %08x %s", Word, Status,
                                 CodeText(Status));
        }
    }
};
struct TraceReadEepromBuffer16 : NoTrace {
    // The buffer pointer is unnamed because its contents are not logged. The success line gives
    // the count the caller asked for and the starting word.
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Word, UINT32 Count, UINT16*) {
        // Count is zero-padded decimal and the offset is hex, so 64 words from word 16 print as
        // "Read 0064 words from offset 0x0010".
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Read %04d words from offset 0x%04x\n", Count, Word);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Read from offset 0x%04x failed code %08x %s", Word, Status,
                                 CodeText(Status));
        }
    }
};
struct TraceWriteEepromBuffer16 : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, UINT32 Word, UINT32 Count, UINT16*) {
        // A failed buffer write names the starting word and the status but not the count, so the
        // log does not tell how many words were meant.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Writen buffer of %04d words from offset 0x%04x\n", Count, Word);
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Write buffer from offset 0x%04x failed code %08x %s", Word, Status,
                                 CodeText(Status));
        }
    }
};

struct TraceGetFirmwareStatus : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, TOVI_FIRMWARE_STATUS*) {
        // The success line says only that the call worked; the status structure itself is not
        // shown, which is why its parameter has no name.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Firmware status read successfully.");
        } else {
            // The failure adds the error bit to the entry bit in the mask, while success carries
            // the entry bit alone. The status prints in decimal here, not in hex as in the EEPROM
            // lines.
            ToviMaskedDebugPrint(TOVI_DEBUG_ERROR | TOVI_DEBUG_FUNCTION_ENTRY,
                                 "Firmware status read failed with status code %d: %s", Status, CodeText(Status));
        }
    }
};
struct TraceGetFirmwareVersion : NoTrace {
    static void Result(TOVI_STATUS Status, TOVI_ADAPTER_HANDLE, CHAR*) {
        // Mirrors the firmware status trace. The version text is left out of the line, so the CHAR
        // pointer is never touched here.
        if (Status == TOVI_SUCCESS) {
            ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Firmware version read successfully.");
        } else {
            ToviMaskedDebugPrint(TOVI_DEBUG_ERROR | TOVI_DEBUG_FUNCTION_ENTRY,
                                 "Firmware version read failed with status code %d: %s", Status, CodeText(Status));
        }
    }
};

}  // namespace

// ---- the plain operations ----------------------------------------------------------------
#define TOVI_API_DEFINE_S(member, result, parameters, arguments, name, bad, empty, needs, trace) \
    result name parameters {                                                                     \
        using Answer = result;                                                                   \
        (void)TOVI_H;                                                                            \
        TOVI_API_CHECKED_CALL(member, arguments, bad, empty, needs, trace)                       \
    }
// The S form above differs from this one by a single step: it evaluates the invalid-handle code
// before the entry trace and the lookup. Here the bad answer is evaluated only when the handle is
// refused.
#define TOVI_API_DEFINE_P(member, result, parameters, arguments, name, bad, empty, needs, trace) \
    result name parameters {                                                                     \
        using Answer = result;                                                                   \
        TOVI_API_CHECKED_CALL(member, arguments, bad, empty, needs, trace)                       \
    }
// P and Z share one body. The number answered for a bad handle comes from the bad argument of the
// row, so a row needs the right bad value as well as the right pattern letter.
#define TOVI_API_DEFINE_Z TOVI_API_DEFINE_P
// The shared body of S, P and Z. The order is fixed: entry trace, live-adapter lookup, needs, slot
// read, call, result trace. The needs come after the lookup, so they may use adapter. An early
// return from the lookup or from a need skips the result trace. An empty slot does not return
// early: its answer goes through trace::Result like a real one. The arguments come with their
// parentheses, so they can follow a function name directly, and are unwrapped where the status
// must go in front of them.
#define TOVI_API_CHECKED_CALL(member, arguments, bad, empty, needs, trace)               \
    trace::Entry arguments;                                                              \
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);                          \
    if (adapter == nullptr) return static_cast<Answer>(bad);                             \
    TOVI_API_EXPAND needs const auto slot = adapter->NdiFunctions.member;                \
    const Answer answer = slot == nullptr ? static_cast<Answer>(empty) : slot arguments; \
    trace::Result(answer, TOVI_API_EXPAND arguments);                                    \
    return answer;
// Has no trace calls, so a trace named in a V row has no effect. Each path returns directly and no
// answer is kept in a variable. The slot's answer is returned without a cast, while bad and empty
// are cast to the result type.
#define TOVI_API_DEFINE_V(member, result, parameters, arguments, name, bad, empty, needs, trace) \
    result name parameters {                                                                     \
        using Answer = result;                                                                   \
        TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);                              \
        if (adapter == nullptr) return static_cast<Answer>(bad);                                 \
        TOVI_API_EXPAND needs const auto slot = adapter->NdiFunctions.member;                    \
        if (slot == nullptr) return static_cast<Answer>(empty);                                  \
        return slot arguments;                                                                   \
    }
// Rows with this pattern generate nothing, so their operation has to be written by hand. Giving
// such a row another pattern as well would define the function twice.
#define TOVI_API_DEFINE_OWN(...)
// Also expands to nothing, which lets a row stand in the slot list without producing an operation
// here.
#define TOVI_API_DEFINE_NONE(...)
// Picks the generator by pasting the pattern letter onto TOVI_API_DEFINE_, so S selects
// TOVI_API_DEFINE_S. A parameter next to ## is pasted without being expanded first, so the pattern
// must already be a plain letter when it arrives. The slot argument is dropped here.
#define TOVI_API_DEFINE_(slot, member, result, parameters, arguments, pattern, name, bad, empty, needs, trace) \
    TOVI_API_DEFINE_##pattern(member, result, parameters, arguments, name, bad, empty, needs, trace)
// This extra step is needed because a row's operation is one parenthesised group. Passing it
// through __VA_ARGS__ expands the group into separate arguments before TOVI_API_DEFINE_ counts
// them; without it, the whole group would arrive as a single argument.
#define TOVI_API_DEFINE_PASS(...) TOVI_API_DEFINE_(__VA_ARGS__)
#define TOVI_API_DEFINE(slot, member, type, result, parameters, arguments, operation) \
    TOVI_API_DEFINE_PASS(slot, member, result, parameters, arguments, TOVI_API_EXPAND operation)

// Applies the generator to the rows of the slot list, which defines the plain operations at this
// point. The trace structs and pattern macros above must therefore stay above this line.
TOVI_NDI_FUNCTION_SLOTS(TOVI_API_DEFINE)

// ---- forms without a queue, and the confirmed transmits ------------------------------------
namespace {

// Stands in for a timeout of 0 in the confirmed transmits.
constexpr UINT32 kDefaultConfirmTimeout = 500;

// Zero means "use the default", so a caller cannot ask for a wait of zero: 0 becomes 500, while 1
// stays 1 and 2000 stays 2000.
UINT32 ConfirmTimeout(UINT32 Timeout) {
    return Timeout == 0 ? kDefaultConfirmTimeout : Timeout;
}

}  // namespace

// Sends through the queue slot, using the adapter's current transmit queue. The queue is asked for
// only after the handle has passed, and no range test follows because the number does not come
// from the caller.
TOVI_STATUS ToviTransmitData(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength, UINT32* TransmitFlags) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDataOnQueue>(
        *adapter, Handle, ToviGetCurrentTxQueue(Handle), Data, DataLength, TransmitFlags);
}

TOVI_STATUS ToviTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                              UINT32 Timeout, UINT32* TransmitFlags) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The order matters: the queue count is asked for only once the adapter is known to be live.
    // With 4 queues, 0 to 3 pass and 4 is refused. A queue out of range gets the same
    // invalid-handle code as a bad handle, so the caller cannot tell the two apart by the status.
    if (adapter == nullptr || Queue >= ToviGetTxQueueCount(Handle)) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDataOnQueueAndConfirm>(
        *adapter, Handle, Queue, Data, DataLength, ConfirmTimeout(Timeout), TransmitFlags);
}

// Shares its slot with the form that takes a queue and differs in where the queue number comes
// from: the current transmit queue replaces the caller's number and its range test.
TOVI_STATUS ToviTransmitDataAndConfirm(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength, UINT32 Timeout,
                                       UINT32* TransmitFlags) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDataOnQueueAndConfirm>(
        *adapter, Handle, ToviGetCurrentTxQueue(Handle), Data, DataLength, ConfirmTimeout(Timeout), TransmitFlags);
}

TOVI_STATUS ToviTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                     UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                     void* TxDescriptor) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Same rule as ToviTransmitDataOnQueueAndConfirm: an out-of-range queue answers the
    // invalid-handle code.
    if (adapter == nullptr || Queue >= ToviGetTxQueueCount(Handle)) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDataAndDescOnQueueAndConfirm>(
        *adapter, Handle, Queue, Data, DataLength, ConfirmTimeout(Timeout), TransmitFlags, TxDescriptor);
}

// Passes the descriptor alone to the queue slot; there is no data buffer, length or flags in this
// form.
TOVI_STATUS ToviTransmitDescriptor(TOVI_ADAPTER_HANDLE Handle, void* TxDescriptor) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDescriptorOnQueue>(
        *adapter, Handle, ToviGetCurrentTxQueue(Handle), TxDescriptor);
}

// The receive side of the current-queue forms: it asks for the current receive queue, which is
// chosen separately from the transmit one. DataLength is a pointer here, unlike in the transmit
// forms, and goes to the slot unchanged.
TOVI_STATUS ToviReceiveData(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength, UINT32* ReceiveFlags) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReceiveDataOnQueue>(
        *adapter, Handle, ToviGetCurrentRxQueue(Handle), Data, DataLength, ReceiveFlags);
}

TOVI_STATUS ToviReceiveDataAndDescriptor(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags, void* RxDescriptor) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // The descriptor form has a slot of its own. A module that fills just the plain receive slot
    // does not serve this call, and no fallback to plain receive is made.
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReceiveDataAndDescriptorOnQueue>(
        *adapter, Handle, ToviGetCurrentRxQueue(Handle), Data, DataLength, ReceiveFlags, RxDescriptor);
}

// Does not test ResourceCount itself, unlike the receive counterpart below; the pointer goes to
// the slot as it came.
TOVI_STATUS ToviGetTransmitResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetTransmitResourceCountOnQueue>(
        *adapter, Handle, ToviGetCurrentTxQueue(Handle), ResourceCount);
}

TOVI_STATUS ToviGetReceiveResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Here a bad handle and a null ResourceCount both answer TOVI_INVALID_PARAMETER. The transmit
    // counterpart answers the invalid-handle code for a bad handle, so callers should not expect
    // the same code from the pair.
    if (adapter == nullptr || ResourceCount == nullptr) return TOVI_INVALID_PARAMETER;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetReceiveResourceCountOnQueue>(
        *adapter, Handle, ToviGetCurrentRxQueue(Handle), ResourceCount);
}

// The unconfirmed form with a descriptor. It takes no timeout, so ConfirmTimeout plays no part
// here.
TOVI_STATUS ToviTransmitDataAndDescriptor(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags, void* TxDescriptor) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncTransmitDataAndDescriptorOnQueue>(
        *adapter, Handle, ToviGetCurrentTxQueue(Handle), Data, DataLength, TransmitFlags, TxDescriptor);
}

// ---- public forms that fix a parameter of their slot ----------------------------------------
namespace {

// Common body of the validate and update operations below. One slot serves both, and Update tells
// the module which is wanted, so a change to the checks here affects both.
TOVI_STATUS EvaluateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                      BOOLEAN Update) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncEvaluateManageabilityCrcs>(
        *adapter, Handle, EepromImage, EepromImageSize, Update);
}

}  // namespace

// Passes FALSE for Update, which is the sole difference from ToviUpdateManageabilityCrcs.
TOVI_STATUS ToviValidateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize) {
    return EvaluateManageabilityCrcs(Handle, EepromImage, EepromImageSize, FALSE);
}

TOVI_STATUS ToviUpdateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize) {
    return EvaluateManageabilityCrcs(Handle, EepromImage, EepromImageSize, TRUE);
}

TOVI_STATUS ToviUpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                  UINT32 BufferSize) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // The handle is tested first, so a bad handle with a bad buffer answers the handle code.
    // TOVI_FLASH_MODULE_FREE_AREA_4 is the highest module accepted; an enumerator added after it
    // would be refused until this bound is moved.
    if (Buffer == nullptr || BufferSize == 0 || Module > TOVI_FLASH_MODULE_FREE_AREA_4) return TOVI_INVALID_PARAMETER;
    // The slot takes one more argument than the public form, fixed at 0 here. It is written as
    // UINT32{0} because a bare 0 would have the type int.
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncUpdateFlashModule>(*adapter, Handle, Module, UINT32{0},
                                                                                    Buffer, BufferSize);
}

// ---- queue 0 --------------------------------------------------------------------------------
namespace {

// ForQueue names the per-queue slot and Whole the operation without a queue number. Both are
// template arguments, so the receive and transmit forms share these steps. Whole must match the
// signature exactly, with Control as a void pointer.
template <auto ForQueue, TOVI_STATUS (*Whole)(TOVI_ADAPTER_HANDLE, void*)>
TOVI_STATUS ControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* Control) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (Control == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviCallStatusSlot<ForQueue>(*adapter, Handle, QueueNumber, Control);
    // A module without per-queue support can still serve queue 0 through the whole-adapter
    // operation. When the slot answers "Not Implemented", queue 0 returns whatever Whole answers,
    // while queue 1 returns "Not Implemented". Any other failure is passed on without a second
    // try.
    if (status == TOVI_NI && QueueNumber == 0) return Whole(Handle, Control);
    return status;
}

// Member is the slot for the transmit or the receive side; the two public setters below differ in
// that alone.
template <auto Member>
TOVI_STATUS SetCurrentQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const TOVI_STATUS status = _ToviCallStatusSlot<Member>(*adapter, Handle, QueueNumber);
    // Choosing queue 0 on a module that cannot switch queues counts as success, and nothing is
    // stored here. Queue 1 on the same module keeps "Not Implemented", so the caller learns that
    // the switch did not happen.
    return status == TOVI_NI && QueueNumber == 0 ? TOVI_SUCCESS : status;
}

}  // namespace

TOVI_STATUS ToviGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl) {
    return ControlStructureForQueue<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetRxControlStructureForQueue,
                                    ToviGetRxControlStructure>(Handle, QueueNumber, RxControl);
}

TOVI_STATUS ToviGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl) {
    return ControlStructureForQueue<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetTxControlStructureForQueue,
                                    ToviGetTxControlStructure>(Handle, QueueNumber, TxControl);
}

TOVI_STATUS ToviSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
    return SetCurrentQueue<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetCurrentTxQueue>(Handle, QueueNumber);
}

TOVI_STATUS ToviSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
    return SetCurrentQueue<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetCurrentRxQueue>(Handle, QueueNumber);
}

// ---- packets and sizes -----------------------------------------------------------------------
TOVI_STATUS ToviLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize,
                            UINT32* PacketCount) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Handle and queue faults answer TOVI_INVALID_PARAMETER here, not the invalid-handle code used
    // by the confirmed transmits.
    if (adapter == nullptr || Queue >= ToviGetTxQueueCount(Handle)) return TOVI_INVALID_PARAMETER;
    UINT32 maxPacketSize = 0;
    // If the limit cannot be read it becomes 0, and every nonzero packet size is then over the
    // limit and refused below.
    if (ToviGetMaxPacketSize(Handle, &maxPacketSize) != TOVI_SUCCESS) maxPacketSize = 0;
    // PacketSize is tested for zero before the remainder is taken, which keeps the division
    // defined; keep that order. The buffer must hold a whole number of packets: 3000 bytes with
    // packets of 1500 passes, 3200 leaves 200 over and is refused. A packet exactly as large as
    // the maximum is accepted.
    if (Data == nullptr || PacketCount == nullptr || BufferSize == 0 || PacketSize == 0 || BufferSize < PacketSize ||
        PacketSize > maxPacketSize || BufferSize % PacketSize != 0) {
        return TOVI_INVALID_PARAMETER;
    }
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncLoadPackets>(*adapter, Handle, Queue, Data, BufferSize,
                                                                              PacketSize, PacketCount);
}

// Lets the module refresh the size first and then reads it from the adapter, so the read has to
// stay after the call. With an empty slot the value already stored is handed out, and the answer
// is still success.
TOVI_STATUS ToviGetMaxPacketSize(TOVI_ADAPTER_HANDLE Handle, UINT32* MaxPacketSize) {
    const TOVI_STATUS handleInvalid = TOVI_H;
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A null output pointer shares the invalid-handle code with a bad handle. ToviLoadPackets does
    // not depend on which it was, since it treats any failure as a limit of 0.
    if (adapter == nullptr || MaxPacketSize == nullptr) return handleInvalid;
    // The module's calculation stores the size in the adapter; its answer is not needed.
    if (const auto calculate = adapter->NdiFunctions.ToviFuncCalculateMaxPacketSize; calculate != nullptr) {
        (void)calculate(Handle);
    }
    *MaxPacketSize = adapter->MaxPacketSize;
    return TOVI_SUCCESS;
}

// ---- interrupt capabilities -------------------------------------------------------------------
TOVI_STATUS ToviGetMsiXCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* p1, TOVI_PHYSICAL_ADDRESS* p2, UINT32* p3,
                                    UINT32* p4, BOOLEAN* p5) {
    // The five outputs are required and are tested before the handle. This also makes the zeroing
    // below possible without further tests.
    if (p1 == nullptr || p2 == nullptr || p3 == nullptr || p4 == nullptr || p5 == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetMsiXCapabilities>(
        *adapter, Handle, p1, p2, p3, p4, p5);
    // The outputs are cleared so that a caller who overlooks the status does not read leftover
    // values, yet the status stays "Not Implemented". After any other failure the outputs remain
    // as the slot left them.
    if (status == TOVI_NI) {
        *p1 = 0;
        *p2 = 0;
        *p3 = 0;
        *p4 = 0;
        *p5 = FALSE;
    }
    return status;
}

// Follows the MSI-X form with two outputs, but a bad handle answers the invalid-handle code here,
// while the MSI-X form answers TOVI_INVALID_PARAMETER for it.
TOVI_STATUS ToviGetMsiCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* p1, BOOLEAN* p2) {
    if (p1 == nullptr || p2 == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS handleInvalid = TOVI_H;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetMsiCapabilities>(*adapter, Handle, p1, p2);
    // Clears both outputs for a module without this function and still reports "Not Implemented".
    if (status == TOVI_NI) {
        *p1 = 0;
        *p2 = FALSE;
    }
    return status;
}

TOVI_STATUS ToviGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                           BOOLEAN* ContiguousQueuesInPool) {
    // The defaults are written before the handle is looked at, so a bad handle or an empty slot
    // leaves the caller with one pool of one contiguous queue and TOVI_SUCCESS. Each output may be
    // null and is then skipped here. A filled slot gets the same pointers, may overwrite the
    // defaults, and its status is returned.
    if (Pools != nullptr) *Pools = 1;
    if (QueuesPerPool != nullptr) *QueuesPerPool = 1;
    if (ContiguousQueuesInPool != nullptr) *ContiguousQueuesInPool = TRUE;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_SUCCESS;
    const auto slot = adapter->NdiFunctions.ToviFuncGetNoOfKqselPoolsSupported;
    if (slot == nullptr) return TOVI_SUCCESS;
    return slot(Handle, Pools, QueuesPerPool, ContiguousQueuesInPool);
}

// ---- alternate RAM --------------------------------------------------------------------------------
namespace {

// A size that cannot be read refuses every address.
UINT32 AltRamSize(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 size = 0;
    // Set back to 0 on failure because the failed call may have changed it. Addresses are
    // unsigned, so Address >= 0 holds for any address and the callers below refuse it.
    if (ToviGetAltRamSize(Handle, &size) != TOVI_SUCCESS) size = 0;
    return size;
}

}  // namespace

TOVI_STATUS ToviReadAltRam32(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
    // Printed before any test, so refused calls appear in the log too.
    ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Enter ToviReadAltRam32 function, Address: %x\n", Address);
    const UINT32 size = AltRamSize(Handle);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The size is the first address out of range: with a size of 0x400, address 0x3ff passes and
    // 0x400 is refused. A bad handle answers the same code as a bad address.
    if (adapter == nullptr || Address >= size) return TOVI_INVALID_PARAMETER;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadAltRam32>(*adapter, Handle, Address, Value);
}

TOVI_STATUS ToviWriteAltRam32(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
    // The value is logged before the write is tried, so this line alone does not show that the
    // write took place.
    ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Enter ToviWriteAltRam32 function, Address: %x, Value: %x\n",
                         Address, Value);
    const UINT32 size = AltRamSize(Handle);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Address >= size) return TOVI_INVALID_PARAMETER;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteAltRam32>(*adapter, Handle, Address, Value);
}

// The block form has a slot of its own and is not built from repeated 32-bit reads, so a module
// has to fill both slots to serve both operations.
TOVI_STATUS ToviReadAltRam(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer) {
    ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Enter ToviReadAltRam function, Address: %x, BufferSize: %x\n",
                         Address, BufferSize);
    const UINT32 size = AltRamSize(Handle);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Buffer == nullptr || Address >= size) return TOVI_INVALID_PARAMETER;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadAltRam>(*adapter, Handle, Address, BufferSize,
                                                                             Buffer);
}

TOVI_STATUS ToviWriteAltRam(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer) {
    ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Enter ToviWriteAltRam function, Address: %x, BufferSize: %x\n",
                         Address, BufferSize);
    const UINT32 size = AltRamSize(Handle);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A null buffer, a bad handle and a start address outside the RAM share one answer, and the
    // slot is not called for any of them.
    if (adapter == nullptr || Buffer == nullptr || Address >= size) return TOVI_INVALID_PARAMETER;
    return _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteAltRam>(*adapter, Handle, Address, BufferSize,
                                                                              Buffer);
}
