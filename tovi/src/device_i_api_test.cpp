// The plain adapter operations, one row each: what a bad handle, an empty
// slot, each refused argument and a good call answer, and what reaches the
// slot. The expected answers are written here by hand, not taken from the
// slot list the operations are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using Table = TOVI_NDI_FUNCTION_TABLE;
using tovi_test_module::SlotRecorder;

constexpr TOVI_STATUS kH = tovi_test::kAdapterHandleInvalid;
constexpr TOVI_STATUS kNI = tovi_test::kNotImplemented;
constexpr char kHText[] = "Adapter handle is invalid";
constexpr char kNIText[] = "Not Implemented";

// What a bad handle and an empty slot answer, and whether the operation makes H itself.
struct Pattern {
    UINT64 bad;
    UINT64 empty;
    bool status;
    bool makesH;
};
constexpr Pattern S{kH, kNI, true, true};
constexpr Pattern P{1, kNI, true, false};
constexpr Pattern Z{0, kNI, true, false};
// Once read without a handle check; a bad handle now answers H.
constexpr Pattern N{kH, kNI, true, true};
constexpr Pattern V(UINT64 bad, UINT64 empty) {
    return {bad, empty, false, false};
}
constexpr Pattern V(UINT64 value) {
    return V(value, value);
}

template <typename T>
T As(UINT64 value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(value));
    } else {
        return static_cast<T>(value);
    }
}

// What a filled slot answers: distinct from every default and status the operations make.
template <typename T>
T Distinct() {
    if constexpr (std::is_pointer_v<T>)
        return As<T>(0x7A5A5000);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(1);
    else if constexpr (sizeof(T) == 1)
        return static_cast<T>(0x02);  // a BOOLEAN that is not TRUE
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(0xBEEF);
    else
        return static_cast<T>(0x12345678);
}

alignas(16) unsigned char Storage[64 * 16];

template <typename Function>
struct NoOp;
template <typename Result, typename... Arguments>
struct NoOp<Result (*)(Arguments...)> {
    static Result Call(Arguments...) { return Result(); }
};

// A good argument for parameter `index`. Narrow integers are given wider
// values (0x5A5A01A0 + index) at the call, so only their low bits reach the slot.
template <typename T>
T Argument(size_t index) {
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        return &NoOp<T>::Call;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(&Storage[64 * index]);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(1);
    } else if constexpr (std::is_integral_v<T>) {
        const UINT64 wide = 0x5A5A5A5A5A5A01A0ull + index;
        return static_cast<T>(wide);
    } else {
        T value;
        std::memset(&value, 0x5A + static_cast<int>(index), sizeof value);
        return value;
    }
}

