#pragma once
// The host module's file name, which a Windows host finds beside itself, and its entry
// points (exported by KestrivalHost.def).

#include "platform/base/SystemHeaders.h"

inline constexpr char kHostModuleFileName[] = "KestrivalHost.ax";

extern "C" {
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT STDAPICALLTYPE DllCanUnloadNow();
}
