// The entry of libdax.so: the factory that route threads call to create their Dax object. The object
// lives on the caller's event loop and is released with DaxRelease.
#include "servers/dax/DaxImpl.h"

extern "C" {

__attribute__((visibility("default"))) qor::dax::IDax* DaxCreate(
    const qor::dax::DaxEnvironment* environment) {
    if (!environment || !environment->loop) return nullptr;
    try {
        return qor::dax::CreateDax(*environment).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void DaxRelease(qor::dax::IDax* dax) { delete dax; }
}