template <typename T>
bool Same(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Tuple, size_t... I>
std::string Differences(const Tuple& got, const Tuple& want, std::index_sequence<I...>) {
    std::string text;
    ((text += Same(std::get<I>(got), std::get<I>(want)) ? "" : " argument " + std::to_string(I) + " differs;"), ...);
    return text;
}
template <typename... T>
std::string Differences(const std::tuple<T...>& got, const std::tuple<T...>& want) {
    return Differences(got, want, std::index_sequence_for<T...>{});
}

// p<N> (counted after the handle) set to `value`.
template <size_t N, typename Value>
struct Setting {
    Value value;
};
template <size_t N, typename Value>
Setting<N, Value> Set(Value value) {
    return {value};
}
template <size_t N>
Setting<N, std::nullptr_t> Null() {
    return {nullptr};
}

class Adapters {
public:
    // After the adapter table is reset.
    void List() {
        live_->DeviceLocation = tovi_test::Slot(3, 0, 1);
        for (auto& entry : Global_ToviAdapters) {
            if (entry == nullptr) {
                entry = live_.get();
                break;
            }
        }
    }
    TOVI_ADAPTER_HANDLE Live() const { return live_.get(); }
    // The live adapter's copy, slots and all, that the table does not list.
    TOVI_ADAPTER_HANDLE Stray() {
        *stray_ = *live_;
        return stray_.get();
    }

private:
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> live_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> stray_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
};

// One operation's row, checked when the object goes:
//   Row<&Table::Member>(adapters, "Name", Name, S).Refuse(1, Null<2>()).Good(Set<1>(16));
template <auto Member, typename Function>
class Row;

template <auto Member, typename R, typename... Params>
class Row<Member, R (*)(TOVI_ADAPTER_HANDLE, Params...)> {
    using Wrapper = R (*)(TOVI_ADAPTER_HANDLE, Params...);
    using Arguments = std::tuple<Params...>;
    using Slot = std::remove_cvref_t<decltype(std::declval<Table&>().*Member)>;
    static_assert(std::is_same_v<Slot, Wrapper>, "the operation takes its slot's parameters");

public:
    Row(Adapters& adapters, const char* name, Wrapper wrapper, Pattern pattern,
        std::source_location where = std::source_location::current())
        : adapters_(adapters), name_(name), where_(where), wrapper_(wrapper), pattern_(pattern), good_(Good()) {}

    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Changes the good call's arguments.
    template <typename... Settings>
    Row& With(Settings... settings) {
        (Apply(good_, settings), ...);
        return *this;
    }
    // The good call with these changes is refused with `answer`.
    template <typename... Settings>
    Row& Refuse(UINT64 answer, Settings... settings) {
        Arguments arguments = good_;
        (Apply(arguments, settings), ...);
        refused_.push_back({arguments, As<R>(answer)});
        return *this;
    }
    // The good call with these changes also reaches the slot.
    template <typename... Settings>
    Row& Passes(Settings... settings) {
        Arguments arguments = good_;
        (Apply(arguments, settings), ...);
        passes_.push_back(arguments);
        return *this;
    }
    // What the filled slot answers.
    Row& Answering(UINT64 answer) {
        answer_ = As<R>(answer);
        return *this;
    }

    ~Row() { Check(); }

private:
    template <size_t N, typename Value>
    static void Apply(Arguments& arguments, const Setting<N, Value>& setting) {
        using T = std::tuple_element_t<N - 1, Arguments>;
        std::get<N - 1>(arguments) = static_cast<T>(setting.value);
    }

    static Arguments Good() {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return Arguments{Argument<std::tuple_element_t<I, Arguments>>(I + 1)...};
        }
        (std::index_sequence_for<Params...>{});
    }

    R Call(TOVI_ADAPTER_HANDLE handle, const Arguments& arguments) const {
        return std::apply(wrapper_, std::tuple_cat(std::make_tuple(handle), arguments));
    }

    void Check() {
        testing::ScopedTrace trace(where_.file_name(), static_cast<int>(where_.line()), name_);
        const TOVI_ADAPTER_HANDLE live = adapters_.Live();
        std::optional<SlotRecorder<Member>> slot;
        slot.emplace(live, answer_);

        tovicodes_testing::ResetState();
        EXPECT_EQ(Call(nullptr, good_), As<R>(pattern_.bad)) << "null handle";
        if (pattern_.makesH) ExpectText(kH, kHText);
        EXPECT_EQ(Call(adapters_.Stray(), good_), As<R>(pattern_.bad)) << "unlisted handle";
        EXPECT_TRUE(slot->Calls().empty()) << "a bad handle reached the slot";

        for (size_t i = 0; i < refused_.size(); ++i) {
            tovicodes_testing::ResetState();
            EXPECT_EQ(Call(live, refused_[i].first), refused_[i].second) << "refusal " << i;
            if constexpr (std::is_same_v<R, TOVI_STATUS>) {
                if (pattern_.status && refused_[i].second == kH) ExpectText(kH, kHText);
            }
            EXPECT_TRUE(slot->Calls().empty()) << "refusal " << i << " reached the slot";
        }

        EXPECT_EQ(Call(live, good_), answer_) << "the slot's answer passes unchanged";
        std::vector<Arguments> expected{good_};
        for (const Arguments& arguments : passes_) {
            EXPECT_EQ(Call(live, arguments), answer_);
            expected.push_back(arguments);
        }
        const auto& calls = slot->Calls();
        EXPECT_EQ(calls.size(), expected.size()) << "each good call reaches the slot once";
        for (size_t i = 0; i < std::min(calls.size(), expected.size()); ++i) {
            const auto want = std::tuple_cat(std::make_tuple(live), expected[i]);
            EXPECT_EQ(Differences(calls[i], want), "") << "call " << i;
        }

        slot.reset();
        tovicodes_testing::ResetState();
        EXPECT_EQ(Call(live, good_), As<R>(pattern_.empty)) << "empty slot";
        if (pattern_.status) ExpectText(kNI, kNIText);
    }

    static void ExpectText(TOVI_STATUS status, const char* text) {
        const CHAR* registered = ToviGetStatusCodeDescription(status);
        EXPECT_STREQ(registered == nullptr ? "(none)" : registered, text) << "made with its text";
    }

    Adapters& adapters_;
    const char* name_;
    std::source_location where_;
    Wrapper wrapper_;
    Pattern pattern_;
    Arguments good_;
    R answer_ = Distinct<R>();
    std::vector<std::pair<Arguments, R>> refused_;
    std::vector<Arguments> passes_;
};

#define ROW(member, wrapper, pattern) Row<&Table::member, decltype(&wrapper)>(adapters_, #wrapper, &wrapper, pattern)

class ApiTableTest : public testing::Test {
protected:
    void SetUp() override {
        Reset();
        adapters_.List();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
    }

    Adapters adapters_;
    TOVI_ADAPTER_HANDLE Live() const { return adapters_.Live(); }
};

constexpr UINT32 kTxQueues = 4;
constexpr UINT32 kRxQueues = 3;
constexpr UINT32 kMsixBytes = 0x40;

// ---- the table ----------------------------------------------------------------------

