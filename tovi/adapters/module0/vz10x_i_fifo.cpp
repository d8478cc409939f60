// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_fifo.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

UINT32 ToviVz10xGetFifoSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVZ123GetFifoRange(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVZ123GetFifoSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVZ123ReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVZ123ReadSelectedFifo32(TOVI_ADAPTER_HANDLE, UINT32, TOVI_FIFO_TYPE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVZ123WriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xGetDescriptorCacheRange(TOVI_ADAPTER_HANDLE, TOVI_DESCRIPTOR_CACHE_TYPE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz10xGetDescriptorCacheSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz10xGetFifoRange(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReadDescriptorCache32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xWriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetFifoRange(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviVz126GetFifoSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviVz126ReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126ReadSelectedFifo32(TOVI_ADAPTER_HANDLE, UINT32, TOVI_FIFO_TYPE, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126WriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviYelvanGetFifoRange(TOVI_ADAPTER_HANDLE, TOVI_FIFO_TYPE, UINT32*, UINT32*) {
    return Vz10xNotBuiltStub();
}

UINT32 _ToviYelvanGetFifoSize(TOVI_ADAPTER_HANDLE) {
    return Vz10xNotBuiltStub<UINT32>();
}

TOVI_STATUS _ToviYelvanReadFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviYelvanWriteFifo32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}
