#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

struct AVDictionary;
struct AVFormatContext;

namespace glimra::media {

// What tidyFolder found and mended in one folder (file names, without the folder).
struct TidiedMovieFolder {
    // Hidden copies that a cut during the last step of a take left beside the whole take.
    std::vector<std::string> removedCopies;
    // Movie files cut off before anything playable was in them (an empty file among them).
    std::vector<std::string> removedEmpty;
    // Movie files cut off while written that held disk space past what they hold: given back.
    std::vector<std::string> gaveBackSpace;

    bool empty() const { return removedCopies.empty() && removedEmpty.empty() && gaveBackSpace.empty(); }
    bool operator==(const TidiedMovieFolder&) const = default;
};

// A movie file that must survive a crash, a kill or a power loss (a take): it is written in
// fragments of about a second, each with its own index and put on the disk as it is cut, so that a
// file cut off at any moment plays up to a second or two before the cut. Once complete, a regular
// copy with its index at the front takes its place under the same name; where that cannot be made
// the file stays in fragments, which plays and seeks too.
//
// The file is locked (an advisory lock of the whole file) while its writer has it, so that the
// tidying of its folder at the next start never touches a file that some writer still writes.
//
// Thread: created, fed and finished on the writer's encoding thread; the fragments are put on the
// disk by a thread of its own. tidyFolder: any thread.
class FragmentedMovieFile {
public:
    // Starts for the file at `path`, which the writer has just created.
    explicit FragmentedMovieFile(const std::string& path);
    ~FragmentedMovieFile();  // stops syncing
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

    // Tidies a folder where such files are written, at the start of a program that writes them:
    // removes a hidden copy left beside its whole file, removes a .mov, .mp4 or .m4v file that
    // holds nothing playable (empty, or cut before its first fragment was complete), and gives
    // back the disk space that a file cut off while written held past its data, cutting off an
    // incomplete last fragment. A file that some writer has locked, a hidden file other than such a
    // copy, a link, a folder and a file whose layout is not known are left as they are; nothing
    // is removed recursively. A folder that cannot be read tidies nothing.
    static TidiedMovieFolder tidyFolder(const std::string& folder);

private:
    void syncLoop();

    std::string path_;
    int fd_ = -1;  // read-only: for syncing, and holds the lock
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
