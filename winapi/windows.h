// The few Windows functions the programs call, for a POSIX system.
//
// Same names, same signatures and the same contract as on Windows, so that
// the code above this layer is written once. Only what the programs use is
// here; where a function has modes the programs never use, the header says
// what is left out.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using BYTE = unsigned char;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using PLONG = LONG*;
using LPDWORD = DWORD*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using HANDLE = void*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

#define WINAPI
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2
#define CP_UTF8 65001u

// The system's code page: the locale's character set (LC_ALL, LC_CTYPE,
// LANG), as a Windows code page number. UTF-8 gives 65001, and so do the C
// and POSIX locales, whose bytes above 0x7F this system takes for UTF-8;
// Shift_JIS gives 932, GBK 936, EUC-KR 949, Big5 950, Latin-1 1252. A
// character set this list does not know counts as UTF-8.
UINT WINAPI GetACP();

struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
};
using LPCPINFO = CPINFO*;

// What a code page's characters are made of: 2 bytes at most, with the
// ranges of the lead bytes, for 932, 936, 949 and 950; 4 for 65001, whose
// lead bytes are not given; 1 for any other code page.
BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);

// Profile (INI) files. Section and key names match whole, without regard to
// ASCII case, with blanks and tabs around them ignored. A line ends in LF,
// CR LF or a CR alone, as on Windows, so no value ever holds a CR. As on
// Windows, a file that starts with the UTF-16LE byte-order mark FF FE is read
// as UTF-16: names are matched and values answered in the system's code page,
// a character that has no form there given as "?" (U+FFFD in UTF-8), where
// Windows gives a look-alike when it has one (é as e in code page 932). Any
// other file is read in the system's code page, a UTF-8 mark included.
// Reading with a null section or key (the enumerations) is left out: it
// answers the empty text.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// Writes one entry; every other byte of the file stays as it was. The file is
// replaced at once, never seen half-written (written in place only where a
// rename would change what it is: its owner, its other names, its folder's
// rules), a link to it stays a link, and writers in other processes wait for
// each other. A read-only file is refused, as on Windows. A UTF-16LE file
// stays UTF-16LE, the new text converted from the system's code page.
// Deleting (a null key or value) is left out and answers FALSE, and so does
// a name or value holding CR or LF, or, in a UTF-16LE file, bytes that are no
// characters of the system's code page.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                       LPCSTR lpFileName);

// Opens an existing file (OPEN_EXISTING only; folders, pipes and devices are
// refused, at once). Sharing is an advisory lock: a share mode of 0 takes the
// file exclusively, any other share mode takes it shared; an open that would
// conflict fails at once.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);

BOOL WINAPI CloseHandle(HANDLE hObject);
