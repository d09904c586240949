// Gaugix: the measuring library of Zelvo41 (libGaugix.so).
//
// Every export has C linkage and takes plain values and caller-owned buffers; nothing the
// library allocates reaches the caller. Booleans are -1 (true) and 0 (false). No export
// raises an error: unusable arguments give a fallback value and a line in the library's
// anomaly log, "<library file name>.log" in the process's current directory.
#ifndef GAUGIX_GAUGIX_H
#define GAUGIX_GAUGIX_H

#include <stdint.h>

#if defined(__GNUC__)
#define GAUGIX_API __attribute__((visibility("default")))
#else
#define GAUGIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Ordinal table. The library keeps these numbers as its documented export order; the
// version script lists the names in the same order.
//   1 QDBDiscrFreqToBand     9 QDBTopLim
//   2 QDBIntDiscrFreq       10 QDBSenArrayToWord
//   3 QDBRealDiscrFreq      11 QDBSenWordToArray
//   4 QDBAmpConv            12 QDBAttAlias2Real
//   5 QDBEncodeDataItem     13 pmi513
//   6 QDBDecodeADTDataItem  14 pmi55
//   7 QDBDecodeDataItem     15 GaugixMD5
//   8 QDBItemSize           16 QDBCryptData

// Sample rate in Hz to the upper edge of its pass band in Hz.
GAUGIX_API double QDBDiscrFreqToBand(double ADiscrFreq);
// Sample rate in Hz to its sample-rate code (at least 1).
GAUGIX_API int32_t QDBIntDiscrFreq(double ADiscrFreq);
// Sample-rate code to the sample rate in Hz.
GAUGIX_API double QDBRealDiscrFreq(int32_t ADiscrFreq);

// Factor from one count of a channel to its physical value. ChannelGains: 8 codes;
// ASenScales: 8 scales; Converted receives -1 when a sensor scale was applied, else 0.
GAUGIX_API double QDBAmpConv(int32_t AUseSensors, int32_t VerMajor, int32_t VerMinor,
                             int32_t ADataType, int32_t ScaleExp, int32_t AChannel, int32_t Gain,
                             int32_t Multiplier, const uint16_t* ChannelGains, int32_t SenCommon,
                             int32_t SenWord, float ASenScaleCom, const float* ASenScales,
                             int32_t* Converted);
// Stores Value as one data item of ADataType at P (little-endian, any alignment).
GAUGIX_API void QDBEncodeDataItem(int32_t ADataType, int32_t Value, void* P);
// Repacks one 32-bit item of the older two-word layout in place (type 1 only).
GAUGIX_API void QDBDecodeADTDataItem(int32_t ADataType, int32_t* Item);
// The sample stored at P as one data item of ADataType.
GAUGIX_API int32_t QDBDecodeDataItem(int32_t ADataType, const void* P);
// Bytes per data item (0 for an unknown type).
GAUGIX_API int32_t QDBItemSize(int32_t ADataType);
// Full-scale value of a channel, in the units of QDBAmpConv.
GAUGIX_API double QDBTopLim(int32_t AUseSensors, int32_t VerMajor, int32_t VerMinor,
                            int32_t ADataType, int32_t ScaleExp, int32_t AChannel, int32_t Gain,
                            int32_t Multiplier, const uint16_t* ChannelGains, int32_t SenCommon,
                            int32_t SenWord, float ASenScaleCom, const float* ASenScales);
// Eight sensor types (1 velocity, 2 acceleration, else none) to the packed sensor word.
GAUGIX_API int32_t QDBSenArrayToWord(const int32_t* Types);
// Packed sensor word (or, when it is 0, the common type) to eight sensor types.
GAUGIX_API void QDBSenWordToArray(int32_t SenCommon, int32_t SenWord, int32_t* Types);
// Gain or attenuator code to the factor the amplitude is divided by; -1 when known.
GAUGIX_API int32_t QDBAttAlias2Real(int32_t AATT, double* Factor);

// Acceptance procedures over their files in the current directory; arguments are ignored.
GAUGIX_API void pmi513(int32_t A1, int32_t A2, int32_t A3, int32_t A4);
GAUGIX_API void pmi55(int32_t A1, int32_t A2, int32_t A3, int32_t A4);

// MD5 digest of the library file that is loaded in this process.
GAUGIX_API int32_t GaugixMD5(uint8_t* Digest, int32_t DigestLen, char* ErrText, int32_t ErrLen,
                             int32_t* FileSize);
// MD5 digest of DataLen bytes at Data. At most DigestLen bytes of the 16 are copied.
GAUGIX_API int32_t QDBCryptData(const void* Data, int32_t DataLen, uint8_t* Digest,
                                int32_t DigestLen, char* ErrText, int32_t ErrLen);

#ifdef __cplusplus
}
#endif

#endif
