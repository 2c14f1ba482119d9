/* Tracefold: reads and writes .curvo result files behind a C interface of caller-owned
 * handle tables. Every operation returns a RecordFileStatus; nothing else crosses the
 * boundary. Wide-character text is UTF-16 (char16_t) on every platform. */
#ifndef TRACEFOLD_H
#define TRACEFOLD_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(_WIN32)
#define TRACEFOLD_API __declspec(dllexport)
#else
#define TRACEFOLD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t RecordFileStatus;
enum {
  RECORD_FILE_OK = 0,
  RECORD_FILE_INVALID_HANDLE = 1,
  RECORD_FILE_BAD_ARGUMENT = 2,
  RECORD_FILE_FAILED = 0xFFFF
};

/* Open types. RECORD_FILE_OPEN_READ_ONLY opens an existing file without write access: the
 * file is never changed, and every operation that would change it fails. */
typedef int32_t RecordFileOpenType;
enum {
  RECORD_FILE_CREATE_NEW = 0,
  RECORD_FILE_OPEN_EXISTING = 1,
  RECORD_FILE_OPEN_ALWAYS = 2,
  RECORD_FILE_CREATE_ALWAYS = 3,
  RECORD_FILE_CREATE_NUMBERED = 4,
  RECORD_FILE_OPEN_READ_ONLY = 5
};

typedef struct RecordFileOpenOptions {
  uint32_t section_size;
  uint32_t reserve_count;
  uint32_t growth_rate;
} RecordFileOpenOptions;

struct RecordFileHandle;
struct RecordFileCallHandle;
struct RecordFileRunHandle;
struct RecordFileTraceHandle;
struct RecordFileVariableListHandle;

typedef RecordFileStatus (*RecordFileHashFn)(void* table, uintptr_t* out);
typedef RecordFileStatus (*RecordFileEqualFn)(void* table, void* other, int32_t* out);

/* Handle tables: slot 0 is the handle, the other slots the operations. A caller zero-fills
 * a table before asking the library to fill it and calls close on every filled table. */
typedef struct RecordFileVariableListHandle {
  void* handle;
  RecordFileStatus (*getVariableTypeA)(struct RecordFileVariableListHandle*, const char* name,
                                       int32_t* out);
  RecordFileStatus (*getVariableTypeW)(struct RecordFileVariableListHandle*, const char16_t* name,
                                       int32_t* out);
  RecordFileStatus (*getVariableLengthA)(struct RecordFileVariableListHandle*, const char* name,
                                         int64_t* out);
  RecordFileStatus (*getVariableLengthW)(struct RecordFileVariableListHandle*, const char16_t* name,
                                         int64_t* out);
  RecordFileStatus (*getVariableA)(struct RecordFileVariableListHandle*, const char* name,
                                   void* buffer, uint64_t size, uint32_t type);
  RecordFileStatus (*getVariableW)(struct RecordFileVariableListHandle*, const char16_t* name,
                                   void* buffer, uint64_t size, uint32_t type);
  RecordFileStatus (*setVariableA)(struct RecordFileVariableListHandle*, const char* name,
                                   const void* buffer, uint64_t size, uint32_t type);
  RecordFileStatus (*setVariableW)(struct RecordFileVariableListHandle*, const char16_t* name,
                                   const void* buffer, uint64_t size, uint32_t type);
  RecordFileStatus (*getCount)(struct RecordFileVariableListHandle*, int64_t* out);
  RecordFileStatus (*getNameA)(struct RecordFileVariableListHandle*, int64_t index, char* buffer,
                               uint64_t size);
  RecordFileStatus (*getNameW)(struct RecordFileVariableListHandle*, int64_t index,
                               char16_t* buffer, uint64_t size);
  RecordFileStatus (*getNameSize)(struct RecordFileVariableListHandle*, int64_t index,
                                  int64_t* out);
  RecordFileHashFn hash;
  RecordFileEqualFn equal;
  RecordFileStatus (*close)(struct RecordFileVariableListHandle*);
} RecordFileVariableListHandle;

typedef struct RecordFileCallHandle {
  void* handle;
  RecordFileStatus (*getId)(struct RecordFileCallHandle*, int32_t* out);
  RecordFileStatus (*getVariableList)(struct RecordFileCallHandle*,
                                      RecordFileVariableListHandle* out);
  RecordFileStatus (*getCallCount)(struct RecordFileCallHandle*, int32_t* out);
  RecordFileStatus (*getCall)(struct RecordFileCallHandle*, int32_t index,
                              struct RecordFileCallHandle* out);
  RecordFileStatus (*fetchCall)(struct RecordFileCallHandle*, uint32_t id,
                                struct RecordFileCallHandle* out);
  RecordFileStatus (*addCall)(struct RecordFileCallHandle*, int32_t id,
                              struct RecordFileCallHandle* out);
  RecordFileStatus (*addTraceCall)(struct RecordFileCallHandle*, int32_t id,
                                   struct RecordFileCallHandle* out);
  RecordFileStatus (*getParent)(struct RecordFileCallHandle*, struct RecordFileCallHandle* out);
  RecordFileHashFn hash;
  RecordFileEqualFn equal;
  RecordFileStatus (*close)(struct RecordFileCallHandle*);
} RecordFileCallHandle;

