#pragma once

// The C library keeps up to 128 KiB free above the top of each heap and gives memory back
// only beyond a threshold of its own, so that the heap of a thread that has ended (the
// history's writer, every half hour) stays resident for the life of the program. This asks
// it to give back whatever lies free at the top of a heap beyond 64 KiB, when a free leaves it
// so, instead of walking every heap under its lock as malloc_trim() does. Process-wide; called
// once at start.
namespace freed_memory {

void give_back_promptly();

}  // namespace freed_memory
