// The exceptions the test program throws while a test asks for them, each with its type and text: a box that
// shows the text of one the program did not mean as a word to the user is a box for an unexpected error.
#pragma once

#include <string>
#include <vector>

namespace qor::apps::thrown {

struct Thrown {
    std::string type;  // the type's name as the compiler gives it (mangled)
    std::string what;  // empty for an exception of no std::exception
};

// Every throw of the test program (in any thread) is recorded while this is on.
void Record(bool on);

// What was thrown since the last call.
std::vector<Thrown> Take();

}  // namespace qor::apps::thrown
