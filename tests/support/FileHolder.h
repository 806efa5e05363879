// Another process using a file (tests/support/FileHolderProgram.cpp), started for a test and ended with
// it: it holds the file as asked once Ready() is true, and every wait for it is a wait for its answer
// on a pipe, bounded by a time that only a hung helper reaches.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qor::test {

class FileHolder {
  public:
    // Starts the helper with `args` (see FileHolderProgram.cpp) and waits for its "ready".
    explicit FileHolder(const std::vector<std::string>& args);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // The helper holds the file as asked.
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    // Sends a request line (write-when-asked).
    void Ask();
    // Waits for the helper's next line to be `line`; false when it said something else, ended, or stayed
    // silent past `limit`.
    bool WaitFor(std::string_view line, std::chrono::seconds limit = std::chrono::seconds(60));
    // What the helper wrote on its error output so far (its reason when it could not hold the file).
    std::string Errors() const;
    // Ends the helper (its input closed) and waits for it.
    void End();

  private:
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    int errors_ = -1;
    std::string pending_;
    bool ready_ = false;
};

}  // namespace qor::test