TEST_F(ApiTableTest, AdapterAndAdminQueue) {
    ROW(ToviFuncStopAdapter, ToviStopAdapter, S);
    ROW(ToviFuncSetIoMode, ToviSetIoMode, S).With(Set<1>(TOVI_IO_MODE_PORT), Set<2>(TOVI_IO_MODE_MEMORY));
    ROW(ToviFuncToggleAdapterLed, ToviToggleAdapterLed, S).With(Set<1>(0x101u));
    ROW(ToviFuncToviInitializeAdminQ, ToviInitializeAdminQ, S).Refuse(1, Set<1>(0u));
    ROW(ToviFuncToviShutdownAdminQ, ToviShutdownAdminQ, S);
    ROW(ToviFuncToviSendAdminQCmd, ToviSendAdminQCmd, S)
        .With(Set<4>(8u), Set<5>(0x1FFu))
        .Refuse(1, Null<1>())
        .Refuse(1, Set<2>(0u))
        .Refuse(1, Set<4>(0u))  // a buffer with no size
        .Refuse(1, Null<3>())   // a size with no buffer
        .Passes(Null<3>(), Set<4>(0u));
    ROW(ToviFuncToviClearSendAdminQ, ToviClearSendAdminQ, S);
    ROW(ToviFuncToviReceiveAdminQCmd, ToviReceiveAdminQCmd, S)
        .With(Set<4>(8u))
        .Refuse(1, Null<1>())
        .Refuse(1, Set<2>(0u))
        .Refuse(1, Set<4>(0u))
        .Refuse(1, Null<3>())
        .Passes(Null<3>(), Set<4>(0u));
}

TEST_F(ApiTableTest, RegistersAndMsiX) {
    ROW(ToviFuncGetRegisterSetAddress, ToviGetRegisterSetAddress, V(0));
    ROW(ToviFuncReadMacRegister32, ToviReadMacRegister32, P).With(Set<1>(0x5400u)).Refuse(1, Null<2>());
    ROW(ToviFuncReadMacRegister16, ToviReadMacRegister16, P).Refuse(1, Null<2>());
    ROW(ToviFuncReadMacRegister8, ToviReadMacRegister8, P).Refuse(1, Null<2>());
    ROW(ToviFuncWriteMacRegister32, ToviWriteMacRegister32, S);
    ROW(ToviFuncWriteMacRegister16, ToviWriteMacRegister16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteMacRegister8, ToviWriteMacRegister8, S).With(Set<2>(0x1FFu));
    ROW(ToviFuncGetRegisterSetIoAddress, ToviGetRegisterSetIoAddress, V(0));
    ROW(ToviFuncGetMsixMemorySize, ToviGetMsixMemorySize, V(0));
    {
        SlotRecorder<&Table::ToviFuncGetMsixMemorySize> size(Live(), kMsixBytes);
        ROW(ToviFuncReadMsixMemory32, ToviReadMsixMemory32, Z)
            .With(Set<1>(kMsixBytes / 4 - 1))
            .Refuse(1, Set<1>(kMsixBytes / 4))  // 4 x p1 is the size
            .Refuse(1, Set<1>(0x40000000u))     // 4 x p1 past 32 bits
            .Refuse(1, Null<2>());
        ROW(ToviFuncWriteMsixMemory32, ToviWriteMsixMemory32, Z)
            .With(Set<1>(kMsixBytes / 4 - 1))
            .Refuse(1, Set<1>(kMsixBytes / 4))
            .Refuse(1, Set<1>(0x40000000u));
    }
}

TEST_F(ApiTableTest, Phy) {
    ROW(ToviFuncGetPhyAddress, ToviGetPhyAddress, V(0xFFFFFFFF));
    ROW(ToviFuncGetPhyId, ToviGetPhyId, P).Refuse(1, Null<1>());
    ROW(ToviFuncReadPhyRegister16, ToviReadPhyRegister16, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadPhyRegister16Ex, ToviReadPhyRegister16Ex, S).Refuse(1, Null<3>());
    ROW(ToviFuncWritePhyRegister16, ToviWritePhyRegister16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWritePhyRegister16Ex, ToviWritePhyRegister16Ex, S).With(Set<3>(0x1ABCDu));
    ROW(ToviFuncReadMphyRegister32, ToviReadMphyRegister32, S).Refuse(1, Null<2>());
    ROW(ToviFuncWriteMphyRegister32, ToviWriteMphyRegister32, S);
    ROW(ToviFuncGetPhyFirmwareVersion, ToviGetPhyFirmwareVersion, P).Refuse(1, Null<1>());
    ROW(ToviFuncReadI2CEeprom8, ToviReadI2CEeprom8, S).With(Set<1>(0x1FFu)).Refuse(1, Null<2>());
    ROW(ToviFuncWriteI2CEeprom8, ToviWriteI2CEeprom8, S).With(Set<1>(0x1FEu), Set<2>(0x1FFu));
    ROW(ToviFuncReadI2CByte, ToviReadI2CByte, S).Refuse(1, Null<3>());
    ROW(ToviFuncWriteI2CByte, ToviWriteI2CByte, S);
    ROW(ToviFuncReadAnalogReg8, ToviReadAnalogReg8, S).Refuse(1, Null<3>());
    ROW(ToviFuncWriteAnalogReg8, ToviWriteAnalogReg8, S).With(Set<3>(0x1FFu));
    ROW(ToviFuncSetMphyGbeMode, ToviSetMphyGbeMode, P);
    ROW(ToviFuncSetMphyKroltMode, ToviSetMphyKroltMode, P);
    ROW(ToviFuncSetMphyLoopbackInKroltMode, ToviSetMphyLoopbackInKroltMode, P);
    ROW(ToviFuncSetPhyDevice, ToviSetPhyDevice, S);
    ROW(ToviFuncSetPhyAddress, ToviSetPhyAddress, S);
}

