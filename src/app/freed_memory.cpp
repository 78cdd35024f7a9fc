/*
 * Tunes glibc's malloc through mallopt, which also stops its thresholds from adjusting themselves.
 */
#include "app/freed_memory.h"

#include <malloc.h>

namespace freed_memory {

void give_back_promptly() {
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
}

}  // namespace freed_memory
