#pragma once
// GCC 12, when it optimises, warns (-Wrestrict) inside std::string's own copy that a short
// literal assigned to a string, or put in front of a temporary string, "may overlap" it. The
// copy cannot overlap: it is a known false positive of that compiler. These bracket the few
// statements where it fires, so that the warning stays on for all other code.
#if defined(__GNUC__) && !defined(__clang__)
#define KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE                                               \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE _Pragma("GCC diagnostic pop")
#else
#define KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
#define KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
#endif