TEST_F(ApiTableTest, ResourcesAndQueues) {
    ROW(ToviFuncAllocateTransmitResources, ToviAllocateTransmitResources, S);
    ROW(ToviFuncAllocateTxBlastResources, ToviAllocateTxBlastResources, S).Refuse(kH, Null<2>());
    ROW(ToviFuncAllocateReceiveResources, ToviAllocateReceiveResources, S);
    ROW(ToviFuncFreeTransmitResources, ToviFreeTransmitResources, S);
    ROW(ToviFuncFreeReceiveResources, ToviFreeReceiveResources, S);
    ROW(ToviFuncReleaseReceiveResourcesPerQueue, ToviReleaseReceiveResourcesPerQueue, S);
    ROW(ToviFuncMoveAndSetupRxResourcesToQueue, ToviMoveAndSetupRxResourcesToQueue, S);
    ROW(ToviFuncDisableRxQueue, ToviDisableRxQueue, S);
    ROW(ToviFuncSetInterrupts, ToviSetInterrupts, S).With(Set<1>(0x101u));
    {
        SlotRecorder<&Table::ToviFuncGetTxQueueCount> tx(Live(), kTxQueues);
        SlotRecorder<&Table::ToviFuncGetRxQueueCount> rx(Live(), kRxQueues);
        const UINT32 lastTx = kTxQueues - 1;
        const UINT32 lastRx = kRxQueues - 1;
        ROW(ToviFuncTransmitDataOnQueue, ToviTransmitDataOnQueue, S).With(Set<1>(lastTx)).Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDataOnQueueAndConfirm, ToviTransmitDataOnQueueAndConfirm, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDataAndDescOnQueueAndConfirm, ToviTransmitDataAndDescOnQueueAndConfirm, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDescriptorOnQueue, ToviTransmitDescriptorOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncReceiveDataOnQueue, ToviReceiveDataOnQueue, S).With(Set<1>(lastRx)).Refuse(kH, Set<1>(kRxQueues));
        ROW(ToviFuncReceiveDataAndDescriptorOnQueue, ToviReceiveDataAndDescriptorOnQueue, S)
            .With(Set<1>(lastRx))
            .Refuse(kH, Set<1>(kRxQueues));
        ROW(ToviFuncGetTransmitResourceCountOnQueue, ToviGetTransmitResourceCountOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncGetReceiveResourceCountOnQueue, ToviGetReceiveResourceCountOnQueue, P)
            .With(Set<1>(lastRx))
            .Refuse(1, Set<1>(kRxQueues))
            .Refuse(1, Null<2>());
        ROW(ToviFuncTransmitDataAndDescriptorOnQueue, ToviTransmitDataAndDescriptorOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitPackets, ToviTransmitPackets, P)
            .With(Set<1>(lastTx))
            .Refuse(1, Set<1>(kTxQueues))
            .Refuse(1, Null<5>());
    }
    // Without a count slot there is one queue of each kind.
    ROW(ToviFuncTransmitDataOnQueue, ToviTransmitDataOnQueue, S).With(Set<1>(0u)).Refuse(kH, Set<1>(1u));
    ROW(ToviFuncGetReceiveResourceCountOnQueue, ToviGetReceiveResourceCountOnQueue, P)
        .With(Set<1>(0u))
        .Refuse(1, Set<1>(1u));

    ROW(ToviFuncSetRxDescriptorType, ToviSetRxDescriptorType, Z);
    ROW(ToviFuncSetTxDescriptorType, ToviSetTxDescriptorType, Z);
    ROW(ToviFuncGetRxDescriptorType, ToviGetRxDescriptorType, V(0));
    ROW(ToviFuncGetTxDescriptorType, ToviGetTxDescriptorType, V(0));
    ROW(ToviFuncSetResourceCalculationMethod, ToviSetResourceCalculationMethod, Z).With(Set<2>(0x101u));
    ROW(ToviFuncGetSupportedResourceMethods, ToviGetSupportedResourceMethods, V(0)).With(Set<1>(0x1FFu));
    ROW(ToviFuncGetRxControlStructure, ToviGetRxControlStructure, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetTxControlStructure, ToviGetTxControlStructure, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetCurrentTxHwBuffer, ToviGetCurrentTxHwBuffer, V(0));
    ROW(ToviFuncGetCurrentRxHwBuffer, ToviGetCurrentRxHwBuffer, V(0));
    ROW(ToviFuncGiveCurrentRxResourceBackToHw, ToviGiveCurrentRxResourceBackToHw, P);
    ROW(ToviFuncEnableTxRoundRobinQueue, ToviEnableTxRoundRobinQueue, S);
    ROW(ToviFuncGetCurrentTxQueue, ToviGetCurrentTxQueue, V(0));
    ROW(ToviFuncGetCurrentRxQueue, ToviGetCurrentRxQueue, V(0));
    // Without a count slot there is one queue.
    ROW(ToviFuncGetTxQueueCount, ToviGetTxQueueCount, V(0, 1));
    ROW(ToviFuncGetRxQueueCount, ToviGetRxQueueCount, V(0, 1));
    ROW(ToviFuncGetFilterCount, ToviGetFilterCount, V(0));
    ROW(ToviFuncIsQueueEnabled, ToviIsQueueEnabled, V(FALSE)).With(Set<2>(0x101u));
    ROW(ToviFuncGetTxResourceAllocation, ToviGetTxResourceAllocationAmount, S).Refuse(kH, Null<1>());
    ROW(ToviFuncGetRxResourceAllocation, ToviGetRxResourceAllocationAmount, S).Refuse(kH, Null<1>());
    ROW(ToviFuncBlinkAdapterLeds, ToviBlinkAdapterLeds, P);
    ROW(ToviFuncLoadBlastPacket, ToviLoadBlastPacket, P);
    ROW(ToviFuncBlastTransmitPackets, ToviBlastTransmitPackets, P);
}

