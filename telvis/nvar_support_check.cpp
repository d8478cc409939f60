// Checking a variable against an expected value, and the listings of the
// variables that can be named and of one variable's accepted texts.
#include "telvis/nvar_support.h"

UINT32 CompareNvarValue(const char*, const void*, UINT32, bool, bool) {
    return 3;
}
void DisplaySupportedNvars(bool) {}
UINT32 RetrieveStringListForNvar(const _NVAR_SUPPORT_ENTRY*, char**, UINT32*, UINT32, char*) {
    return 3;
}