typedef struct RecordFileTraceHandle {
  void* handle;
  RecordFileStatus (*getId)(struct RecordFileTraceHandle*, int32_t* out);
  RecordFileStatus (*getDataType)(struct RecordFileTraceHandle*, int32_t* out);
  RecordFileStatus (*getVariableList)(struct RecordFileTraceHandle*,
                                      RecordFileVariableListHandle* out);
  RecordFileStatus (*getDomain)(struct RecordFileTraceHandle*, struct RecordFileTraceHandle* out);
  RecordFileStatus (*getSize)(struct RecordFileTraceHandle*, uint64_t* out);
  RecordFileStatus (*getCall)(struct RecordFileTraceHandle*, RecordFileCallHandle* out);
  RecordFileStatus (*isRun)(struct RecordFileTraceHandle*, struct RecordFileRunHandle* run,
                            int32_t* out);
  RecordFileStatus (*peek)(struct RecordFileTraceHandle*, uint64_t* out);
  RecordFileStatus (*readValue)(struct RecordFileTraceHandle*, void* buffer, uint64_t size,
                                uint32_t type);
  RecordFileStatus (*writeValue)(struct RecordFileTraceHandle*, const void* buffer, uint64_t size,
                                 uint32_t type);
  RecordFileStatus (*readValues)(struct RecordFileTraceHandle*, void* buffer, uint64_t size,
                                 uint32_t type, int32_t count, int32_t* out);
  RecordFileStatus (*writeValues)(struct RecordFileTraceHandle*, const void* buffer, uint64_t size,
                                  uint32_t type, int32_t count, int32_t* out);
  RecordFileStatus (*seek)(struct RecordFileTraceHandle*, int64_t offset, int32_t origin);
  RecordFileStatus (*reset)(struct RecordFileTraceHandle*);
  RecordFileHashFn hash;
  RecordFileEqualFn equal;
  RecordFileStatus (*close)(struct RecordFileTraceHandle*);
} RecordFileTraceHandle;

typedef struct RecordFileRunHandle {
  void* handle;
  RecordFileStatus (*getId)(struct RecordFileRunHandle*, int32_t* out);
  RecordFileStatus (*getVariableList)(struct RecordFileRunHandle*,
                                      RecordFileVariableListHandle* out);
  RecordFileStatus (*getTraceCount)(struct RecordFileRunHandle*, int32_t* out);
  RecordFileStatus (*getTrace)(struct RecordFileRunHandle*, int32_t index,
                               RecordFileTraceHandle* out);
  RecordFileStatus (*fetchTrace)(struct RecordFileRunHandle*, RecordFileCallHandle* call,
                                 RecordFileTraceHandle* out);
  RecordFileStatus (*addTrace)(struct RecordFileRunHandle*, RecordFileCallHandle* call,
                               uint32_t type, RecordFileTraceHandle* domain,
                               RecordFileTraceHandle* out);
  RecordFileHashFn hash;
  RecordFileEqualFn equal;
  RecordFileStatus (*close)(struct RecordFileRunHandle*);
} RecordFileRunHandle;

typedef struct RecordFileHandle {
  void* handle;
  RecordFileStatus (*getCreatedOn)(struct RecordFileHandle*, int64_t* out);
  RecordFileStatus (*getLastModifiedOn)(struct RecordFileHandle*, int64_t* out);
  RecordFileStatus (*getVariableList)(struct RecordFileHandle*, RecordFileVariableListHandle* out);
  RecordFileStatus (*getRunCount)(struct RecordFileHandle*, int32_t* out);
  RecordFileStatus (*getRun)(struct RecordFileHandle*, int32_t index, RecordFileRunHandle* out);
  RecordFileStatus (*fetchRun)(struct RecordFileHandle*, uint32_t id, RecordFileRunHandle* out);
  RecordFileStatus (*addRun)(struct RecordFileHandle*, uint32_t id, RecordFileRunHandle* out);
  RecordFileStatus (*getRoot)(struct RecordFileHandle*, RecordFileCallHandle* out);
  RecordFileStatus (*close)(struct RecordFileHandle*);
} RecordFileHandle;

/* The bytes of a file that the caller reads for the library: `read` copies up to `length`
 * bytes of the file from `offset` into `out` and returns how many it copied (fewer only at the
 * end of the file, negative on an error). A file opened over a source is read-only and is read
 * through the source alone, each byte at most once; the source must stay valid until the file
 * table's close. */
typedef struct RecordFileSource {
  void* context;
  uint64_t size;
  int64_t (*read)(void* context, void* out, uint64_t length, uint64_t offset);
} RecordFileSource;

TRACEFOLD_API RecordFileStatus OpenRecordFileHandleA(const char* path, RecordFileOpenType open_type,
                                                     const RecordFileOpenOptions* options,
                                                     RecordFileHandle* table);