TEST_F(ApiTableTest, LinkAndStatistics) {
    ROW(ToviFuncGetLinkState, ToviGetLinkState, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetLinkSettings, ToviGetLinkSettings, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFlowControlPauseTime, ToviGetFlowControlPauseTime, S).Refuse(1, Null<1>());
    ROW(ToviFuncSetFlowControlPauseTime, ToviSetFlowControlPauseTime, S);
    ROW(ToviFuncGetLinkCapabilities, ToviGetLinkCapabilities, S).Refuse(kH, Null<1>());
    ROW(ToviFuncHasLinkChanged, ToviHasLinkChanged, V(FALSE));
    ROW(ToviFuncReadAdapterMacAddress, ToviReadAdapterMacAddress, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetAdapterStatistics, ToviGetAdapterStatistics, S).Refuse(1, Null<1>());
    ROW(ToviFuncClearAdapterStatistics, ToviClearAdapterStatistics, S);
    ROW(ToviFuncUpdateTxRxStatistics, ToviUpdateTxRxStatistics, S).With(Set<1>(0x101u), Set<2>(0x100u));
    ROW(ToviFuncGetHwStatFailures, ToviGetHwStatFailures, V(0));
    ROW(ToviFuncIsDeviceDriverLoaded, ToviIsDeviceDriverLoaded, V(FALSE));
    ROW(ToviFuncUnloadDeviceDriver, ToviUnloadDeviceDriver, S);
    ROW(ToviFuncReloadDeviceDriver, ToviReloadDeviceDriver, S);
    // The live adapter sits at 0000:03:00.1.
    ROW(ToviFuncGetLanPort, ToviGetLanPort, V(0, 1));
    ROW(ToviFuncGetMediaType, ToviGetMediaType, V(0xFFFF));
    ROW(ToviFuncGetSupportedPhysicalLayerType, ToviGetSupportedPhysicalLayerType, P);
    ROW(ToviFuncGetSfpType, ToviGetSfpType, V(2));
    ROW(ToviFuncSetLineLoopback, ToviSetLineLoopback, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncCheckValidTimeStamp, ToviCheckValidTimeStamp, Z);
}

TEST_F(ApiTableTest, Eeprom) {
    ROW(ToviFuncGetEepromSize, ToviGetEepromSize, S).Refuse(1, Null<1>());
    ROW(ToviFuncCalculateEepromSizeWord, ToviCalculateEepromSizeWord, S).Refuse(1, Null<1>());
    ROW(ToviFuncUpdateEepromSizeWord, ToviUpdateEepromSizeWord, S);
    ROW(ToviFuncVerifyEepromSizeWord, ToviVerifyEepromSizeWord, S);
    ROW(ToviFuncIsEepromSizeWordReadOnly, ToviIsEepromSizeWordReadOnly, V(FALSE));
    ROW(ToviFuncReadEeprom16, ToviReadEeprom16, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadEepromBuffer16, ToviReadEepromBuffer16, S).Refuse(1, Set<2>(0u)).Refuse(1, Null<3>());
    ROW(ToviFuncWriteEeprom16, ToviWriteEeprom16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteEepromBuffer16, ToviWriteEepromBuffer16, S).Refuse(1, Set<2>(0u)).Refuse(1, Null<3>());
    ROW(ToviFuncUpdateEepromChecksum, ToviUpdateEepromChecksum, S);
    ROW(ToviFuncValidateEepromChecksum, ToviValidateEepromChecksum, S);
    ROW(ToviFuncCalculateEepromChecksum, ToviCalculateEepromChecksum, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetAsfEepromSupport, ToviGetAsfEepromSupport, V(0));
    ROW(ToviFuncWriteEepromImage, ToviWriteEepromImage, S).With(Set<3>(0x101u)).Refuse(1, Null<1>());
    ROW(ToviFuncWriteEepromImageKeepConfig, ToviWriteEepromImageKeepConfig, S)
        .With(Set<3>(0x1FFu), Set<7>(0x1ABCDu))
        .Refuse(1, Null<1>());
    ROW(ToviFuncWriteSharedEepromImage, ToviWriteSharedEepromImage, S)
        .With(Set<3>(0x101u), Set<4>(0x1FFu))
        .Refuse(1, Null<1>());
    ROW(ToviFuncWriteEepromImageToBuffer, ToviWriteEepromImageToBuffer, S).Refuse(1, Null<1>());
    ROW(ToviFuncManuallyDetectEeprom, ToviManuallyDetectEeprom, S);
    ROW(ToviFuncReadPartNumberString, ToviReadPartNumberString, S).Refuse(1, Null<1>());
    ROW(ToviFuncIsEepromWordPointer, ToviIsEepromWordPointer, V(FALSE));
    ROW(ToviFuncGetEepromVersion, ToviGetEepromVersion, N);
    ROW(ToviFuncGetOtpVersion, ToviGetOtpVersion, N);
}

