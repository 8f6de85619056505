// lzpt -l --robot: the listing as tab-separated lines for scripts, in the
// form docs/lzpt.md documents (stable: later versions only add line types
// and columns at the ends of lines). Exact byte counts, no locale.
#ifndef LZPT_CLI_LIST_ROBOT_H
#define LZPT_CLI_LIST_ROBOT_H

#include <cstdint>
#include <string>

namespace lzpt {

// packed / plain as a decimal with four places, rounded to the nearest (half
// up), from the exact counts; "-" when plain is 0.
std::string robot_ratio(std::uint64_t packed, std::uint64_t plain);

// The rows, each one line on standard output.
void robot_name(const std::string& name);
void robot_container(std::uint64_t member, std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain,
                     const char* trailer, std::uint64_t offset);
void robot_block(std::uint64_t member, std::uint64_t block, std::uint64_t offset, std::uint64_t size,
                 const char* method);
void robot_file(std::uint64_t members, std::uint64_t blocks, std::uint64_t packed, std::uint64_t plain);
void robot_totals(std::uint64_t files, std::uint64_t members, std::uint64_t blocks, std::uint64_t packed,
                  std::uint64_t plain);

}  // namespace lzpt

#endif
