/*
 * Finds the bytes the process may use: physical memory, capped by any current address-space or
 * data limit.
 */
#include "constructive/ljt_memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace constructive::ljt_detail {

std::uint64_t memory_available() {
  // 2^32 bytes stands in when sysconf reports no page count or page size.
  std::uint64_t total = 1ULL << 32;
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      total = std::min<std::uint64_t>(total, limit.rlim_cur);
  }
  return total;
}

}  // namespace constructive::ljt_detail