TRACEFOLD_API RecordFileStatus OpenRecordFileHandleW(const char16_t* path,
                                                     RecordFileOpenType open_type,
                                                     const RecordFileOpenOptions* options,
                                                     RecordFileHandle* table);
TRACEFOLD_API RecordFileStatus OpenRecordFileHandleSource(const RecordFileSource* source,
                                                          RecordFileHandle* table);

TRACEFOLD_API RecordFileStatus RecordFileHandle_getCreatedOn(RecordFileHandle*, int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_getLastModifiedOn(RecordFileHandle*, int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_getVariableList(RecordFileHandle*,
                                                                RecordFileVariableListHandle*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_getRunCount(RecordFileHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_getRun(RecordFileHandle*, int32_t,
                                                       RecordFileRunHandle*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_fetchRun(RecordFileHandle*, uint32_t,
                                                         RecordFileRunHandle*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_addRun(RecordFileHandle*, uint32_t,
                                                       RecordFileRunHandle*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_getRoot(RecordFileHandle*, RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileHandle_close(RecordFileHandle*);

TRACEFOLD_API RecordFileStatus RecordFileCallHandle_getId(RecordFileCallHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_getVariableList(RecordFileCallHandle*,
                                                                    RecordFileVariableListHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_getCallCount(RecordFileCallHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_getCall(RecordFileCallHandle*, int32_t,
                                                            RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_fetchCall(RecordFileCallHandle*, uint32_t,
                                                              RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_addCall(RecordFileCallHandle*, int32_t,
                                                            RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_addTraceCall(RecordFileCallHandle*, int32_t,
                                                                 RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_getParent(RecordFileCallHandle*,
                                                              RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileCallHandle_close(RecordFileCallHandle*);

TRACEFOLD_API RecordFileStatus RecordFileRunHandle_getId(RecordFileRunHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_getVariableList(RecordFileRunHandle*,
                                                                   RecordFileVariableListHandle*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_getTraceCount(RecordFileRunHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_getTrace(RecordFileRunHandle*, int32_t,
                                                            RecordFileTraceHandle*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_fetchTrace(RecordFileRunHandle*,
                                                              RecordFileCallHandle*,
                                                              RecordFileTraceHandle*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_addTrace(RecordFileRunHandle*,
                                                            RecordFileCallHandle*, uint32_t,
                                                            RecordFileTraceHandle*,
                                                            RecordFileTraceHandle*);
TRACEFOLD_API RecordFileStatus RecordFileRunHandle_close(RecordFileRunHandle*);

TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getId(RecordFileTraceHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getDataType(RecordFileTraceHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getVariableList(RecordFileTraceHandle*,
                                                                     RecordFileVariableListHandle*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getDomain(RecordFileTraceHandle*,
                                                               RecordFileTraceHandle*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getSize(RecordFileTraceHandle*, uint64_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_getCall(RecordFileTraceHandle*,
                                                             RecordFileCallHandle*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_isRun(RecordFileTraceHandle*,
                                                           RecordFileRunHandle*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_peek(RecordFileTraceHandle*, uint64_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_readValue(RecordFileTraceHandle*, void*,
                                                               uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_writeValue(RecordFileTraceHandle*, const void*,
                                                                uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_readValues(RecordFileTraceHandle*, void*,
                                                                uint64_t, uint32_t, int32_t,
                                                                int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_writeValues(RecordFileTraceHandle*,
                                                                 const void*, uint64_t, uint32_t,
                                                                 int32_t, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_seek(RecordFileTraceHandle*, int64_t, int32_t);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_reset(RecordFileTraceHandle*);
TRACEFOLD_API RecordFileStatus RecordFileTraceHandle_close(RecordFileTraceHandle*);

TRACEFOLD_API RecordFileStatus
RecordFileVariableListHandle_getVariableTypeA(RecordFileVariableListHandle*, const char*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getVariableTypeW(
    RecordFileVariableListHandle*, const char16_t*, int32_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getVariableLengthA(
    RecordFileVariableListHandle*, const char*, int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getVariableLengthW(
    RecordFileVariableListHandle*, const char16_t*, int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getVariableA(
    RecordFileVariableListHandle*, const char*, void*, uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getVariableW(
    RecordFileVariableListHandle*, const char16_t*, void*, uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_setVariableA(
    RecordFileVariableListHandle*, const char*, const void*, uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_setVariableW(
    RecordFileVariableListHandle*, const char16_t*, const void*, uint64_t, uint32_t);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getCount(RecordFileVariableListHandle*,
                                                                     int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getNameA(RecordFileVariableListHandle*,
                                                                     int64_t, char*, uint64_t);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_getNameW(RecordFileVariableListHandle*,
                                                                     int64_t, char16_t*, uint64_t);
TRACEFOLD_API RecordFileStatus
RecordFileVariableListHandle_getNameSize(RecordFileVariableListHandle*, int64_t, int64_t*);
TRACEFOLD_API RecordFileStatus RecordFileVariableListHandle_close(RecordFileVariableListHandle*);

#ifdef __cplusplus
}
#endif

#endif
