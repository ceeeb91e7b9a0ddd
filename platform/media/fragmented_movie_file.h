#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/media/take_file.h"
#include "platform/media/take_record.h"

struct AVDictionary;
struct AVFormatContext;

namespace glimra::media {

// A movie file that must survive a crash, a kill or a power loss (a take): it is written in
// fragments of about a second, each with its own index and put on the disk as it is cut, so that a
// file cut off at any moment plays up to a second or two before the cut. Once complete, a regular
// copy with its index at the front takes its place under the same name; where that cannot be made
// the file stays in fragments, which plays and seeks too.
//
// The file is in the record of takes being written (TakeRecord::shared()) from before it is made
// until it is complete under its name, so that the next start tidies what a cut left of it, and
// only that.
//
// Thread: created, fed and finished on the writer's encoding thread; the fragments are put on the
// disk by a thread of its own. tidyTake: any thread.
class FragmentedMovieFile {
public:
    // Starts for the file at `path`, which the writer is about to create: records it in `record`
    // (which outlives this). Where it cannot be recorded the file is written all the same, never
    // tidied, and recordProblem() says why.
    FragmentedMovieFile(const std::string& path, TakeRecord& record);
    // Starts for the file `made` ahead (its path), which the writer is about to open in its place;
    // takes its entry in the record. Neither this nor fileCreated() then writes to the record.
    explicit FragmentedMovieFile(TakeFile& made);
    ~FragmentedMovieFile();  // stops syncing; the file leaves the record

    // The writer created the file: which file it is goes in the record (a synced write), unless it
    // was made ahead as the file recorded.
    void fileCreated();
    // Why the file is not, or not wholly, in the record; empty when it is.
    const std::string& recordProblem() const { return recordProblem_; }
    FragmentedMovieFile(const FragmentedMovieFile&) = delete;
    FragmentedMovieFile& operator=(const FragmentedMovieFile&) = delete;

    // The muxer's options for such a file; the muxer must also hand each write to the system at
    // once (flush_packets).
    static void addMuxerOptions(AVDictionary** options);
    // The header went out: `bytes` long.
    void headerWritten(int64_t bytes);
    // A sample of stream `stream` (of `streams`) lasting `duration` (in its stream's time base)
    // went to the muxer; then whether a fragment went out with it, which is put on the disk.
    void sampleWritten(AVFormatContext* output, int stream, int64_t duration);
    // No more samples: ends the syncing thread.
    void stopSyncing();

    // Once the muxer completed the fragments and closed the file: puts a regular copy with the index at
    // the front in the file's place. The copy is made beside it under a hidden name (hiddenCopyName)
    // and on the disk before it replaces the file, and the folder is synced after the rename, so
    // that a cut during this leaves one whole file or the other (and the next tidying removes a
    // hidden copy left beside its file). Returns the reason the file stays in fragments: an
    // operating system error where there is one (no space left), else a library error in
    // detail; none on success.
    struct IndexFailure {
        std::error_code system;
        std::string detail;
    };
    std::optional<IndexFailure> makeIndexedCopy(AVFormatContext* output, const char* container);

    // ".take.mov.indexing" for "take.mov".
    static std::string hiddenCopyName(const std::string& fileName);

    // Tidies what a cut left of a recorded take whose writer is gone (TakeRecord::tidy): removes
    // its hidden copy, removes the take when it holds nothing playable (empty, or cut before its
    // first fragment was complete), and gives back the disk space it held past its data, cutting
    // off an incomplete last fragment. Only the files the record names are touched, and only while
    // they are the files recorded: a file put at their path since, and the take once its copy took
    // its place, are left as they are (`leftAlone` names the former).
    static void tidyTake(const RecordedTake& take, TidiedTakes& tidied);

private:
    void syncLoop();
    int makeCopyFile(const std::string& copy);

    std::string path_;
    std::unique_ptr<TakeRecord::Entry> recorded_;
    std::string recordProblem_;
    bool madeAhead_ = false;
    std::optional<FileIdentity> fileMadeAhead_;
    int fd_ = -1;  // read-only: for syncing
    int64_t headerBytes_ = 0;
    int64_t handedOut_ = 0;  // bytes of the file the system has
    // How long each stream's samples last, as given to the muxer (a few megabytes for an hour), for
    // the regular copy.
    std::vector<std::vector<int32_t>> sampleDurations_;

    std::mutex syncMutex_;
    std::condition_variable syncWake_;
    bool syncWanted_ = false;
    bool syncStop_ = false;
    std::thread syncer_;
};

}  // namespace glimra::media
