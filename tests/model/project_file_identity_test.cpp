// Which stored project a "project.json" is, by the folder it is read from, through the real store:
// the file is read into the store once for its folder, a copy of the folder elsewhere is a project
// of its own while the original holds the file, and a folder moved or renamed stays the project.
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/project_manager.h"
#include "tests/model/project_store_fixture.h"
#include "tests/support/test_environment.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;
using testing::ProjectStoreTest;
using testing::readText;
using testing::writeText;

class ProjectFileIdentityTest : public ProjectStoreTest {
protected:
    fs::path listFile() const { return projectsFolder() / "read_project_files.json"; }
    // A "project.json" of the project `fileId` in each folder, as another tool writes it.
    static void placeFile(const Uuid& fileId, std::initializer_list<fs::path> folders) {
        TimelineProject project = TimelineProject::makeNew("On disk");
        project.id = fileId;
        for (const fs::path& folder : folders)
            writeText(folder / "project.json", *encodeProjectDocument(project, DateCoding::referenceSeconds));
    }
    // The folders the list of files read names for the project `fileId`.
    std::vector<fs::path> listedFolders(const Uuid& fileId) const {
        std::vector<fs::path> folders;
        const json::Json rows = json::parse(readText(listFile())).value();
        for (const json::Json& row : rows)
            if (row["fileId"] == fileId.string())
                folders.emplace_back(row["folder"].get<std::string>());
        return folders;
    }
    // The stored project `identity` names, as the editor would save it.
    void saveAs(const ProjectFileIdentity& identity) {
        TimelineProject project = TimelineProject::makeNew("From the file");
        project.id = identity.id;
        ASSERT_TRUE(save(project));
    }
    // Canonical, as the rows name folders.
    fs::path root_ = fs::canonical(glimra::testing::makeTempFolder("recording-folders"));
};

TEST_F(ProjectFileIdentityTest, TheFileIsTheStoredProjectInItsOwnFolderAndACopyElsewhereIsAnother) {
    const Uuid fileId = Uuid::random();
    const fs::path original = root_ / "Demo";
    const fs::path copy = root_ / "Demo copy";
    const fs::path secondCopy = root_ / "Template";
    placeFile(fileId, {original, copy, secondCopy});
    fs::create_directory_symlink(copy, root_ / "Link to the copy");

    // Read first from its own folder: the file's id, not stored until it is saved.
    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, false}));
    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, false}));
    saveAs({fileId, false});
    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, true}));

    // The copy: an id of its own, the same at every read, stored once saved.
    const ProjectFileIdentity ofCopy = store().identifyProjectFile(copy, fileId);
    EXPECT_NE(ofCopy.id, fileId);
    EXPECT_FALSE(ofCopy.stored);
    EXPECT_EQ(store().identifyProjectFile(copy, fileId), ofCopy);
    saveAs(ofCopy);
    EXPECT_EQ(store().identifyProjectFile(copy, fileId), (ProjectFileIdentity{ofCopy.id, true}));
    // Named another way (a link, a dot), the folder is the same.
    EXPECT_EQ(store().identifyProjectFile(root_ / "Link to the copy", fileId).id, ofCopy.id);
    EXPECT_EQ(store().identifyProjectFile(root_ / "." / "Demo copy" / "", fileId).id, ofCopy.id);

    // A second copy is a third project; the original stays the file's.
    const ProjectFileIdentity ofSecondCopy = store().identifyProjectFile(secondCopy, fileId);
    EXPECT_NE(ofSecondCopy.id, fileId);
    EXPECT_NE(ofSecondCopy.id, ofCopy.id);
    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, true}));

    // A later run knows all of it.
    recreateStore();
    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, true}));
    EXPECT_EQ(store().identifyProjectFile(copy, fileId), (ProjectFileIdentity{ofCopy.id, true}));
    EXPECT_EQ(store().identifyProjectFile(secondCopy, fileId).id, ofSecondCopy.id);
}

