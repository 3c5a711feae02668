// Export macro of libQVUtils.so: marks the library's exports with default visibility.
#pragma once

#define QVUTILS_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QVUTILS_EXTERN_C extern "C"
#else
#define QVUTILS_EXTERN_C
#endif
