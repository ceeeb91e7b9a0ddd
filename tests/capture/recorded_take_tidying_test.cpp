// The recorder's start tidies what this program's takes left when they were cut off (a helper
// program records takes and is killed with SIGKILL), and nothing of other programs or the user.
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/falloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/base64.h"
#include "platform/foundation/uuid.h"
#include "platform/media/take_record.h"
#include "tests/capture/recording_manager_fixture.h"
#include "tests/platform/media/take_writer_process.h"

extern char** environ;

namespace glimra::capture::testing {
namespace {

// A take cut off as it recorded, by the helper program killed `seconds` into it.
std::string killedTake(const fs::path& file, double seconds) {
    fs::create_directories(file.parent_path());
    EXPECT_GE(glimra::testing::recordAndKill(file.string(), seconds), seconds) << "the helper ended before the kill";
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool holdsSpacePastEnd(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return int64_t{info.st_blocks} * 512 > (int64_t{info.st_size} + 4095) / 4096 * 4096;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void holdSpace(const fs::path& path, off_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes);
    ::close(fd);
}

// What the tidying must leave of a file that is not this program's: its bytes, its blocks and its
// modification time.
struct FileState {
    std::string bytes;
    int64_t blocks = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    std::ifstream in(path, std::ios::binary);
    return {{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
            int64_t{info.st_blocks},
            int64_t{info.st_mtim.tv_sec},
            int64_t{info.st_mtim.tv_nsec}};
}

fs::path recordFile() {
    return media::TakeRecord::shared().folder() / "takes";
}

constexpr const char* kRecordHeading = "takes being written 1";

// The record's lines after its heading, in the order the takes entered it.
std::vector<std::string> recordLines() {
    std::istringstream in(stateOf(recordFile()).bytes);
    std::string line;
    std::vector<std::string> lines;
    std::getline(in, line);
    EXPECT_EQ(line, kRecordHeading);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string recordText(const std::vector<std::string>& lines) {
    std::string text = std::string(kRecordHeading) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A line of the record with field `field` (0: its id, 1: its file, 2: its copy, 3: its path) made anew.
std::string withField(const std::string& line, size_t field, const std::function<std::string(std::string)>& make) {
    std::istringstream in(line);
    std::vector<std::string> fields(4);
    for (std::string& each : fields)
        in >> each;
    fields[field] = make(fields[field]);
    return fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3];
}

// An identity of the record ("device:inode:born seconds:born nanoseconds") with one of its numbers
// (0 .. 3) replaced.
std::string withNumber(const std::string& identity, size_t number, const std::string& value) {
    std::vector<std::string> numbers;
    std::istringstream in(identity);
    for (std::string each; std::getline(in, each, ':');)
        numbers.push_back(each);
    EXPECT_EQ(numbers.size(), 4u) << identity;
    numbers.resize(4);
    numbers[number] = value;
    return numbers[0] + ":" + numbers[1] + ":" + numbers[2] + ":" + numbers[3];
}

// The files the record folder holds whose names start with `prefix`.
std::vector<fs::path> recordFolderFiles(const std::string& prefix) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(media::TakeRecord::shared().folder()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Another recorder writing a fragmented movie at the pace of the clock; its header is out once
// started() returns true.
class OtherRecorder {
public:
    explicit OtherRecorder(const fs::path& path) : path_(path) {
        const std::vector<std::string> args{"ffmpeg",
                                            "-nostdin",
                                            "-loglevel",
                                            "error",
                                            "-re",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc=size=160x120:rate=10",
                                            "-t",
                                            "120",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-movflags",
                                            "frag_keyframe+empty_moov",
                                            "-y",
                                            path.string()};
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OtherRecorder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the file holds its header, as long as the recorder runs.
    bool started() const {
        for (;;) {
            std::error_code failed;
            if (fs::file_size(path_, failed) > 0 && !failed)
                return true;
            if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next look
        }
    }

private:
    fs::path path_;
    pid_t pid_ = -1;
};

// The recorder's start tidies what this program's takes left when they were cut off, wherever they
// are, and nothing else: the files of other programs and of the user beside them in the folders
// of takes (~/Downloads as the recording folder among them) look like cut takes and are left as
// they are.
TEST_F(RecordingEngineTest, TheRecorderStartTidiesOnlyTheTakesThisProgramWasWriting) {
    const fs::path unsorted = folder();
    settings_->createProject("Talk");
    const fs::path project = folder();
    ASSERT_NE(project, unsorted);
    fs::create_directories(unsorted);

    // This program's takes: killed at their first picture, and two seconds in.
    const fs::path empty = unsorted / "Talk_take1.mov";
    killedTake(empty, 1.0 / 30);
    const fs::path cut = project / "Talk_take2.mov";
    const std::string cutBytes = killedTake(cut, 2.0);
    const bool cutHeldSpace = holdsSpacePastEnd(cut);

    // Other programs' and the user's files.
    OtherRecorder recording(unsorted / "screencast.mp4");
    ASSERT_TRUE(recording.started()) << "ffmpeg did not start writing";
    const struct stat recordingFile = [&] {
        struct stat info {};
        EXPECT_EQ(::stat((unsorted / "screencast.mp4").c_str(), &info), 0);
        return info;
    }();
    writeBytes(project / "notes.mov", "");
    writeBytes(project / "readonly.mov", "");
    fs::permissions(project / "readonly.mov", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(::chown((project / "readonly.mov").c_str(), 65534, 65534), 0);
    writeBytes(unsorted / "header.mp4", cutBytes.substr(0, cutBytes.find("moov") - 4));
    ASSERT_EQ(glimra::testing::writeTestClip(unsorted / "user.mp4"), "");
    writeBytes(unsorted / ".user.mp4.indexing", "the user's own");
    ASSERT_EQ(glimra::testing::writeTestClip(project / "held.mov"), "");
    holdSpace(project / "held.mov", 4 << 20);
    writeBytes(unsorted / "download.mp4", cutBytes.substr(0, cutBytes.rfind("mdat") + 100));
    holdSpace(unsorted / "download.mp4", 4 << 20);
    std::map<fs::path, FileState> others;
    for (const fs::path& path :
         {project / "notes.mov", project / "readonly.mov", unsorted / "header.mp4", unsorted / "user.mp4",
          unsorted / ".user.mp4.indexing", project / "held.mov", unsorted / "download.mp4"})
        others[path] = stateOf(path);

    CapturedLog log;
    makeEngine();
    for (const auto& [path, state] : others) {
        SCOPED_TRACE(path);
        EXPECT_EQ(stateOf(path), state);
    }
    struct stat stillRecording {};
    ASSERT_EQ(::stat((unsorted / "screencast.mp4").c_str(), &stillRecording), 0) << "a running recording was removed";
    EXPECT_EQ(stillRecording.st_ino, recordingFile.st_ino);

    EXPECT_FALSE(fs::exists(empty));
    ASSERT_TRUE(fs::exists(cut));
    EXPECT_GT(glimra::testing::decodableVideoFrames(cut), 0);
    EXPECT_FALSE(holdsSpacePastEnd(cut));
    EXPECT_EQ(log.count("Removed a take cut off before anything in it could play: " + empty.string()), 1u);
    EXPECT_EQ(log.count("Gave back the disk space a take cut off while recording held past its end: " + cut.string()),
              cutHeldSpace ? 1u : 0u);
    EXPECT_EQ(log.count("Gave back the disk space"), cutHeldSpace ? 1u : 0u);
    EXPECT_EQ(log.count("Removed"), 1u);
}

// Two programs with the same folders: the start of the second leaves the take the first is writing
// whole, and tidies it once the first was killed.
TEST_F(RecordingEngineTest, ASecondStartLeavesTheTakeAnotherRunningProgramWritesWhole) {
    const fs::path take = folder() / "live.mov";
    fs::create_directories(folder());
    glimra::testing::TakeWriterProcess writer(take.string(), 60);
    ASSERT_TRUE(writer.started());
    ASSERT_GE(writer.waitUntilAppended(2.0), 2.0);
    const bool heldSpace = holdsSpacePastEnd(take);

    CapturedLog log;
    makeEngine();
    EXPECT_EQ(holdsSpacePastEnd(take), heldSpace);
    EXPECT_EQ(log.count("Gave back"), 0u);
    EXPECT_EQ(log.count("Tidied no take"), 0u);
    ASSERT_GE(writer.waitUntilAppended(3.0), 3.0) << "the take stopped being written";
    EXPECT_EQ(media::TakeRecord::shared().takes()->size(), 1u);

    ASSERT_TRUE(writer.kill());
    makeEngine();
    EXPECT_FALSE(holdsSpacePastEnd(take));
    EXPECT_EQ(log.count("Gave back the disk space a take cut off while recording held past its end: " + take.string()),
              heldSpace ? 1u : 0u);
    EXPECT_GT(glimra::testing::decodableVideoFrames(take), 0);
    EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
}

// Where the record or a take's lock cannot be locked, which takes are cut off cannot be told: the
// start tidies nothing and says so. Mended, the next start tidies the cut take.
TEST_F(RecordingEngineTest, ARecordThatCannotBeLockedTidiesNothing) {
    const fs::path record = media::TakeRecord::shared().folder();
    // The takes' own locks, beside the record's.
    const auto takeLocks = [&] {
        std::vector<fs::path> locks;
        for (const fs::directory_entry& entry : fs::directory_iterator(record))
            if (entry.path().extension() == ".lock" && entry.path().filename() != "takes.lock")
                locks.push_back(entry.path());
        return locks;
    };
    const auto intoFolder = [](const fs::path& path) {
        ASSERT_TRUE(fs::remove(path));
        ASSERT_TRUE(fs::create_directory(path));
    };
    const auto intoFile = [](const fs::path& path) {
        ASSERT_TRUE(fs::remove(path));
        writeBytes(path, "");
    };
    struct Fault {
        std::string name;
        std::function<void()> make;
        std::function<void()> mend;
    };
    const std::vector<Fault> faults{
        {"the record's lock is a folder", [&] { intoFolder(record / "takes.lock"); },
         [&] { intoFile(record / "takes.lock"); }},
        {"a take's lock is a folder",
         [&] {
             for (const fs::path& lock : takeLocks())
                 intoFolder(lock);
         },
         [&] {
             for (const fs::path& lock : takeLocks())
                 intoFile(lock);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const fs::path take = folder() / "cut.mov";
        killedTake(take, 1.0 / 30);
        const FileState before = stateOf(take);
        fault.make();

        CapturedLog log;
        makeEngine();
        EXPECT_EQ(stateOf(take), before);
        EXPECT_EQ(log.count("Tidied no take cut off at the last run, as it cannot be told which"), 1u);
        EXPECT_EQ(log.count("Removed"), 0u);

        fault.mend();
        makeEngine();
        EXPECT_FALSE(fs::exists(take));
        EXPECT_EQ(log.count("Removed a take cut off before anything in it could play: " + take.string()), 1u);
    }
}

// A restart may number the disks anew (a volume numbered at mount, disks that come up in another
// order): the takes cut off before it are still told by their files, and tidied.
TEST_F(RecordingEngineTest, TheStartTidiesTakesCutOffBeforeARestartThatNumberedTheirDiskAnew) {
    fs::create_directories(folder());
    const fs::path empty = folder() / "empty.mov";
    killedTake(empty, 1.0 / 30);
    const fs::path cut = folder() / "cut.mov";
    killedTake(cut, 2.0);
    const bool cutHeldSpace = holdsSpacePastEnd(cut);
    std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 2u);
    for (std::string& line : lines)
        line = withField(line, 1, [](const std::string& file) { return withNumber(file, 0, "2049"); });
    writeBytes(recordFile(), recordText(lines));

    CapturedLog log;
    makeEngine();
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(log.count("Removed a take cut off before anything in it could play: " + empty.string()), 1u);
    EXPECT_FALSE(holdsSpacePastEnd(cut));
    EXPECT_EQ(log.count("Gave back the disk space a take cut off while recording held past its end: " + cut.string()),
              cutHeldSpace ? 1u : 0u);
    EXPECT_GT(glimra::testing::decodableVideoFrames(cut), 0);
    EXPECT_EQ(log.count("Left alone"), 0u);
    EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
}

// On a disk that keeps no birth time, a file made at a cut take's place since may be given the
// take's inode: it cannot be told from the take, and it keeps its bytes, blocks and time.
TEST_F(RecordingEngineTest, AFileGivenTheInodeOfACutTakeOnADiskWithoutBirthTimesIsLeftAlone) {
    fs::create_directories(folder());
    const fs::path take = folder() / "take.mov";
    killedTake(take, 1.0 / 30);
    ASSERT_TRUE(fs::remove(take));
    writeBytes(take, "");
    holdSpace(take, 1 << 20);
    const FileState before = stateOf(take);
    struct stat made {};
    ASSERT_EQ(::stat(take.c_str(), &made), 0);
    std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 1u);
    lines[0] = withField(lines[0], 1, [&](const std::string& file) {
        return withNumber(withNumber(withNumber(file, 1, std::to_string(made.st_ino)), 2, "0"), 3, "0");
    });
    writeBytes(recordFile(), recordText(lines));

    CapturedLog log;
    makeEngine();
    EXPECT_EQ(stateOf(take), before);
    EXPECT_EQ(log.count("Left alone a take cut off at the last run: its disk keeps no birth time"), 1u);
    EXPECT_EQ(log.count("Removed"), 0u);
    EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
}

// A record that cannot be read whole is set aside under a name of its own, once, and the latest one
// is kept: the takes of the lines that can be read are told and tidied as any other, those of the
// lines left unread (no take, past the most takes or bytes a record holds) never are and the log
// says what was left and why, and the takes after it enter a new record and are tidied at the next
// start. No lock of a take the record no longer holds stays.
TEST_F(RecordingEngineTest, ADamagedRecordIsSetAsideOnceItsReadableTakesTidiedAndANewOneStarts) {
    struct Damage {
        std::string name;
        // The record's text from the lines of the take it may tidy and of the one it must not.
        std::function<std::string(const std::string& good, const std::string& named)> make;
        std::string left;  // what the log says was left unread
    };
    const auto unpadded = [](const std::string& line) {
        return withField(line, 3, [](std::string path) {
            path.erase(path.find_last_not_of('=') + 1);
            return path;
        });
    };
    // A take of another program, whose lock is there.
    const auto foreignLine = [&](int i, size_t pathBytes) {
        const std::string path = (folder() / std::to_string(i)).string() + "/" + std::string(pathBytes, 'p');
        const std::string id = Uuid::random().string();
        writeBytes(media::TakeRecord::shared().folder() / (id + ".lock"), "");
        return id + " 0:0:0:0 0:0:0:0 " + base64Encode(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    };
    const auto foreignLines = [&](size_t pathBytes) {
        std::vector<std::string> lines;
        for (int i = 0; i < 300; ++i)
            lines.push_back(foreignLine(i, pathBytes));
        return lines;
    };
    const std::vector<Damage> damages{
        {"a blank line, a path in unpadded base64 and a line that is no take",
         [&](const std::string& good, const std::string& named) {
             return recordText({good, "", unpadded(named), "nonsense"});
         },
         "2 lines naming no take"},
        {"300 takes with 4,000-byte paths, the named one last",
         [&](const std::string& good, const std::string& named) {
             std::vector<std::string> lines = foreignLines(4000);
             lines.insert(lines.begin(), good);
             lines.push_back(named);
             return recordText(lines);
         },
         "what lies past its first 262144 bytes"},
        {"300 takes before the named one",
         [&](const std::string& good, const std::string& named) {
             std::vector<std::string> lines = foreignLines(10);
             lines.insert(lines.begin(), good);
             lines.push_back(named);
             return recordText(lines);
         },
         "46 takes past the first 256"},
        {"a record of a later version",
         [&](const std::string& good, const std::string& named) {
             std::string text = recordText({good, named + " 7"});
             text.replace(0, text.find('\n'), "takes being written 2");
             return text;
         },
         "1 line naming no take"},
    };
    fs::create_directories(folder());
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const fs::path good = folder() / "good.mov";
        killedTake(good, 1.0 / 30);
        // A path whose base64 ends in padding.
        fs::path named = folder() / "named.mov";
        for (int i = 0; named.string().size() % 3 == 0; ++i)
            named = folder() / ("named" + std::to_string(i) + ".mov");
        killedTake(named, 1.0 / 30);
        const std::vector<std::string> lines = recordLines();
        ASSERT_EQ(lines.size(), 2u);
        const std::string damaged = damage.make(lines[0], lines[1]);
        writeBytes(recordFile(), damaged);
        const FileState namedBefore = stateOf(named);

        CapturedLog log;
        makeEngine();
        makeEngine();
        EXPECT_EQ(log.count("Set aside the record of takes being written"), 1u);
        EXPECT_EQ(log.count("left there unread, never tidied: " + damage.left), 1u);
        EXPECT_EQ(log.count("Tidied no take"), 0u);
        const std::vector<fs::path> aside = recordFolderFiles("takes.corrupt-");
        ASSERT_EQ(aside.size(), 1u) << "an earlier record set aside stayed";
        EXPECT_EQ(stateOf(aside[0]).bytes, damaged);
        EXPECT_EQ(stateOf(named), namedBefore);
        EXPECT_FALSE(fs::exists(good));
        EXPECT_EQ(recordFolderFiles("takes.lock").size(), 1u);
        EXPECT_EQ(recordFolderFiles("").size(), 3u) << "a lock of a take no longer in the record stayed";

        const fs::path after = folder() / "after.mov";
        killedTake(after, 1.0 / 30);
        ASSERT_EQ(media::TakeRecord::shared().takes()->size(), 1u) << "the take after did not enter a new record";
        makeEngine();
        EXPECT_FALSE(fs::exists(after));
        EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
        fs::remove(named);
    }
}

}  // namespace
}  // namespace glimra::capture::testing
