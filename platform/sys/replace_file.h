// Replacing a file whole or not at all. The new contents go to a temporary
// file beside the target, which is renamed over it only once every byte was
// written, flushed and closed: a full disk or a failed write leaves the old
// file as it was. When the target is a symbolic link the file it names is
// replaced (the temporary is made beside that file), so the link survives.
// A new file gets the permissions an ordinary create would (0666 less the
// umask); a replaced one keeps its own.
#pragma once

#include <cstddef>
#include <string>

struct SysReplacement {
  std::string target;  // the file that is replaced: the link's end for a link
  std::string temp;    // where the new contents are written; empty when none
};

// Resolves `path` and creates the empty temporary. 0, or -1 (errno set) when
// the temporary cannot be created.
int SysReplaceBegin(const char* path, SysReplacement* r);
// Renames the temporary over the target. 0, or -1 with the temporary removed.
int SysReplaceCommit(SysReplacement* r);
// Removes the temporary; the target is left alone.
void SysReplaceAbandon(SysReplacement* r);
// Writes `size` bytes as the new contents of `path` (begin, write, commit).
// 0, or -1 with the old file untouched.
int SysReplaceWithBytes(const char* path, const void* data, size_t size);
// The file a path names after following its symbolic links (at most 40; a
// dangling link's end is the file it would create); `path` itself when it is
// no link.
std::string SysFollowLinks(const std::string& path);
