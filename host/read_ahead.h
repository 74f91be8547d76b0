// Rows of an image file read on a thread of their own, a block ahead of the
// rows asked for, so that with two processors the next strip is decoded
// while the current one is filtered. Rows asked for out of turn are read
// directly; a row the thread could not read is read again directly, so its
// error is the reader's own. The thread alone touches the wrapped reader
// while it works, and the caller waits for it before touching it itself.
#pragma once

#include <memory>

#include "host/image_codecs.h"

namespace host {

// Wraps `rows` (taken over). Falls back to reading directly when no thread
// can be started.
std::unique_ptr<RowReader> ReadRowsAhead(std::unique_ptr<RowReader> rows);

}  // namespace host
