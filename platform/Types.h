#pragma once
// Basic types of the platform layer.
//
// Error contract of the whole layer: a call that can fail returns false (or an invalid
// handle, or the documented "invalid" value) and sets the calling thread's last error,
// which LastError() reads (see LastError.h). Nothing in this layer throws across its
// interface; a call that succeeds leaves the last error as it was unless said otherwise.

#include <cstdint>

namespace platform {

// 100-nanosecond units since 1 January 1601 UTC.
using FileTime = std::uint64_t;

// The error codes that the program's algorithms test, with the numbers those algorithms
// were written against. errno values are mapped onto them by LastError.h.
using ErrorCode = std::uint32_t;
namespace error {
constexpr ErrorCode Success = 0;
constexpr ErrorCode FileNotFound = 2;
constexpr ErrorCode PathNotFound = 3;
constexpr ErrorCode AccessDenied = 5;
constexpr ErrorCode InvalidHandle = 6;
constexpr ErrorCode NotEnoughMemory = 8;
constexpr ErrorCode NotSameDevice = 17;
constexpr ErrorCode NoMoreFiles = 18;
constexpr ErrorCode WriteProtect = 19;
constexpr ErrorCode NotReady = 21;
constexpr ErrorCode GeneralFailure = 31;
constexpr ErrorCode SharingViolation = 32;
constexpr ErrorCode InvalidParameter = 87;
constexpr ErrorCode DiskFull = 112;
constexpr ErrorCode DirNotEmpty = 145;
constexpr ErrorCode AlreadyExists = 183;
constexpr ErrorCode FilenameTooLong = 206;
constexpr ErrorCode IoDevice = 1117;
} // namespace error

// File attribute bits, with the values the stored files and the comparison use.
namespace attr {
constexpr std::uint32_t ReadOnly = 0x01;
constexpr std::uint32_t Hidden = 0x02;
constexpr std::uint32_t System = 0x04;
constexpr std::uint32_t Directory = 0x10;
constexpr std::uint32_t Archive = 0x20;
constexpr std::uint32_t Normal = 0x80;
constexpr std::uint32_t SymbolicLink = 0x400;  // a symbolic link, as stored files mark it
constexpr std::uint32_t Invalid = 0xFFFFFFFFu; // GetFileAttributes failed
} // namespace attr

// Timeouts of the wait functions, in milliseconds.
constexpr std::uint32_t Infinite = 0xFFFFFFFFu;

} // namespace platform
