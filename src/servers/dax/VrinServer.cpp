// Loading the card-reader server plug-in.
#include "servers/dax/VrinServer.h"

#include <dlfcn.h>

#include <stdexcept>

namespace qor::dax {

std::unique_ptr<IVrinServerObj> LoadVrinServerObj(const std::string& path) {
    // The library stays loaded for the life of the process: objects it made may outlive any one caller.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error("The card-reader server cannot be loaded: " + std::string(::dlerror()));
    auto create = reinterpret_cast<CreateVrinServerObjFn>(::dlsym(handle, "CreateVrinServerObj"));
    if (!create) throw std::runtime_error("The card-reader server has no entry CreateVrinServerObj");
    std::unique_ptr<IVrinServerObj> object(create());
    if (!object) throw std::runtime_error("The card-reader server made no object");
    return object;
}

}  // namespace qor::dax
