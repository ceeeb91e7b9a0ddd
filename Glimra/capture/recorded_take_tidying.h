#pragma once

#include "platform/media/take_record.h"

// What a take cut off by a kill, a crash or a power loss left behind, tidied as the recorder
// starts: only the takes the record of takes being written names, wherever they are.
//
// Thread: any (the recorder calls it on its files queue as it is made).
namespace glimra::capture {

// Tidies the takes of `record` whose writer is gone (media::TakeRecord::tidy): a hidden copy left
// beside its take, a take with nothing playable in it and the disk space a cut take held past its
// data. Says in the log what it removed, gave back or left, and why it tidied nothing where the
// record cannot be locked or read. Takes that a running program still writes are left alone.
void tidyRecordedTakes(media::TakeRecord& record);

}  // namespace glimra::capture
