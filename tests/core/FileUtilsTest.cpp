/*
 * Runs FileUtils against real temporary directories and then checks the result on disk with Put,
 * Get and std::filesystem, so that one FileUtils call is not used to vouch for another. The names
 * tell two roots apart: Res calls work under the bundle root, File calls under the data directory,
 * and the InApp forms read the package. Later tests place files and links just outside the data
 * directory, try to reach them by path, and then look at both the outside files and the error log.
 * ErrorCount listens to that log from its construction on, so where a test creates it decides
 * which lines count.
 */
#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/ApkUtils.h"
#include "platform/log/Debug.h"
#include "tests/core/CoreTestDirs.h"
#include "tests/support/FileSizeLimit.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testing_dirs::Get;
using testing_dirs::Put;

// Counts the error lines that reach the engine log.
class ErrorCount {
public:
    // The callback keeps a pointer to this object and fills lines_ under the lock, because a line
    // may be logged on another thread while Count reads.
    ErrorCount() {
        id_ = engine::Debug::AddThreadedListener([this](const std::string& c, const std::string&, engine::LogType t) {
            if (t != engine::LogType::Error) return;
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(c);
        });
    }
    // Unregistering comes first, while the lock and the list that the callback uses still exist.
    ~ErrorCount() { engine::Debug::RemoveListener(id_); }
    // Counts lines that contain the text, not occurrences within a line. Every line contains the
    // empty string, so Count("") is the number of all error lines so far.
    size_t Count(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = 0;
        for (auto& l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    engine::LogListenerId id_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

class FileUtilsTest : public ::testing::Test {
protected:
    testing_dirs::TempDirs dirs;
};

TEST_F(FileUtilsTest, DataCopyWinsOverThePackagedOne) {
    Put(dirs.PackageRes() / "config.json", "packaged");
    // Only the package holds the file at this point, so the plain read has to fall back to it;
    // once the data copy exists, the same call gives "data" while the InApp form still gives
    // "packaged".
    EXPECT_TRUE(FileUtils::IsResInApp("config.json"));
    EXPECT_FALSE(FileUtils::IsResInData("config.json"));
    EXPECT_EQ(FileUtils::ReadResString("config.json"), "packaged");
    Put(dirs.DataRes() / "config.json", "data");
    EXPECT_EQ(FileUtils::ReadResString("config.json"), "data");
    EXPECT_EQ(FileUtils::ReadResStringInApp("config.json"), "packaged");
    auto bytes = FileUtils::ReadResBytes("config.json");
    // An assertion that stops the test, since the next line dereferences the optional.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "data");

    // A missing file shows itself differently by reader: ReadResBytes gives no value, the string
    // readers give "", and the InApp byte reader gives an empty buffer. Only the first can be told
    // from an empty file.
    EXPECT_FALSE(FileUtils::ReadResBytes("nowhere.bytes").has_value());
    EXPECT_EQ(FileUtils::ReadResString("nowhere.bytes"), "");
    EXPECT_TRUE(FileUtils::ReadResBytesInApp("nowhere.bytes").empty());
    EXPECT_EQ(FileUtils::ReadFileStringInData("nowhere.txt"), "");

    // File paths: relative to the data directory and to the package's asset root.
    Put(dirs.package / "version.json", "v");
    Put(dirs.data / "notes" / "n.txt", "n");
    EXPECT_TRUE(FileUtils::IsFileInApp("version.json"));
    EXPECT_EQ(FileUtils::ReadFileStringInApp("version.json"), "v");
    EXPECT_TRUE(FileUtils::IsFileInData("notes/n.txt"));
    EXPECT_EQ(FileUtils::ReadShareFileStringInData("notes/n.txt"), "n");
}

TEST_F(FileUtilsTest, DataTextHonoursAByteOrderMark) {
    Put(dirs.data / "bom8.txt", "\xEF\xBB\xBFhi");
    // The length 6 is passed because the text holds zero bytes, at which a plain C string would
    // end. FF FE marks little-endian UTF-16; 68 00 is "h" and E9 00 is U+00E9, which becomes C3 A9
    // in the UTF-8 result.
    Put(dirs.data / "bom16.txt", std::string("\xFF\xFEh\0\xE9\0", 6));
    EXPECT_EQ(FileUtils::ReadFileStringInData("bom8.txt"), "hi");
    EXPECT_EQ(FileUtils::ReadFileStringInData("bom16.txt"), "h\xC3\xA9");
    // the shared reader takes the bytes as they are
    EXPECT_EQ(FileUtils::ReadShareFileStringInData("bom8.txt"), "\xEF\xBB\xBFhi");
}

TEST_F(FileUtilsTest, WritesCopiesAndDeletions) {
    FileUtils::WriteRes("a/x.bytes", std::string_view("payload"));
    EXPECT_EQ(Get(dirs.DataRes() / "a/x.bytes"), "payload");
    // Neither b nor b/c exists yet, so the copy has to create the parent directories of its
    // target.
    EXPECT_TRUE(FileUtils::CopyRes("a/x.bytes", "b/c/x.bytes"));
    EXPECT_EQ(Get(dirs.DataRes() / "b/c/x.bytes"), "payload");
    EXPECT_FALSE(FileUtils::CopyRes("a/missing.bytes", "b/m.bytes"));

    FileUtils::WriteFile("f/one.txt", Bytes{'1'});
    FileUtils::WriteFile("f/two.txt", std::string_view("22"));
    // The target already holds the longer text "22". The result must be "1", not "12", so an
    // existing file is replaced as a whole and not merely written over from its start.
    EXPECT_TRUE(FileUtils::CopyFile("f/one.txt", "f/two.txt"));
    EXPECT_EQ(Get(dirs.data / "f/two.txt"), "1");
    // The two mixed copies cross the roots: the first goes from the bundle root to the data
    // directory, the second the other way.
    EXPECT_TRUE(FileUtils::CopyRes2File("a/x.bytes", "g/x.bytes"));
    EXPECT_TRUE(FileUtils::CopyFile2Res("f/one.txt", "h/one.txt"));
    EXPECT_EQ(Get(dirs.data / "g/x.bytes"), "payload");
    EXPECT_EQ(Get(dirs.DataRes() / "h/one.txt"), "1");

    EXPECT_TRUE(FileUtils::DeleteRes("a/x.bytes"));
    // Deletion reports whether something was removed, so a second call on the same path gives
    // false.
    EXPECT_FALSE(FileUtils::DeleteRes("a/x.bytes"));
    EXPECT_TRUE(FileUtils::DeleteFile("f/one.txt"));
    EXPECT_FALSE(FileUtils::DeleteFile("f/one.txt"));
}

// A write that cannot finish (the disk fills up, the name is a directory) is
// logged with the path and the reason, and what was there stays whole.
TEST_F(FileUtilsTest, AFailedWriteLogsAndKeepsTheOldFile) {
    // The sizes sit on either side of the limit below: the old 3000 bytes fit within 4096, the new
    // 65536 do not, so the write fails after it has begun.
    const std::string old(3000, 'o');
    FileUtils::WriteFile("keep/state.bin", std::string_view(old));
    const int code = test::WithFileSizeLimit(4096, [] {
        ErrorCount errors;
        FileUtils::WriteFile("keep/state.bin", std::string(65536, 'n'));
        FileUtils::WriteRes("keep/state.bin", std::string(65536, 'n'));
        // The callback reports through its return value, 0 for success. Both failed writes, one
        // under each root, must log the reason and the path, hence two matches for each text.
        return errors.Count("cannot write") == 2 && errors.Count("keep/state.bin") == 2 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Get(dirs.data / "keep/state.bin"), old);
    // Under the bundle root there was no earlier file, so the failed write must leave nothing at
    // all, not even a truncated file.
    EXPECT_FALSE(fs::exists(dirs.DataRes() / "keep/state.bin"));
    fs::create_directories(dirs.data / "keep/dir");
    ErrorCount errors;
    // Here the write fails for another reason: the target name is taken by a directory, which must
    // survive.
    FileUtils::WriteFile("keep/dir", std::string_view("x"));
    EXPECT_EQ(errors.Count("keep/dir"), 1u);
    EXPECT_TRUE(fs::is_directory(dirs.data / "keep/dir"));
    // Looks for leftovers: a temporary file that a failed write did not clean up would show here
    // as a third name.
    for (const auto& e : fs::directory_iterator(dirs.data / "keep"))
        EXPECT_TRUE(e.path().filename() == "state.bin" || e.path().filename() == "dir") << e.path();
}

TEST_F(FileUtilsTest, DirectoryOperations) {
    EXPECT_FALSE(FileUtils::DeleteResDirectory("nodir"));
    FileUtils::CreateResDirectory("tree/empty");
    FileUtils::WriteRes("tree/a.txt", std::string_view("a"));
    FileUtils::WriteRes("tree/sub/b.txt", std::string_view("b"));
    FileUtils::WriteRes("copy/a.txt", std::string_view("old"));
    // The target exists already, so this is a merge: copy/a.txt changes from "old" to "a", and sub
    // and the empty directory are added.
    EXPECT_TRUE(FileUtils::CopyResDirectory("tree", "copy"));
    EXPECT_EQ(Get(dirs.DataRes() / "copy/a.txt"), "a");
    EXPECT_EQ(Get(dirs.DataRes() / "copy/sub/b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(dirs.DataRes() / "copy/empty"));
    EXPECT_TRUE(FileUtils::CopyRes2FileDirectory("tree", "ftree"));
    EXPECT_EQ(Get(dirs.data / "ftree/sub/b.txt"), "b");
    EXPECT_TRUE(FileUtils::CopyFile2ResDirectory("ftree", "rtree"));
    EXPECT_EQ(Get(dirs.DataRes() / "rtree/a.txt"), "a");
    // A missing source is a failure, not an empty copy.
    EXPECT_FALSE(FileUtils::CopyFileDirectory("nodir", "x"));
    // a tree copied into itself would never end
    EXPECT_FALSE(FileUtils::CopyResDirectory("tree", "tree/inner"));
    // The refusal has to come before the target directory is created.
    EXPECT_FALSE(fs::exists(dirs.DataRes() / "tree/inner"));

    EXPECT_TRUE(FileUtils::DeleteResDirectory("tree"));
    EXPECT_FALSE(fs::exists(dirs.DataRes() / "tree"));
    EXPECT_TRUE(FileUtils::DeleteFileDirectory("ftree"));
}

TEST_F(FileUtilsTest, ListFilesGivesFileNamesAsJsonStrings) {
    EXPECT_EQ(FileUtils::ListFiles("missing"), "[]");
    // The last three names hold a quote, a backslash and a tab, which JSON text must escape;
    // unescaped, the parse below would throw or give other names.
    const std::vector<std::string> names = {"a.txt", "b.log", "q\"uote", "back\\slash", "tab\tname"};
    for (const auto& n : names) Put(dirs.data / "list" / n, "");
    Put(dirs.data / "list/d/inner.txt", "");
    std::vector<std::string> expected;
    // Takes only regular files directly inside list, so the directory d and its inner.txt must be
    // absent from the listing as well.
    for (auto& e : fs::directory_iterator(dirs.data / "list"))
        if (e.is_regular_file()) expected.push_back(e.path().filename().string());
    const nlohmann::json listed = nlohmann::json::parse(FileUtils::ListFiles("list"));
    EXPECT_EQ(listed.get<std::vector<std::string>>(), expected);  // the file system's order
    // Guards the comparison above: had the names not been created, two empty lists would also be
    // equal.
    EXPECT_EQ(expected.size(), names.size());
    // a name that is not UTF-8 still gives valid JSON
    Put(dirs.data / "bad/\xff.txt", "");
    // The byte FF cannot occur in UTF-8, so it comes out as the replacement character U+FFFD,
    // whose UTF-8 form is EF BF BD.
    EXPECT_EQ(nlohmann::json::parse(FileUtils::ListFiles("bad"))[0], "\xEF\xBF\xBD.txt");
}

TEST_F(FileUtilsTest, PathsThatLeaveTheirRootAreRefusedAndTouchNothing) {
    // a file next to the data directory, which every refused path below aims at
    Put(dirs.root / "outside.txt", "keep");
    Put(dirs.data / "inside.txt", "in");
    ErrorCount errors;
    // With the data directory at root/data, all four forms lead to root/outside.txt. In the
    // second, "a" uses up one "..", and the other climbs out. The third shows that a backslash
    // separates names too, and the fourth that a leading slash does not stop the climb.
    const char* escapes[] = {"../outside.txt", "a/../../outside.txt", "..\\outside.txt", "/../outside.txt"};
    for (const char* p : escapes) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(FileUtils::IsFileInData(p));
        EXPECT_FALSE(FileUtils::ReadFileBytesInData(p).has_value());
        EXPECT_EQ(FileUtils::ReadShareFileStringInData(p), "");
        EXPECT_FALSE(FileUtils::DeleteFile(p));
        // The path is tried as the target and then as the source, since a copy has to check both
        // ends.
        EXPECT_FALSE(FileUtils::CopyFile("inside.txt", p));
        EXPECT_FALSE(FileUtils::CopyFile(p, "stolen.txt"));
        // The result of a refused write is not looked at here; the contents of outside.txt after
        // the loop show whether it got through.
        FileUtils::WriteFile(p, std::string_view("overwritten"));
        // From the data directory ".." is the test's whole root, so carrying this out would delete
        // the package, the data and outside.txt together.
        EXPECT_FALSE(FileUtils::DeleteFileDirectory(".."));
        EXPECT_FALSE(FileUtils::IsFileInApp(p));
        EXPECT_TRUE(FileUtils::ReadFileBytesInApp(p).empty());
    }
    EXPECT_EQ(FileUtils::ListFiles(".."), "[]");
    EXPECT_FALSE(FileUtils::DeleteResDirectory("../../.."));

    EXPECT_EQ(Get(dirs.root / "outside.txt"), "keep");
    EXPECT_TRUE(fs::exists(dirs.data / "inside.txt"));
    EXPECT_FALSE(fs::exists(dirs.data / "stolen.txt"));
    // A lower bound of one line for each of the four forms; the exact number of lines per call is
    // left open.
    EXPECT_GE(errors.Count("[FileUtils]: [ERROR]refused path"), 4u);
}

// Joined as root + "/" + path, these forms name files inside the root.
TEST_F(FileUtilsTest, InRootFormsOfAPlainJoinAreAcceptedWithoutALine) {
    Put(dirs.data / "inside.txt", "in");
    Put(dirs.DataRes() / "r.bytes", "res");
    Put(dirs.package / "version.json", "v");
    ErrorCount errors;
    // This test creates no directory "sub", so the operating system would fail to open the fourth
    // form as written. It works only because "sub/.." is folded away in the text of the path
    // first.
    for (const char* p : {"/inside.txt", "\\inside.txt", "//inside.txt", "sub/../inside.txt", ".\\inside.txt"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(FileUtils::IsFileInData(p));
        EXPECT_EQ(FileUtils::ReadFileStringInData(p), "in");
    }
    EXPECT_EQ(FileUtils::ReadResString("/r.bytes"), "res");
    EXPECT_TRUE(FileUtils::IsFileInApp("/version.json"));
    // a drive-like name is a name
    FileUtils::WriteFile("C:x", std::string_view("drive"));
    EXPECT_EQ(Get(dirs.data / "C:x"), "drive");
    // Relies on a file system that tells upper from lower case, where c:x and C:x are two names.
    EXPECT_TRUE(FileUtils::CopyFile("c:x", "/copied.txt") == false);  // another name, missing
    EXPECT_TRUE(FileUtils::CopyFile("C:x", "/copied.txt"));
    EXPECT_EQ(Get(dirs.data / "copied.txt"), "drive");
    // the empty path is the root itself: no file, a directory
    EXPECT_FALSE(FileUtils::IsFileInData(""));
    EXPECT_FALSE(FileUtils::ReadFileBytesInData("").has_value());
    EXPECT_FALSE(FileUtils::DeleteFile(""));
    EXPECT_FALSE(FileUtils::IsFileInApp(""));
    // The root exists already, and creating it again must be quiet; the count of error lines below
    // includes this call.
    FileUtils::CreateFileDirectory("");
    const auto listed = nlohmann::json::parse(FileUtils::ListFiles("")).get<std::vector<std::string>>();
    EXPECT_EQ(listed.size(), 3u);  // inside.txt, C:x, copied.txt
    // The empty text matches every line, so this says that nothing at all was logged as an error
    // since the listener was added.
    EXPECT_EQ(errors.Count(""), 0u);
    // and may be deleted: the scripts' way to drop every downloaded bundle
    EXPECT_TRUE(FileUtils::DeleteResDirectory(""));
    // The bundle root itself goes, not just its contents, while files beside it in the data
    // directory stay.
    EXPECT_FALSE(fs::exists(dirs.DataRes()));
    EXPECT_TRUE(fs::exists(dirs.data / "inside.txt"));
    EXPECT_EQ(errors.Count(""), 0u);
}

TEST_F(FileUtilsTest, LinksOutOfTheRootAreRefused) {
    Put(dirs.root / "outside/secret.txt", "secret");
    Put(dirs.root / "outside/sub/kept.txt", "kept");
    Put(dirs.root / "outside.txt", "keep");
    Put(dirs.data / "real/a.txt", "a");
    // Three kinds of link lead out: one to a directory, one to an existing file, and one to a file
    // that does not exist yet. The last matters for writes, because opening such a link for
    // writing would create its target outside.
    fs::create_directory_symlink(dirs.root / "outside", dirs.data / "out");
    fs::create_symlink(dirs.root / "outside.txt", dirs.data / "outfile");
    fs::create_symlink(dirs.root / "created.txt", dirs.data / "dangling");
    fs::create_directory_symlink("../outside", dirs.data / "real/up");  // relative
    ErrorCount errors;

    EXPECT_FALSE(FileUtils::IsFileInData("out/secret.txt"));
    EXPECT_EQ(FileUtils::ReadFileStringInData("out/secret.txt"), "");
    EXPECT_EQ(FileUtils::ReadShareFileStringInData("outfile"), "");
    EXPECT_EQ(FileUtils::ReadFileStringInData("real/up/../../outside.txt"), "");
    // As a source, the link would bring outside contents in as stolen.txt; as part of the target
    // in the next call, it would plant a file outside.
    EXPECT_FALSE(FileUtils::CopyFile("outfile", "stolen.txt"));
    EXPECT_FALSE(FileUtils::CopyFile("real/a.txt", "out/planted.txt"));
    FileUtils::WriteFile("out/new.txt", std::string_view("x"));
    FileUtils::WriteFile("dangling", std::string_view("x"));
    // The link is neither followed nor replaced by a regular file: outside.txt keeps its text.
    FileUtils::WriteFile("outfile", std::string_view("overwritten"));
    FileUtils::CreateFileDirectory("real/up/made");
    EXPECT_FALSE(FileUtils::DeleteFile("out/secret.txt"));
    // Here the link is a parent of the path and not its last part, so the deletion would act on
    // the real directory outside. Deleting "out" itself is another case and is allowed further
    // down.
    EXPECT_FALSE(FileUtils::DeleteFileDirectory("out/sub"));
    EXPECT_FALSE(FileUtils::CopyFileDirectory("out", "copied"));
    EXPECT_EQ(FileUtils::ListFiles("out"), "[]");

    EXPECT_EQ(Get(dirs.root / "outside/secret.txt"), "secret");
    EXPECT_EQ(Get(dirs.root / "outside.txt"), "keep");
    EXPECT_FALSE(fs::exists(dirs.root / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(dirs.root / "outside/planted.txt"));
    EXPECT_FALSE(fs::exists(dirs.root / "outside/made"));
    // Shows that the write to "dangling" did not create the link's missing target.
    EXPECT_FALSE(fs::exists(dirs.root / "created.txt"));
    EXPECT_FALSE(fs::exists(dirs.data / "stolen.txt"));
    EXPECT_FALSE(fs::exists(dirs.data / "copied"));
    EXPECT_TRUE(fs::exists(dirs.root / "outside/sub/kept.txt"));
    // A lower bound, so a single call may log more than one line.
    EXPECT_GE(errors.Count("[FileUtils]: [ERROR]refused path"), 12u);

    // Deleting a link removes the link, never what it points to.
    EXPECT_TRUE(FileUtils::DeleteFile("outfile"));
    EXPECT_TRUE(FileUtils::DeleteFileDirectory("out"));
    // symlink_status looks at the link itself instead of following it, so this holds only when the
    // link is gone, whatever its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dirs.data / "out")));
    EXPECT_EQ(Get(dirs.root / "outside/secret.txt"), "secret");
    EXPECT_EQ(Get(dirs.root / "outside.txt"), "keep");

    // Links that stay inside work.
    fs::create_directory_symlink(dirs.data / "real", dirs.data / "alias");
    EXPECT_EQ(FileUtils::ReadFileStringInData("alias/a.txt"), "a");
    // The write passes through the link and lands in the real directory, and the link stays
    // usable.
    FileUtils::WriteFile("alias/b.txt", std::string_view("b"));
    EXPECT_EQ(Get(dirs.data / "real/b.txt"), "b");
}

TEST_F(FileUtilsTest, WalkingATreeNeverFollowsADirectoryLink) {
    Put(dirs.root / "outside/secret.txt", "secret");
    Put(dirs.root / "outside.txt", "keep");
    Put(dirs.data / "tree/a.txt", "a");
    Put(dirs.data / "tree/sub/b.txt", "b");
    // This link leads to tree itself and the next one, seen from tree/sub, leads back to tree as
    // well, so a walk that followed them would go round in circles.
    fs::create_directory_symlink(".", dirs.data / "tree/self");
    fs::create_directory_symlink("..", dirs.data / "tree/sub/up");
    fs::create_directory_symlink(dirs.root / "outside", dirs.data / "tree/ext");
    fs::create_symlink(dirs.root / "outside.txt", dirs.data / "tree/extfile");
    // A link to a file inside the root, unlike extfile, whose target lies outside; the copy must
    // keep the first and drop the second.
    fs::create_symlink("a.txt", dirs.data / "tree/alias.txt");
    fs::create_directory_symlink(".", dirs.data / "root");  // the data directory itself

    // Links that are left out do not make the copy fail.
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "copy"));
    std::vector<std::string> copied;
    for (auto& e : fs::recursive_directory_iterator(dirs.data / "copy"))
        copied.push_back(fs::relative(e.path(), dirs.data / "copy").string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"a.txt", "alias.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(Get(dirs.data / "copy/alias.txt"), "a");

    auto listed = nlohmann::json::parse(FileUtils::ListFiles("tree")).get<std::vector<std::string>>();
    std::sort(listed.begin(), listed.end());
    // The listing follows the same rule as the copy: the link to an inside file counts as a file,
    // while extfile and the links to directories are left out.
    EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "alias.txt"}));

    // A source that is the data directory through a link holds its destination.
    EXPECT_FALSE(FileUtils::CopyFileDirectory("root", "copy2"));
    EXPECT_FALSE(fs::exists(dirs.data / "copy2"));

    // Deleting the tree must remove the links as links. Following ext would empty the outside
    // directory.
    EXPECT_TRUE(FileUtils::DeleteFileDirectory("tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dirs.data / "tree")));
    EXPECT_EQ(Get(dirs.root / "outside/secret.txt"), "secret");
    EXPECT_EQ(Get(dirs.root / "outside.txt"), "keep");
    EXPECT_TRUE(fs::exists(dirs.data / "copy/a.txt"));
}

TEST_F(FileUtilsTest, PackagedReadChecksTheSizeBeforeAllocating) {
    ErrorCount errors;
    const fs::path huge = dirs.PackageRes() / "huge.bytes";
    fs::create_directories(huge.parent_path());
    std::ofstream(huge).put('x');
    // Extending the one-byte file makes it one byte larger than the limit without filling the
    // disk. The ull suffix has the sum worked out in at least 64 bits, so adding 1 cannot wrap in
    // a narrower type.
    fs::resize_file(huge, ApkUtils::MAX_CONTENT_SIZE + 1ull);  // sparse
    // The file is found, so the empty result of the read below comes from its size and not from a
    // missing file.
    EXPECT_TRUE(FileUtils::IsResInApp("huge.bytes"));
    EXPECT_TRUE(FileUtils::ReadResBytesInApp("huge.bytes").empty());
    EXPECT_EQ(errors.Count("more than the limit"), 1u);
}

}  // namespace
}  // namespace kez
