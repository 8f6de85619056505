#include "temporary_file.h"

std::FILE* lzpt_temporary_file() { return std::tmpfile(); }
