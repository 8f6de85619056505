// How many processors this process may run on: the default number of threads
// of a restore and of packing.
#ifndef LZPT_PROCESSORS_H
#define LZPT_PROCESSORS_H

namespace lzpt {

// The processors the process is allowed to run on (its affinity mask, as
// taskset, cpusets and containers set it), else the number the system has;
// at least 1.
unsigned usable_processor_count();

}  // namespace lzpt

#endif
