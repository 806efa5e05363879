// A companion library of the installation's BIN handed the test's prompt service: the library is opened
// before the program opens it, so the program's own load reaches the same instance, and its entry that
// takes a host's prompt service is given the test's (the program itself never hands it one).
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/ui/Prompt.h"

namespace qor::apps::road {

class CompanionPrompt {
  public:
    CompanionPrompt(const std::filesystem::path& file, const char* usePromptEntry, ui::IPrompt& prompt) {
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        use_ = reinterpret_cast<void (*)(ui::IPrompt*)>(dlsym(handle_, usePromptEntry));
        if (!use_) {
            dlclose(handle_);
            throw std::runtime_error(std::string("no ") + usePromptEntry + " in " + file.string());
        }
        use_(&prompt);
    }
    ~CompanionPrompt() {
        use_(nullptr);
        dlclose(handle_);
    }
    CompanionPrompt(const CompanionPrompt&) = delete;
    CompanionPrompt& operator=(const CompanionPrompt&) = delete;

  private:
    void* handle_ = nullptr;
    void (*use_)(ui::IPrompt*) = nullptr;
};

}  // namespace qor::apps::road
