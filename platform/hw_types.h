//*****************************************************************************
//
// hw_types.h - The few basic types that every firmware module shares.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_TYPES_H
#define KEYVANE_PLATFORM_HW_TYPES_H

#include <stdint.h>

//
// A one-byte boolean: 0 is false, anything else true. It stays a byte (not
// C++'s bool) because records that hold it are laid out for the panel and
// because a caller may hand in any non-zero value.
//
typedef unsigned char tBoolean;

static_assert(sizeof(tBoolean) == 1, "tBoolean must be one byte");

//
// Number of elements of a static array.
//
#define HW_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

#endif // KEYVANE_PLATFORM_HW_TYPES_H
