#pragma once
// Hublix: the adapter library the program binds at load. It lists the PC's Ethernet adapters
// and clears an adapter's neighbour (ARP) cache.
//
// EnumEthAdapters fills the buffer with a chain of 648-byte adapter records in the layout the
// callers read: u32 link to the next record at offset 0, adapter name (260 bytes) at 8,
// description (132) at 268, address length at 400, hardware address (8) at 404, index at
// 412, type at 416, the first address record (40 bytes) at 428 with its u32 link at 428, the
// IPv4 text (16) at 432 and the mask text (16) at 448, the gateway record at 468 (text at 472,
// mask at 488). Links are byte offsets from the start of the buffer (0: none), since the
// records are read by explicit offsets and never as a native structure. Further addresses of
// an adapter are 40-byte address records after the adapter records.

#include <cstdint>

#define HUBLIX_API extern "C" __attribute__((visibility("default")))

constexpr int kAdapterRecordSize = 648;
constexpr int kAddrStringSize = 40;
constexpr int kHublixBufferOverflow = 111;

// 0 on success; kHublixBufferOverflow when the buffer is too small (size then holds the size
// needed); another value on failure.
HUBLIX_API int EnumEthAdapters(uint8_t* buffer, uint32_t* size);
// Clears the neighbour cache of the adapter at this position of the address list (the order
// in which EnumEthAdapters reports the adapters' addresses, skipping unset ones). 0 on
// success; without the right to do it the call fails without effect.
HUBLIX_API int ClearARPTable(int index);
// The reason of the last failure in this thread, empty when none.
HUBLIX_API const char* HublixLastError();
