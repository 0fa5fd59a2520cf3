/*
 * Holds this module's instance handle in one process-wide atomic; a setter's release pairs with a
 * getter's acquire.
 */
#include "platform/base/DialogResources.h"

#include <atomic>

namespace {

std::atomic<HINSTANCE> g_hInstance{nullptr};

}  // namespace

HINSTANCE GetModuleInstance() { return g_hInstance.load(std::memory_order_acquire); }

void SetModuleInstance(HINSTANCE hInstance) { g_hInstance.store(hInstance, std::memory_order_release); }
