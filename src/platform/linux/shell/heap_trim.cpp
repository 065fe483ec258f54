/*
 * Uses glibc's malloc_trim, with no spare padding kept at the heap's top.
 */
#include "platform/linux/shell/heap_trim.h"

#include <malloc.h>

namespace kc::platform::linux_desktop {

void returnFreeHeap() { (void)malloc_trim(0); }

}  // namespace kc::platform::linux_desktop
