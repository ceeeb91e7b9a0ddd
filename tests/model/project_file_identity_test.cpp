// Which stored project a "project.json" is, by the folder it is read from, through the real store:
// the file is read into the store once for its folder, and a copy of the folder elsewhere is a
// project of its own.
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
    // The stored project `identity` names, as the editor would save it.
    void saveAs(const ProjectFileIdentity& identity) {
        TimelineProject project = TimelineProject::makeNew("From the file");
        project.id = identity.id;
        ASSERT_TRUE(save(project));
    }
    fs::path root_ = glimra::testing::makeTempFolder("recording-folders");
};

TEST_F(ProjectFileIdentityTest, TheFileIsTheStoredProjectInItsOwnFolderAndACopyElsewhereIsAnother) {
    const Uuid fileId = Uuid::random();
    const fs::path original = root_ / "Demo";
    const fs::path copy = root_ / "Demo copy";
    const fs::path secondCopy = root_ / "Template";
    for (const fs::path& folder : {original, copy, secondCopy})
        fs::create_directories(folder);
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
    saveAs(store().identifyProjectFile(original, fileId));
    const ProjectFileIdentity ofCopy = store().identifyProjectFile(copy, fileId);
    ASSERT_TRUE(store().deleteProject(fileId));

    EXPECT_EQ(store().identifyProjectFile(original, fileId), (ProjectFileIdentity{fileId, false}));
    EXPECT_EQ(store().identifyProjectFile(copy, fileId).id, ofCopy.id);
}

}  // namespace
}  // namespace glimra::model
