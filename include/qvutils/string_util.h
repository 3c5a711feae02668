// String helpers: lengths, case, comparison, splitting, replacing, random bytes, buffer copies.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "qvutils/export.h"

// Narrow strings are handled byte by byte, wide strings per wchar_t unit; no encoding is known.
// Case changes and case-insensitive comparisons touch the ASCII letters only. None of these
// helpers logs or sets the last error.

// Number of units before the terminator; 0 for null.
QVUTILS_API unsigned int KDX_Len(const char* s);
QVUTILS_API unsigned int KDX_Len(const wchar_t* s);

// Lower-cases A to Z in place in the first len units. len -1 means the whole string (nothing for
// null); any other len below 1 changes nothing. A positive len must not exceed the buffer.
QVUTILS_API void KDX_Lower(char* s, int len);
QVUTILS_API void KDX_Lower(wchar_t* s, int len);
// Upper-cases a to z, otherwise as KDX_Lower.
QVUTILS_API void KDX_Upper(char* s, int len);
QVUTILS_API void KDX_Upper(wchar_t* s, int len);

// True when both are non-null, non-empty and equal byte for byte. Two empty strings are not equal.
QVUTILS_API bool KDX_IsEqual(const char* a, const char* b);

// Negative, 0 or positive as a compares with b (units as unsigned values, then length). With
// ignoreCase both sides are compared as if a to z were A to Z.
QVUTILS_API int KDX_Compare(const std::string& a, const std::string& b, bool ignoreCase);
QVUTILS_API int KDX_Compare(const std::wstring& a, const std::wstring& b, bool ignoreCase);

// True when s begins with prefix (an empty prefix always matches); false when either is null.
QVUTILS_API bool KDX_StartsWith(const char* s, const char* prefix, bool ignoreCase);
QVUTILS_API bool KDX_StartsWith(const wchar_t* s, const wchar_t* prefix, bool ignoreCase);

// The pieces of text between occurrences of separator, in order. Empty pieces are dropped and
// nothing is trimmed ("a;;b;" gives a, b); with unique a piece equal to an earlier one is dropped.
// An empty text or separator gives an empty vector.
QVUTILS_API std::vector<std::string> KDX_Split(const std::string& text, const std::string& separator,
                                               bool unique);
QVUTILS_API std::vector<std::wstring> KDX_Split(const std::wstring& text,
                                                const std::wstring& separator, bool unique);

// src with occurrences of from replaced by to. After each replacement the search resumes
// length(from) - 1 units before the end of the inserted text (at 0 at the latest), so with a
// longer from the inserted text takes part in the next match ("aaa", "aa" -> "a" gives "a").
// An empty from inserts to before every unit and at the end. A null src gives ""; a null from or
// to gives src unchanged.
QVUTILS_API std::string KDX_StrReplace(const char* src, const char* from, const char* to);
QVUTILS_API std::wstring KDX_StrReplace(const wchar_t* src, const wchar_t* from, const wchar_t* to);

// text without every byte that occurs in chars, wherever it stands ("a-b-c", "-" gives "abc").
QVUTILS_API std::string KDX_TrimStr(std::string text, const std::string& chars);

// value in decimal, with a leading '-' when negative.
QVUTILS_API std::string KDX_LToStr(long value);

// n bytes from the system's random source, each uniform in 0..254 (255 never occurs).
// Empty for n below 1, or when the random source fails.
QVUTILS_API std::string KDX_GenRand(int n);

// Copies len units of src (len -1: the whole of src, null counting as empty) and a terminator
// into dst when dst is not null and *size > len, and returns whether it did. *size then becomes
// len + 1, the room needed, also when nothing was copied (a size query with dst null).
// Refused with false and nothing written: a null size, len below -1, or a null src with len > 0.
QVUTILS_API bool KDX_StrCopy(char* dst, unsigned long* size, const char* src, long len);
QVUTILS_API bool KDX_StrCopy(wchar_t* dst, unsigned long* size, const wchar_t* src, long len);

// Copies len bytes of src (len -1: strlen(src), 0 for null) into dst, which holds *size bytes.
// dst null: *size = len, returns 0 (a size query). Otherwise dst's *size bytes are zeroed first;
// when *size < len, *size = len and 10012 is returned, else the bytes are copied, *size = len and
// 0 is returned; no terminator is added beyond the zeroing. A negative *size holds nothing.
// Refused with 10012 and nothing written: a null size, len below -1, or a null src with len > 0.
QVUTILS_API long KDX_MemCopy(void* dst, long* size, const char* src, long len);

// Single owner of a buffer from malloc (T is char or wchar_t); frees it with free.
template <class T>
class ScopedMem {
 public:
  // Not explicit: "ScopedMem<char> b = p;" and "return p;" take ownership of p.
  ScopedMem(T* p) : p_(p) {}
  ~ScopedMem() { std::free(p_); }
  ScopedMem(const ScopedMem&) = delete;
  ScopedMem& operator=(const ScopedMem&) = delete;

  operator T*() const { return p_; }

 private:
  T* p_;
};
