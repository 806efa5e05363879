// The test program's own throw, which records each exception thrown while a test asks for it and then
// throws it as the library does. Kept apart: the library's declaration of the throw may not be seen here.
#include "ThrownExceptions.h"

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace qor::apps::thrown {

namespace {

std::atomic<bool> recording{false};
std::mutex mutex;
std::vector<Thrown> list;
thread_local bool inside = false;

void Keep(void* object, const std::type_info* type) {
    if (inside || !type) return;
    inside = true;
    try {
        Thrown t;
        t.type = type->name();
        void* adjusted = object;
        if (typeid(std::exception).__do_catch(type, &adjusted, 1))
            t.what = static_cast<const std::exception*>(adjusted)->what();
        const std::lock_guard lock(mutex);
        if (list.size() < 100) list.push_back(std::move(t));
    } catch (...) {
        // A throw the record itself could not take is not recorded.
    }
    inside = false;
}

}  // namespace

void Record(bool on) { recording = on; }

std::vector<Thrown> Take() {
    const std::lock_guard lock(mutex);
    return std::exchange(list, {});
}

}  // namespace qor::apps::thrown

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
    using RealThrow = void (*)(void*, void*, void (*)(void*));
    static const auto real = reinterpret_cast<RealThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (qor::apps::thrown::recording.load(std::memory_order_relaxed))
        qor::apps::thrown::Keep(object, static_cast<const std::type_info*>(type));
    real(object, type, destroy);
    __builtin_unreachable();
}
