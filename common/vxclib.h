/* Declarations of the camera maker's library (VXCLIB): the 13 functions the
 * program links against by name. Any library that provides these symbols with
 * C linkage can stand in for the maker's (ours is in emulator/). */
#ifndef VXCLIB_H
#define VXCLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VXC_HANDLE;

/* Passed by pointer to the frame callback, once per transferred frame. */
typedef struct VXC_XferRecord {
    const uint8_t* data;   /* offset 0: the frame's compressed bytes */
    uint32_t size;         /* offset 8: number of bytes */
    uint16_t sequence;     /* offset 12: +1 per frame sent, wraps at 65536 */
    uint8_t damaged;       /* offset 14: non-zero = frame damaged */
    uint8_t reserved;      /* offset 15 */
} VXC_XferRecord;

typedef void (*VXC_FrameCallback)(const VXC_XferRecord* record, void* user);

/* Detection records: 32 bytes in, 196 bytes out (first u32 = camera count). */
enum { VXC_DETECT_PARAM_BYTES = 32, VXC_DETECT_RESULT_BYTES = 196, VXC_QUANT_TABLE_BYTES = 128 };

int32_t VXC_Initialize(void);
int32_t VXC_DetectDevice2(void* param, void* result);
int32_t VXC_OpenDevice2(uint32_t index, VXC_HANDLE* handle);
int32_t VXC_SetResolution(VXC_HANDLE handle, uint32_t width, uint32_t height);
int32_t VXC_SetFramerateShutter(VXC_HANDLE handle, uint32_t fps, uint32_t shutter);
int32_t VXC_GetResolution(VXC_HANDLE handle, uint32_t* width, uint32_t* height);
int32_t VXC_GetQuantization2(VXC_HANDLE handle, uint8_t* table);
int32_t VXC_GetXferDataSize(VXC_HANDLE handle, uint32_t* size);
int32_t VXC_SetRingBufferCount(VXC_HANDLE handle, uint32_t count);
int32_t VXC_BeginXferData(VXC_HANDLE handle, VXC_FrameCallback callback, void* user);
int32_t VXC_DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                  uint32_t height, uint32_t line_bytes, const uint8_t* src,
                                  const uint8_t* quant_table, uint32_t threads);
int32_t VXC_EndXferData(VXC_HANDLE handle);
int32_t VXC_CloseDevice(VXC_HANDLE handle);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(offsetof(VXC_XferRecord, size) == 8, "transfer record layout");
static_assert(offsetof(VXC_XferRecord, sequence) == 12, "transfer record layout");
static_assert(offsetof(VXC_XferRecord, damaged) == 14, "transfer record layout");
#endif

#endif
