// Every loop controller opened reads the library's catalogue tables whole, while those tables change only
// when the library does. A read is kept per library directory and kind, and served again for as long as
// none of the files it read has changed: on disk (identity, size, modification time: another program
// replaced or wrote it) or through this process's session (a change listener, which also sees writes
// not yet committed). A change to any of them drops the reads that used it. A file written in the last
// seconds is read each time until it has settled.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace qor::loopdevices {

namespace detail {
std::shared_ptr<const void> CachedLibraryRead(const std::string& databaseName, const std::string& kind,
                                              std::initializer_list<const char*> files,
                                              const std::function<std::shared_ptr<const void>()>& read);
}  // namespace detail

// The result of `read` over `files` of the library `databaseName` (alias or directory), read again only
// when one of the files changed. `kind` names what is read, with every parameter the read depends on.
template <class T>
std::shared_ptr<const T> CachedLibraryRead(const std::string& databaseName, const std::string& kind,
                                           std::initializer_list<const char*> files,
                                           const std::function<T()>& read) {
    return std::static_pointer_cast<const T>(detail::CachedLibraryRead(
        databaseName, kind, files,
        [&read]() -> std::shared_ptr<const void> { return std::make_shared<const T>(read()); }));
}

}  // namespace qor::loopdevices
