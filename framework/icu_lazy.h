// ICU's libraries by the names the development package links against, for
// calls made through printsys/lazy.h: ICU is loaded only when text first
// needs it (collation, case-blind comparison, Shift-JIS, break properties).
#pragma once

#include <unicode/uvernum.h>

#include "printsys/lazy.h"

#define ZM_SONAME_ICUUC "libicuuc.so." U_ICU_VERSION_SHORT
#define ZM_SONAME_ICUI18N "libicui18n.so." U_ICU_VERSION_SHORT