TEST_F(ApiTableTest, Flash) {
    ROW(ToviFuncGetFlashAddress, ToviGetFlashAddress, S);
    // Protected (1) for a bad handle, flash security not supported (3) without the slot.
    ROW(ToviFuncGetFlashProgrammingMode, ToviGetFlashProgrammingMode, V(1, 3)).Answering(TOVI_FLASH_MODE(2));
    ROW(ToviFuncIsFlashModuleSupported, ToviIsFlashModuleSupported, V(FALSE))
        .With(Set<1>(16))
        .Refuse(FALSE, Set<1>(17));
    ROW(ToviFuncGetFlashModuleSize, ToviGetFlashModuleSize, S).With(Set<1>(16)).Refuse(1, Set<1>(17));
    ROW(ToviFuncGetFlashModuleSizeFromBuffer, ToviGetFlashModuleSizeFromBuffer, S)
        .With(Set<1>(16))
        .Refuse(1, Set<1>(17));
    ROW(ToviFuncGetModuleFromComboImage, ToviGetModuleFromComboImage, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash32, ToviReadFlash32, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash16, ToviReadFlash16, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash8, ToviReadFlash8, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlashImage, ToviReadFlashImage, S);
    ROW(ToviFuncReadFlashModule, ToviReadFlashModule, S)
        .With(Set<1>(16))  // the last free area; 17 is the count
        .Refuse(1, Null<3>())
        .Refuse(1, Set<4>(0u))
        .Refuse(1, Set<1>(17));
    ROW(ToviFuncFlashWriteEnable, ToviFlashWriteEnable, S);
    ROW(ToviFuncFlashWriteDisable, ToviFlashWriteDisable, S);
    ROW(ToviFuncWriteFlash32, ToviWriteFlash32, S);
    ROW(ToviFuncWriteFlash16, ToviWriteFlash16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteFlash8, ToviWriteFlash8, S).With(Set<2>(0x1FFu));
    ROW(ToviFuncEraseFlashImage, ToviEraseFlashImage, S);
    ROW(ToviFuncEraseFlashRegion, ToviEraseFlashRegion, S);
    ROW(ToviFuncWriteFlashImage, ToviWriteFlashImage, S).Refuse(1, Null<1>());
    ROW(ToviFuncWriteFlashRegion, ToviWriteFlashRegion, S).Refuse(1, Null<1>());
    ROW(ToviFuncWriteSharedFlashImage, ToviWriteSharedFlashImage, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFlashWritePercentage, ToviGetFlashWritePercentage, S).Refuse(1, Null<1>());
    ROW(ToviFuncSelectFlashChip, ToviSelectFlashChip, Z);
    ROW(ToviFuncVerifyFlash, ToviVerifyFlash, S).Refuse(1, Null<2>());
}

