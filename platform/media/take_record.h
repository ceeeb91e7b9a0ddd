#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"

namespace glimra::media {

// Which file a path named when it was looked at: the same file keeps it under a new name, and a
// file put at that path later has another one. The birth time tells apart a file that was given
// the number of a removed one, where the file system keeps it; else the inode's generation, which
// such a file system gives an inode anew each time it is used, where it keeps that.
struct FileIdentity {
    // As numbered at the time: a restart may number the same file system otherwise (one numbered at
    // mount, disks that come up in another order), so it never tells a file after a restart.
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t bornSeconds = 0;  // 0 where the file system keeps no birth time
    uint32_t bornNanoseconds = 0;
    std::optional<uint32_t> generation;  // of a regular file, where the file system keeps one

    bool known() const { return inode != 0; }
    bool bornKnown() const { return bornSeconds != 0 || bornNanoseconds != 0; }
    bool operator==(const FileIdentity&) const = default;
    // Whether `seen`, at the path this identity was recorded for, is the file recorded, also after
    // a restart: the same inode born at the same time, or without a birth time the same inode of
    // the same generation. Without either a file made at that path since may have been given the
    // recorded inode, so it is never taken for the file.
    bool sameFileAs(const std::optional<FileIdentity>& seen) const;
    bool toldApart() const { return bornKnown() || generation.has_value(); }

    // Of the open file `fd`; none where it cannot be read.
    static std::optional<FileIdentity> of(int fd);
    // Of the regular file at `path`, a link not followed; none for anything else or nothing there.
    static std::optional<FileIdentity> ofRegularFile(const std::string& path);
};

// A take as the record holds it.
struct RecordedTake {
    std::string id;     // names the lock its writer holds
    std::string path;   // absolute
    FileIdentity file;  // once the file is made
    FileIdentity copy;  // its hidden copy with the index at the front, once that is made
    bool operator==(const RecordedTake&) const = default;
};

// What the start tidied, and what it left (full paths).
struct TidiedTakes {
    // Why nothing was tidied (the record cannot be locked or read); empty when it was looked at.
    std::string refused;
    // Hidden copies that a cut during the last step of a take left beside the whole take.
    std::vector<std::string> removedCopies;
    // Takes cut off before anything playable was in them.
    std::vector<std::string> removedEmpty;
    // Takes cut off while written that held disk space past what they hold: given back.
    std::vector<std::string> gaveBackSpace;
    // Takes of the record whose files were left as they are: made or replaced by someone else since,
    // or cut before their file was known; the record forgets them.
    std::vector<std::string> leftAlone;
    // Takes of the record left as they are because their disk keeps no birth time nor inode
    // generation, so a file made at their place since cannot be told from them; the record forgets
    // them.
    std::vector<std::string> notTold;
    // How many locks of takes no longer in the record were removed.
    size_t removedLocks = 0;
    // The record could not forget the takes tidied: the next start looks at them again.
    std::string notForgotten;
};

// The durable record of the takes this program is writing, so that the next start tidies exactly
// what a kill, a crash or a power loss cut off, wherever it was, and nothing else. A take is in the
// record (written and on the disk, its folder too) before its file is made, and leaves it once the
// file is complete under its name. Its writer holds a lock of its own for the take's whole life:
// a take whose lock can be had was cut off, one whose lock is held is still being written by some
// running program.
//
// The record is one small file in `folder`, replaced atomically, beside a lock file that guards its
// changes and one lock file per take. A record that cannot be read whole (damaged, too large, more
// takes than it holds, or written by another version) is set aside under a name of its own, the
// latest one kept and never tidied from, and the log says what of it was left unread and why; the
// takes that could be read from it (up to the most a record holds) go into a new record, to be
// told and tidied as any other.
//
// Changes asked for together (takes starting at once on several threads) go to the disk in one
// synced write: a change waits for the write under way, and the next write takes every change that
// waited meanwhile.
//
// Thread: any (locked across threads and programs by the lock file). add(), tidy() and the entries'
// changes wait for synced writes: never call them on a thread people wait on.
class TakeRecord {
public:
    class Entry;

    explicit TakeRecord(std::filesystem::path folder);
    // In the application's data folder ($XDG_DATA_HOME/glimra). Lives for the program's life.
    static TakeRecord& shared();

    const std::filesystem::path& folder() const { return folder_; }

    // Records a take about to be written to `path` and holds its lock until the entry is destroyed.
    // The entry refers to this record, which must outlive it. Fails where the record cannot be
    // locked, read or written, or is full (it holds as many takes and bytes as it reads): the take is
    // then written without it and never tidied. Waits for synced writes: never call it on a thread
    // that delivers pictures or sound.
    Result<std::unique_ptr<Entry>> add(const std::string& path);

    // The takes in the record, for a look at it (a record that cannot be read whole is an error).
    Result<std::vector<RecordedTake>> takes() const;

    // Tidies each take of the record whose writer is gone (FragmentedMovieFile::tidyTake) and
    // forgets it; takes still being written are left alone and kept. The locks of takes no longer
    // in the record go. Nothing is tidied where the
    // record or a take's lock cannot be locked or read (`refused` says why). The work is bounded by
    // the record's size: a few hundred takes at most, each looked at once.
    TidiedTakes tidy();

private:
    friend class Entry;
    using Edit = std::function<Status(std::vector<RecordedTake>&)>;
    // Locks the record and replaces its takes with what `edit` makes of them, unless it fails; in
    // the same write as the changes asked for meanwhile on other threads.
    Status change(const Edit& edit);
    // Writes the edits in one change of the record: the outcome of each, in their order. An edit
    // that fails leaves the takes as the others make them.
    std::vector<Status> writeTogether(const std::vector<const Edit*>& edits);

    std::filesystem::path folder_;
    std::mutex changesMutex_;
    std::condition_variable changesWritten_;
    // Under changesMutex_: the changes waiting for the next write, and whether one is under way.
    std::vector<std::pair<const Edit*, std::optional<Status>*>> waiting_;
    bool writing_ = false;
};

// A take in the record, for its writer. Destroyed once the take's file is complete under its name
// (or given up by its writer): then it leaves the record and its lock goes.
class TakeRecord::Entry {
public:
    Entry(TakeRecord& record, std::string id, int lock);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The take's file (`fd`) or its hidden copy was made: which file it is goes in the record, with
    // synced writes.
    Status fileMade(int fd);
    Status copyMade(int fd);

private:
    TakeRecord& record_;
    std::string id_;
    int lock_ = -1;
};

}  // namespace glimra::media
