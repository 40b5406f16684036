#include "veltrik.h"

namespace Veltrik {

ClassDesc* GetClassDescByIndex(int i)
{
    if (i < 0 || i >= kNumberClasses)
        return nullptr;
    return nullptr;
}

}  // namespace Veltrik

const wchar_t* LibDescription() { return L"Veltrik"; }
int LibNumberClasses() { return Veltrik::kNumberClasses; }
ClassDesc* LibClassDesc(int i) { return Veltrik::GetClassDescByIndex(i); }
ULONG LibVersion() { return Veltrik::kLibVersion; }
int LibInitialize() { return TRUE; }
void LibInit() {}
int LibShutdown() { return TRUE; }
ULONG CanAutoDefer() { return TRUE; }