TEST_F(ApiTableTest, ConfigurationFifoAndFilters) {
    ROW(ToviFuncSetRarEntry, ToviSetRarEntry, P).Refuse(1, Null<1>());
    ROW(ToviFuncGetRarEntry, ToviGetRarEntry, P).Refuse(1, Null<2>());
    ROW(ToviFuncGetConfigurationByteMap, ToviGetConfigurationByteMap, S);
    ROW(ToviFuncSetConfigurationByteMap, ToviSetConfigurationByteMap, S);
    ROW(ToviFuncGetFifoSize, ToviGetFifoSize, V(0));
    ROW(ToviFuncReadFifo32, ToviReadFifo32, P).Refuse(1, Null<2>());
    ROW(ToviFuncWriteFifo32, ToviWriteFifo32, P);
    ROW(ToviFuncReadSelectedFifo32, ToviReadSelectedFifo32, P).Refuse(1, Null<3>());
    ROW(ToviFuncGetFifoRange, ToviGetFifoRange, P).Refuse(1, Null<2>()).Refuse(1, Null<3>());
    ROW(ToviFuncInitializeOffloadCapabilities, ToviInitializeOffloadCapabilities, P);
    ROW(ToviFuncIsVlanIdEnabled, ToviIsVlanIdEnabled, V(FALSE));
    ROW(ToviFuncSetupVlanFiltering, ToviSetupVlanFiltering, P).With(Set<1>(0x101u));
    ROW(ToviFuncSetHwMacAddressPacketClassification, ToviSetHwMacAddressPacketClassification, P).With(Set<1>(0x1FFu));
    ROW(ToviFuncGetAdapterMsiXInterruptMask, ToviGetAdapterMsiXInterruptMask, V(0));
    ROW(ToviFuncGetNumberOfRarEntries, ToviGetNumberOfRarEntries, V(0));
    ROW(ToviFuncGetIpSecMaxSaCount, ToviGetIpSecMaxSecurityAssociations, V(0));
    ROW(ToviFuncGetAdapterFamily, ToviGetAdapterFamily, V(0xFFFFFFFF));
    ROW(ToviFuncSetStoreBadPacket, ToviSetStoreBadPacket, V(0)).With(Set<1>(0x101u));
    ROW(ToviFuncEnableEth2FilterRx, ToviEnableEth2FilterRx, S)
        .With(Set<1>(0x1FEu), Set<2>(0x1FDu), Set<3>(0x18100u), Set<4>(0x101u));
    ROW(ToviFuncUpdatePacketContextInfo, ToviUpdatePacketContextInfo, S);
    ROW(ToviFuncGetDescriptorCacheSize, ToviGetDescriptorCacheSize, V(0));
    ROW(ToviFuncGetDescriptorCacheRange, ToviGetDescriptorCacheRange, S).Refuse(1, Null<2>()).Refuse(1, Null<3>());
    ROW(ToviFuncReadDescriptorCache32, ToviReadDescriptorCache32, Z).Refuse(0, Null<2>());
    ROW(ToviFuncSetPromiscuousMode, ToviSetPromiscuousMode, Z);
    ROW(ToviFuncSetMacAddress, ToviSetMacAddress, Z);
    ROW(ToviFuncCheckMacAdrForQueue, ToviCheckMacAdrForQueue, V(FALSE));
    ROW(ToviFuncEnableRxFcoeFiltering, ToviEnableRxFcoeFiltering, S).With(Set<1>(0x101u));
    ROW(ToviFuncSetLegacyRxFcoeFiltering, _ToviSetLegacyRxFcoeFiltering, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncWriteIndexedMacRegister32, ToviWriteIndexedMacRegister32, P);
    ROW(ToviFuncReadIndexedMacRegister32, ToviReadIndexedMacRegister32, P).Refuse(1, Null<2>());
    ROW(ToviFuncIsPciCsrSupported, ToviIsPciCsrSupported, V(FALSE));
}

TEST_F(ApiTableTest, VirtualDevicesAndTimesync) {
    ROW(ToviFuncEnableVirtualDevices, ToviEnableVirtualDevices, P).With(Set<2>(0x101u));
    ROW(ToviFuncScanForEnabledVirtualDevices, ToviScanForEnabledVirtualDevices, P).Refuse(1, Null<2>());
    ROW(ToviFuncSendVirtualMail, ToviSendVirtualMail, P);
    ROW(ToviFuncRcvVirtualMail, ToviReceiveVirtualMail, P);
    ROW(ToviFuncGetVfDeviceCount, ToviGetVfDeviceCount, Z).Refuse(1, Null<1>());
    ROW(ToviFuncGetNumOfSupportedVfs, ToviGetNoOfVfsSupported, V(0));
    ROW(ToviFuncTimesyncGetSystemTime, ToviTimesyncGetSystemTime, P);
    ROW(ToviFuncTimesyncGetTxPacketTimestamp, ToviTimesyncGetTxPacketTimestamp, P);
    ROW(ToviFuncTimesyncGetRxPacketTimestamp, ToviTimesyncGetRxPacketTimestamp, P);
    ROW(ToviFuncTimesyncClearTxPacketTimestamp, ToviTimesyncClearTxPacketTimestamp, P);
    ROW(ToviFuncTimesyncClearRxPacketTimestamp, ToviTimesyncClearRxPacketTimestamp, P);
    ROW(ToviFuncTimesyncGetRxSequenceId, ToviTimesyncGetRxSequenceId, P);
    ROW(ToviFuncTimesyncAdjustForClockRateError, ToviTimesyncAdjustForClockRateError, P)
        .With(Set<2>(INT64{-0x123456789}));
    ROW(ToviFuncTimesyncUpdateTargetTimeClock, ToviTimesyncIncrementTargetTimeClock, P);
    ROW(ToviFuncTimesyncSetupSystemTimer, ToviTimesyncSetupSystemTimer, P);
    ROW(ToviFuncTimesyncWriteTimeAdjustment, ToviTimesyncWriteTimeAdjustment, P);
}

