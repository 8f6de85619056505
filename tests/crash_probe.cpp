// Writes through a null pointer. Run through the emulator, the crash must end
// in a failing status: wine's crash debugger would otherwise exit 0, and every
// crashing test would pass.
#include <cstdint>

int main(int argc, char**) {
    // argc is 1: a null pointer the compiler cannot see.
    auto* volatile target = reinterpret_cast<int*>(static_cast<std::uintptr_t>(argc - 1));
    *target = 1;
    return 0;
}