// A store that holds the file's project from before the folders were listed: the first folder read
// keeps it, and a copy read after is another project. A list that does not decode is set aside and
// begun anew, which counts as such a store.
TEST_F(ProjectFileIdentityTest, AProjectStoredBeforeTheListStaysWithTheFirstFolderRead) {
    for (const bool damagedList : {false, true}) {
        SCOPED_TRACE(damagedList ? "damaged list" : "no list");
        const Uuid fileId = Uuid::random();
        saveAs({fileId, false});
        if (damagedList)
            writeText(listFile(), "[{\"folder\": 3");
        const fs::path first = root_ / ("first " + fileId.string());
        const fs::path later = root_ / ("later " + fileId.string());
        placeFile(fileId, {first, later});

        EXPECT_EQ(store().identifyProjectFile(first, fileId), (ProjectFileIdentity{fileId, true}));
        EXPECT_NE(store().identifyProjectFile(later, fileId).id, fileId);
        EXPECT_EQ(store().identifyProjectFile(first, fileId), (ProjectFileIdentity{fileId, true}));
        if (damagedList) {
            EXPECT_FALSE(logged("⚠️ The list of project files read cannot be decoded").empty());
            bool setAside = false;
            for (const std::string& name : projectFolderNames())
                setAside = setAside || name.starts_with("read_project_files.json.corrupt-");
            EXPECT_TRUE(setAside) << "the damaged list was not kept aside";
        }
        fs::remove(listFile());
    }
}

// The original's stored project removed: its folder reads the file anew under the same id, and the
// copy keeps its own.
TEST_F(ProjectFileIdentityTest, AFileWhoseProjectLeftTheStoreIsReadAgainUnderItsId) {
    const Uuid fileId = Uuid::random();
    const fs::path original = root_ / "Demo";
    const fs::path copy = root_ / "Copy";
    placeFile(fileId, {original, copy});
    saveAs(store().identifyProjectFile(original, fileId));
    const ProjectFileIdentity ofCopy = store().identifyProjectFile(copy, fileId);
    ASSERT_TRUE(store().deleteProject(fileId));

    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, false}));
    EXPECT_EQ(store().identifyProjectFile(copy, fileId).id, ofCopy.id);
}

enum class Change { copied, renamed, movedElsewhere, behindLink, fileReplaced };

struct ChangeCase {
    const char* name;
    Change change;
    bool sameProject;  // the folder's reads are the project read before, not a copy
};

// A folder read and saved, then changed as a user would: copied (the original stays), renamed,
// moved to another place (a new folder: as on another disk), moved with the folder above it left
// as a link to its new place, or given another project's file. Each read after is the stored
// project (its row then names the new folder, and no row the old one), or a project of its own.
class ProjectFolderChangeTest : public ProjectFileIdentityTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ProjectFolderChangeTest, AMovedFolderStaysTheProjectAndACopyIsAnother) {
    const ChangeCase& change = GetParam();
    const Uuid fileId = Uuid::random();
    const fs::path videos = root_ / "Videos";
    fs::path before = videos / "Demo";
    placeFile(fileId, {before});
    saveAs(store().identifyProjectFile(before, fileId));
    // Read through a link to the folder above: the row names the folder, not the link.
    fs::create_directory_symlink(videos, root_ / "Videos link");
    EXPECT_EQ(store().identifyProjectFile(root_ / "Videos link" / "Demo", fileId), (ProjectFileIdentity{fileId, true}));
    EXPECT_EQ(listedFolders(fileId), std::vector<fs::path>{before});

