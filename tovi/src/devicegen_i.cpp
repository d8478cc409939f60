// Generic adapter support: the adapter slot search and the empty function table.
#include "tovi/src/devicegen_i.h"

#include "tovi/src/device_i_adapter.h"

TOVI_STATUS _ToviFindAvailableAdapterStructure(_TOVI_DEVICE_LOCATION Location, TOVI_ADAPTER_STRUCTURE** Adapter) {
    if (Adapter == nullptr) return TOVI_INVALID_PARAMETER;
    *Adapter = nullptr;
    for (auto& entry : Global_ToviAdapters) {
        if (entry != nullptr) continue;
        auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(ToviAllocateMemory(sizeof(TOVI_ADAPTER_STRUCTURE)));
        // The second block is requested only once the first exists, so a null privateBlock stands
        // for either failure.
        auto* privateBlock = adapter == nullptr ? nullptr
                                                : static_cast<TOVI_ADAPTER_PRIVATE_STRUCTURE*>(
                                                      ToviAllocateMemory(sizeof(TOVI_ADAPTER_PRIVATE_STRUCTURE)));
        if (privateBlock == nullptr) {
            // The entry must not stay pointing at half an adapter.
            ToviFreeMemory(adapter);
            return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
        }
        adapter->Private = privateBlock;
        adapter->DeviceLocation = Location;
        // The entry is filled last, when the private block and the location are in place; until
        // then the slot still counts as free.
        entry = adapter;
        *Adapter = adapter;
        return TOVI_SUCCESS;
    }
    // Reached only when no entry was null.
    return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
}

void _ToviInitAdapterDefaultFunctions(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return;
    // An empty table holds null in each slot, which the dispatchers answer as not implemented.
    // Slots filled before this call are lost, so a module has to install its functions afterwards.
    Adapter->NdiFunctions = TOVI_NDI_FUNCTION_TABLE{};
}