TEST_F(ApiTableTest, PowerOffloadFirmwareAndAltRamSize) {
    ROW(ToviFuncSetWakeUpFilters, ToviSetWakeUpFilters, S);
    ROW(ToviFuncClearWakeUpStatus, ToviClearWakeUpStatus, S);
    ROW(ToviFuncGetWakeUpStatus, ToviGetWakeUpStatus, S);
    ROW(ToviFuncGetCtsSiaHeaderInfo, ToviGetCtsSiaHeaderInfo, S);
    ROW(ToviFuncEnableDoubleVlanTag, ToviEnableDoubleVlanTag, S).With(Set<1>(0x101u));
    ROW(ToviFuncUpdateSiaHeaderInfo, ToviUpdateSiaHeaderInfo, S);
    ROW(ToviFuncSetEeeParameter, ToviSetEeeParameter, S);
    ROW(ToviFuncGetEeeParameter, ToviGetEeeParameter, S);
    ROW(ToviFuncGetEeeStatus, ToviGetEeeStatus, S);
    ROW(ToviFuncSetEeeParametersDefaults, ToviSetEeeParametersDefaults, S);
    ROW(ToviFuncSetEeeSupport, ToviSetEeeSupport, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncConfigureK1, ToviConfigureK1, S).With(Set<1>(0x101u));
    ROW(ToviFuncConfigureJumboFrames, ToviConfigureJumboFrames, S).With(Set<1>(0x101u));
    ROW(ToviFuncCheckOverheating, ToviCheckOverheating, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetOverheatingMitigation, ToviGetOverheatingMitigation, S);
    ROW(ToviFuncGetFirmwareVersion, ToviGetFirmwareVersion, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFirmwareStatus, ToviGetFirmwareStatus, S).Refuse(1, Null<1>());
    ROW(ToviFuncCheckIfPhyResetIsBlocked, ToviCheckIfPhyResetIsBlocked, V(FALSE));
    ROW(ToviFuncReadThermalData, ToviReadThermalData, P).Refuse(1, Null<1>());
    ROW(ToviFuncGetAltRamSize, ToviGetAltRamSize, P).Refuse(1, Null<1>());
}

// ---- beside the table -----------------------------------------------------------------

TEST_F(ApiTableTest, AQueueAtTheCountIsRefusedWithoutReachingTheSlot) {
    SlotRecorder<&Table::ToviFuncGetTxQueueCount> tx(Live(), kTxQueues);
    SlotRecorder<&Table::ToviFuncGetRxQueueCount> rx(Live(), kRxQueues);
    SlotRecorder<&Table::ToviFuncTransmitDataOnQueue> transmit(Live(), 0);
    SlotRecorder<&Table::ToviFuncGetReceiveResourceCountOnQueue> count(Live(), 0);
    UINT32 flags = 0;
    UINT32 resources = 0;
    EXPECT_EQ(ToviTransmitDataOnQueue(Live(), ToviGetTxQueueCount(Live()), Storage, 64, &flags), kH);
    EXPECT_EQ(ToviGetReceiveResourceCountOnQueue(Live(), ToviGetRxQueueCount(Live()), &resources), 1u);
    EXPECT_TRUE(transmit.Calls().empty());
    EXPECT_TRUE(count.Calls().empty());
}

TEST_F(ApiTableTest, WithoutAnMsiXSizeEveryOffsetIsRefused) {
    SlotRecorder<&Table::ToviFuncWriteMsixMemory32> write(Live(), 0x12345678);
    EXPECT_EQ(ToviWriteMsixMemory32(Live(), 0, 0xA5A5A5A5), 1u);
    EXPECT_TRUE(write.Calls().empty());
}

// An adapter opened and released through the test module on a simulated machine.
class ApiReleasedHandleTest : public testing::Test {
protected:
    static constexpr UINT16 kDeviceId = 0x5A01;

    void SetUp() override {
        Reset();
        machine_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        auto function =
            sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, kDeviceId);
        function->SetBar(0, sim::PciBar{.kind = sim::PciBarKind::kMemory32, .address = 0xF0000000, .size = 0x20000});
        ::testing::internal::CaptureStdout();
        const TOVI_STATUS started = ToviInitializeOs();
        (void)::testing::internal::GetCapturedStdout();
        ASSERT_EQ(started, 0u);
    }
    void TearDown() override {
        ToviExitOs();
        Reset();
    }
    static void Reset() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        tovi_test::ResetOsState();
        Global_DriverlessMode = FALSE;
    }

    sim::Machine& machine_ = sim::Reset();
    std::shared_ptr<sim::ToviDriver> driver_;
};

// The released structure is not read at all (the sanitizer build would see it).
TEST_F(ApiReleasedHandleTest, QueriesOnceReadWithoutAHandleCheckAnswerTheirBadHandleValue) {
    tovi_test_module::ScopedModule module(2, {.devices = {{tovi_test::kMakerVendorId, kDeviceId}}});
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &handle, 0), 0u);
    ASSERT_EQ(ToviReleaseAdapter(handle), 0u);
    CHAR version[32] = {};
    EXPECT_EQ(ToviGetEepromVersion(handle, version), kH);
    EXPECT_EQ(ToviGetOtpVersion(handle, version), kH);
    EXPECT_EQ(ToviGetAdapterFamily(handle), 0xFFFFFFFFu);
    EXPECT_EQ(ToviIsPciCsrSupported(handle), FALSE);
}

}  // namespace