    fs::path after = videos / "Demo renamed";
    switch (change.change) {
        case Change::copied:
            fs::copy(before, after, fs::copy_options::recursive);
            break;
        case Change::renamed:
            fs::rename(before, after);
            break;
        case Change::movedElsewhere:
            after = root_ / "Other disk" / "Demo";
            fs::create_directories(after.parent_path());
            fs::copy(before, after, fs::copy_options::recursive);
            fs::remove(before / "project.json");
            fs::remove(before);
            break;
        case Change::behindLink:
            // ~/Videos moved to a larger disk, a link left in its place: the folder read by its old
            // name is the same folder, by its new one too.
            fs::rename(videos, root_ / "Larger disk");
            fs::create_directory_symlink(root_ / "Larger disk", videos);
            after = root_ / "Larger disk" / "Demo";
            break;
        case Change::fileReplaced:
            // The old folder is there, with another project's file: this one moved out of it.
            fs::copy(before, after, fs::copy_options::recursive);
            placeFile(Uuid::random(), {before});
            break;
    }
    const ProjectFileIdentity read =
        store().identifyProjectFile(change.change == Change::behindLink ? before : after, fileId);
    if (change.sameProject) {
        EXPECT_EQ(read, (ProjectFileIdentity{fileId, true}));
        EXPECT_EQ(listedFolders(fileId), std::vector<fs::path>{after}) << "the row did not follow the folder";
    } else {
        EXPECT_NE(read.id, fileId);
        EXPECT_FALSE(read.stored);
        EXPECT_EQ(listedFolders(fileId), (std::vector<fs::path>{before, after}));
    }
    // The same at every later read, also in a later run.
    recreateStore();
    EXPECT_EQ(store().identifyProjectFile(after, fileId), read);
    if (change.change == Change::copied)
        EXPECT_EQ(store().identifyProjectFile(before, fileId), (ProjectFileIdentity{fileId, true}));
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectFolderChangeTest,
                         ::testing::Values(ChangeCase{"Copied", Change::copied, false},
                                           ChangeCase{"Renamed", Change::renamed, true},
                                           ChangeCase{"MovedElsewhere", Change::movedElsewhere, true},
                                           ChangeCase{"BehindLink", Change::behindLink, true},
                                           ChangeCase{"FileReplaced", Change::fileReplaced, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A project folder copied to another disk and read there while the original's disk is away (its
// mount folder gone, as when it is not mounted; the original at the disk's top or further down): the
// copy is a project of its own, since the original may still hold its file. Once the disk is back
// the original is still the stored project, and the copy keeps its id.
TEST_F(ProjectFileIdentityTest, ACopyReadWhileTheOriginalsDiskIsAwayIsAProjectOfItsOwn) {
    for (const fs::path& inside : {fs::path("Demo"), fs::path("Videos") / "Talks" / "Demo"}) {
        SCOPED_TRACE(inside.string());
        const Uuid fileId = Uuid::random();
        const fs::path disk = root_ / ("Disk " + fileId.string());
        const fs::path original = disk / inside;
        const fs::path copy = root_ / ("External " + fileId.string()) / "Demo";
        placeFile(fileId, {original});
        saveAs(store().identifyProjectFile(original, fileId));
        fs::create_directories(copy.parent_path());
        fs::copy(original, copy, fs::copy_options::recursive);

        fs::rename(disk, root_ / ("Unmounted " + fileId.string()));
        const ProjectFileIdentity ofCopy = store().identifyProjectFile(copy, fileId);
        EXPECT_NE(ofCopy.id, fileId) << "the copy took the id of a project whose disk is away";
        EXPECT_FALSE(ofCopy.stored);
        EXPECT_EQ(listedFolders(fileId), (std::vector<fs::path>{original, copy}));

        fs::rename(root_ / ("Unmounted " + fileId.string()), disk);
        recreateStore();
        EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, true}));
        EXPECT_EQ(store().identifyProjectFile(copy, fileId).id, ofCopy.id);
    }
}

// A project folder and its copy both gone, and one of them found in a third place: which of the two
// it is cannot be told, so it is a project of its own, and each stored project keeps its row.
TEST_F(ProjectFileIdentityTest, AFolderThatEitherOfTwoGoneFoldersMayBeIsAProjectOfItsOwn) {
    const Uuid fileId = Uuid::random();
    const fs::path original = root_ / "Demo";
    const fs::path copy = root_ / "Demo copy";
    const fs::path found = root_ / "Found";
    placeFile(fileId, {original, copy});
    saveAs(store().identifyProjectFile(original, fileId));
    const ProjectFileIdentity ofCopy = store().identifyProjectFile(copy, fileId);
    fs::rename(copy, found);
    fs::remove(original / "project.json");
    fs::remove(original);

    const ProjectFileIdentity read = store().identifyProjectFile(found, fileId);
    EXPECT_NE(read.id, fileId);
    EXPECT_NE(read.id, ofCopy.id);
    EXPECT_EQ(listedFolders(fileId), (std::vector<fs::path>{original, copy, found}));
}

}  // namespace
}  // namespace glimra::model
