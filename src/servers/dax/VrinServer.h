// The outside card-reader server that carries the direct card-reader line: a plug-in interface. The
// program finds an implementation as a shared library named in the settings (entry CreateVrinServerObj)
// or is handed one by its caller; tests use a simulated one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qor::dax {

class IVrinServerObjEvents {
  public:
    virtual ~IVrinServerObjEvents() = default;
    // A received frame preceded by 2 link bytes.
    virtual void VrinServerOnData(const std::vector<std::uint8_t>& data) = 0;
    virtual void VrinServerOnTimeout() = 0;
    // (0, 0) when the port is open; class 1 with 1 (block acknowledged), 2 (block refused), 7 (link started).
    virtual void VrinServerOnEvent(int eventClass, int eventType) = 0;
};

class IVrinServerObj {
  public:
    virtual ~IVrinServerObj() = default;
    virtual void Advise(IVrinServerObjEvents* sink) = 0;
    virtual void OpenPort(const std::vector<std::uint8_t>& comNumber) = 0;
    virtual void ClosePort() = 0;
    virtual void StartLink() = 0;
    virtual void SendData(const std::vector<std::uint8_t>& data) = 0;
    virtual void SendAddressed(const std::vector<std::uint8_t>& data) = 0;
};

// The entry a plug-in library exports.
using CreateVrinServerObjFn = IVrinServerObj* (*)();

// Loads the plug-in library `path` (dlopen) and creates one object; throws std::runtime_error when the
// library or its entry cannot be found.
std::unique_ptr<IVrinServerObj> LoadVrinServerObj(const std::string& path);

}  // namespace qor::dax
