// JUCE includes <Dbghelp.h> as the Windows SDK spells it; mingw-w64 ships it in lower case and
// Linux file names are case-sensitive.
#pragma once
#include <dbghelp.h>
