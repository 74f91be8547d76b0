// Blocks of large working memory that is walked at random, such as a codec's
// workspace: aligned to 2 MiB and, where the system offers transparent huge
// pages, backed by them, so that the walks miss the address-translation cache
// far less often and the block is faulted in a few hundred times, not tens of
// thousands. Blocks from 16 MiB are mapped on their own, so that each one
// gets fresh pages whatever the heap has handed out and taken back before;
// blocks under 16 MiB are plain 16-byte aligned ones. Not cleared.
#pragma once

#include <cstddef>

// Null when the memory is not there.
void* SysLargeBlockAlloc(size_t size);
void SysLargeBlockFree(void* block);
