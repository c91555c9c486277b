// File-system calls on the real file system: moves that never replace, the
// atomic replace, deletion, folders, the temporary file, reading at
// positions, folder listings and identities, and names that are long or
// not ASCII, on whichever platform the tests are built for.
#include "platform/files.h"

#ifdef _WIN32
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <winioctl.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/directory.h"
#include "platform/path.h"
#include "tests/support/test_support.h"
#ifdef _WIN32
#include "platform/win32_support.h"
#endif

namespace vorlimb::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Runs the platform layer's file calls on real files in temporary folders and checks both the
// outcome and what was left on disk. Failures are compared as errno values, on Windows too:
// ErrorOf runs a two-path call and gives the code of the FileSystemError it threw, or 0 when it
// succeeded, and List gives a folder's entries in sorted order. Most tests are built everywhere;
// those on held files and links come in a Windows and a POSIX form, as sharing rules, junctions
// and symbolic links differ.
int ErrorOf(void (*operation)(const std::string&, const std::string&), const std::string& from, const std::string& to) {
    try {
        operation(from, to);
    } catch (const FileSystemError& failure) {
        return failure.code().value();
    }
    return 0;
}

// Sorted because the reader's order is not part of the check; equal entries are kept, so a name
// given twice makes the comparison fail. A folder that cannot be opened is reported as a failure.
std::vector<std::pair<std::string, bool>> List(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> entries;
    DirectoryReader reader(folder);
    EXPECT_TRUE(reader.IsOpen()) << folder;
    while (auto entry = reader.Next()) entries.emplace_back(std::string(entry->name), entry->isFolder);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Follows the letter A through the moves: a refused move must leave both files as they were, a
// plain move must take the old name away, and the replacing move must put A where B was.
TEST(FilesTest, AMoveNeverReplacesAndTheReplaceDoes) {
    TempDir dir;
    const std::string a = dir.WriteFile("a", "A"), b = dir.WriteFile("b", "B");
    EXPECT_EQ(ErrorOf(MoveNoReplace, a, b), EEXIST);
    EXPECT_EQ(ReadFile(a), "A");
    EXPECT_EQ(ReadFile(b), "B");

    MoveNoReplace(a, dir / "c");
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(ReadFile(dir / "c"), "A");

    MoveReplacing(dir / "c", b);
    EXPECT_FALSE(PathExists(dir / "c"));
    EXPECT_EQ(ReadFile(b), "A");
    EXPECT_EQ(ErrorOf(MoveReplacing, dir / "gone", b), ENOENT);
}

TEST(FilesTest, RemoveTellsWhetherThereWasAFileAndRefusesAFolder) {
    TempDir dir;
    const std::string file = dir.WriteFile("f", "x");
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(RemoveFile(file));
    // A missing parent folder counts as no file, the same as a missing name, and does not throw.
    EXPECT_FALSE(RemoveFile(dir / "no/such/folder/f"));
    const std::string folder = dir.MakeDir("d");
    try {
        std::ignore = RemoveFile(folder);
        ADD_FAILURE() << "a folder was removed as a file";
    } catch (const FileSystemError& failure) {
        EXPECT_EQ(failure.code().value(), EISDIR);
    }
    EXPECT_TRUE(IsDirectory(folder));
}

TEST(FilesTest, FoldersAreMadeWithTheirParentsButNotInPlaceOfAFile) {
    TempDir dir;
    CreateDirectories(dir / "a/b/c");
    CreateDirectories(dir / "a/b/c");
    EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
    dir.WriteFile("file", "x");
    try {
        CreateDirectories(dir / "file/sub");
        ADD_FAILURE() << "a folder was made below a file";
    } catch (const FileSystemError& failure) {
        const std::string report = failure.FullReport();
        EXPECT_TRUE(report.ends_with("：" + dir / "file")) << report;  // the file in the way
    }
    EXPECT_EQ(KindOfPath(dir / "a/b"), PathKind::Folder);
    EXPECT_EQ(KindOfPath(dir / "file"), PathKind::File);
    EXPECT_EQ(KindOfPath(dir / "missing"), PathKind::Nothing);
    // A path that goes on below a file is reported as nothing there and not as an error.
    EXPECT_EQ(KindOfPath(dir / "file/below"), PathKind::Nothing);
}

TEST(FilesTest, TheTemporaryFileIsNewEachTimeAndHoldsItsContent) {
    const std::string first = CreateTempFile("vorlimb-test-", "file 'a'\r\n");
    const std::string second = CreateTempFile("vorlimb-test-", "");
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsAbsolutePath(first)) << first;
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(FileName(first).rfind("vorlimb-test-", 0), 0u) << first;
    // The line end must come back as the same two bytes, with no newline translation.
    EXPECT_EQ(ReadFile(first), "file 'a'\r\n");
    EXPECT_EQ(FileSize(second), 0);
    EXPECT_TRUE(RemoveFile(first));
    EXPECT_TRUE(RemoveFile(second));
}

TEST(FilesTest, AFileIsReadAtAnyPositionAndShortOnlyAtItsEnd) {
    TempDir dir;
    const std::string path = dir.WriteFile("f", "0123456789");
    std::optional<ReadableFile> file = ReadableFile::Open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10);
    char buffer[8] = {};
    // Bytes 3 to 6 are asked for and there; from position 8 only two of eight remain; position 20
    // lies past the end and gives 0 without an error.
    EXPECT_EQ(file->ReadAt(3, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file->ReadAt(8, buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file->ReadAt(20, buffer, 8), 0u);
    EXPECT_FALSE(ReadableFile::Open(dir / "missing"));
    EXPECT_FALSE(ReadableFile::Open(dir.Path()));
    SyncFileAndFolder(path);
    EXPECT_THROW(SyncFileAndFolder(dir / "missing"), FileSystemError);
}

TEST(FilesTest, AListingGivesEachEntryOnceWithWhetherItIsAFolder) {
    TempDir dir;
    dir.WriteFile("v/a.mp4", "");
    dir.WriteFile("v/sub/b.mp4", "");
    dir.MakeDir("v/empty");
    // b.mp4 is missing from the expected list because a listing does not go down into subfolders,
    // and neither . nor .. may appear.
    EXPECT_EQ(List(dir / "v"),
              (std::vector<std::pair<std::string, bool>>{{"a.mp4", false}, {"empty", true}, {"sub", true}}));
    EXPECT_TRUE(List(dir / "v/empty").empty());
    EXPECT_FALSE(DirectoryReader(dir / "missing").IsOpen());
    // v/sub/.. is another way to write v, so the identity must come from the folder and not from
    // the text of the path.
    EXPECT_EQ(DirectoryReader(dir / "v").Id(), DirectoryReader(dir / "v/sub/..").Id());
    EXPECT_NE(DirectoryReader(dir / "v").Id(), DirectoryReader(dir / "v/sub").Id());
}

TEST(FilesTest, AnIdentityFollowsTheFileNotItsName) {
    TempDir dir;
    const std::string a = dir.WriteFile("a.mp4", "one"), b = dir.WriteFile("b.mp4", "two");
    const std::optional<FileIdentity> first = RegularFileIdentity(a, Links::DoNotFollow);
    ASSERT_TRUE(first);
    // Another spelling of the same name, a rename: the same file.
    const std::string spelled = AppendPath(AppendPath(dir.Path(), "."), "a.mp4");
    EXPECT_TRUE(RegularFileIdentity(spelled, Links::DoNotFollow)->SameFile(*first));
    const std::string moved = dir / "moved.mp4";
    MoveNoReplace(a, moved);
    EXPECT_TRUE(RegularFileIdentity(moved, Links::DoNotFollow)->SameFile(*first));
    // Another file, and a new file under the old name, are not.
    EXPECT_FALSE(RegularFileIdentity(b, Links::DoNotFollow)->SameFile(*first));
    // The old name gets a new file with the same content and size. The first file still exists as
    // moved.mp4, so the file system cannot give its number to the new one, and the two identities
    // must differ.
    std::ignore = dir.WriteFile("a.mp4", "one");
    EXPECT_FALSE(RegularFileIdentity(a, Links::DoNotFollow)->SameFile(*first));
    EXPECT_FALSE(RegularFileIdentity(dir.Path(), Links::Follow));
    EXPECT_FALSE(RegularFileIdentity(dir / "none", Links::Follow));
}

TEST(FilesTest, NamesBeyondTheOldPathLimitAndOutsideAsciiWork) {
    TempDir dir;
    // The path grows to at least 300 characters, beyond the 260 of the classic Windows limit, out
    // of parts of 40 that stay below the usual limit of 255 for a single name.
    std::string folder = dir.Path();
    while (folder.size() < 300) folder = AppendPath(folder, std::string(40, 'd'));
    CreateDirectories(folder);
    const std::string name = "录像 2023-05-17 ü.mp4";
    const std::string path = AppendPath(folder, name);
    CreateOrTruncateFile(path);
    EXPECT_TRUE(IsExistingFile(path));
    EXPECT_EQ(List(folder), (std::vector<std::pair<std::string, bool>>{{name, false}}));
    MoveNoReplace(path, path + ".old");
    EXPECT_TRUE(IsExistingFile(path + ".old"));
    EXPECT_TRUE(RemoveFile(path + ".old"));
    EXPECT_TRUE(List(folder).empty());
}

#ifdef _WIN32
TEST(FilesTest, AHeldFileTakesTheWritesOfAChildThatOpensItByNameAndKeepsItsNameUntilDropped) {
    TempDir dir;
    const std::string path = dir.WriteFile("05.mkv.tmp", "left by an earlier run");
    std::optional<HeldFile> held = HeldFile::Create(path, dir.Path());
    EXPECT_EQ(ReadFile(path), "");

    // ffmpeg opens its output so: made or truncated, reading and writing shared.
    const int fd = ::_wsopen(std::filesystem::path(path).wstring().c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY,
                             _SH_DENYNO, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0) << errno;
    EXPECT_EQ(::_write(fd, "joined", 6), 6);
    ASSERT_EQ(::_close(fd), 0);
    ASSERT_TRUE(held->Identity());
    // The identity is asked for again after the write, so size is the 6 bytes of "joined" and not
    // the 0 of the fresh file.
    EXPECT_EQ(held->Identity()->size, 6);
    // Holding the same identity as the name proves that the write went into the held file and not
    // into a new one put in its place.
    EXPECT_EQ(held->Identity(), RegularFileIdentity(path, Links::DoNotFollow));

    // Nobody can take the name away while the file is held...
    EXPECT_EQ(ErrorOf(MoveNoReplace, path, dir / "elsewhere"), EBUSY);
    EXPECT_THROW(std::ignore = RemoveFile(path), FileSystemError);
    EXPECT_EQ(ReadFile(path), "joined");
    // ...and once it is dropped, the tool moves it.
    held.reset();
    MoveNoReplace(path, dir / "05.mkv");
    EXPECT_EQ(ReadFile(dir / "05.mkv"), "joined");
}

// A junction as "mklink /J" makes one; false where the file system cannot
// hold one (Wine's cannot).
bool MakeJunction(const std::string& at, const std::string& target) {
    const std::wstring folder = std::filesystem::path(at).wstring();
    if (::CreateDirectoryW(folder.c_str(), nullptr) == 0) return false;
    // A folder handle needs FILE_FLAG_BACKUP_SEMANTICS, and FILE_FLAG_OPEN_REPARSE_POINT opens the
    // folder itself and does not follow a link.
    HANDLE handle = ::CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // REPARSE_DATA_BUFFER's mount point form: the substitute name, then the
    // name to print, each ended by a NUL.
    const std::wstring substitute = L"\\??\\" + std::filesystem::path(target).wstring(),
                       print = std::filesystem::path(target).wstring();
    std::vector<WCHAR> names(substitute.begin(), substitute.end());
    names.push_back(0);
    names.insert(names.end(), print.begin(), print.end());
    names.push_back(0);
    // Offset and length of the substitute name, then of the printed name, in bytes and without the
    // NULs. For C:\x the substitute has 8 characters and the printed name 4, so the values are 0,
    // 16, 18 and 8.
    const WORD head[4] = {0, static_cast<WORD>(substitute.size() * 2), static_cast<WORD>((substitute.size() + 1) * 2),
                          static_cast<WORD>(print.size() * 2)};
    // Counts only what follows the 8-byte header of tag, length and a reserved field. In the same
    // example that is 8 bytes of head and 28 of names, 36 in all, in a buffer of 44.
    const WORD dataLength = static_cast<WORD>(sizeof head + names.size() * 2);
    std::vector<char> buffer(8 + dataLength);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &dataLength, 2);
    std::memcpy(buffer.data() + 8, head, sizeof head);
    std::memcpy(buffer.data() + 8 + sizeof head, names.data(), names.size() * 2);
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
    ::CloseHandle(handle);
    return made;
}

TEST(FilesTest, AJunctionCountsOnlyWhereAnotherUserCouldHaveMadeIt) {
    TempDir dir;
    const std::string base = dir.MakeDir("out"), elsewhere = dir.MakeDir("elsewhere");
    const std::string day = base + "\\2023-10";
    if (!MakeJunction(day, elsewhere)) GTEST_SKIP() << "this file system makes no junctions (Wine's does not)";
    EXPECT_EQ(FindLinkOthersCouldPlant(base, day), std::nullopt);

    // Everyone may now add entries to the folder that holds it.
    // By its SID: the name "Everyone" is translated on other systems.
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    ASSERT_NE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size), 0);
    EXPLICIT_ACCESS_W grant{};
    // A junction is a folder entry, so the right to add subfolders is enough to make one.
    grant.grfAccessPermissions = FILE_ADD_SUBDIRECTORY;
    grant.grfAccessMode = GRANT_ACCESS;
    // Keeps the grant on base itself, so the junction's own access rights do not change and the
    // folder around it is the one difference between the two checks.
    grant.grfInheritance = NO_INHERITANCE;
    ::BuildTrusteeWithSidW(&grant.Trustee, everyone);
    PACL current = nullptr, widened = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring folder = std::filesystem::path(base).wstring();
    // current points into descriptor, so it is not freed on its own, and descriptor has to live
    // until the widened list has been built from it.
    ASSERT_EQ(::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &current, nullptr, &descriptor),
              ERROR_SUCCESS);
    ASSERT_EQ(::SetEntriesInAclW(1, &grant, current, &widened), ERROR_SUCCESS);
    ASSERT_EQ(::SetNamedSecurityInfoW(folder.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      widened, nullptr),
              ERROR_SUCCESS);
    ::LocalFree(widened);
    ::LocalFree(descriptor);
    EXPECT_EQ(FindLinkOthersCouldPlant(base, day), day);
    ::RemoveDirectoryW(std::filesystem::path(day).wstring().c_str());  // the junction, not what it leads to
}

TEST(FilesTest, OnlyANameSurrogateThatAnotherUserCouldHaveLaidCounts) {
    using win32::Party;
    constexpr ULONG kCloud = IO_REPARSE_TAG_CLOUD_6;  // a OneDrive placeholder folder
    // One call of OthersCouldPlant: tag is empty if it could not be read, link and holder say
    // whose the link and the folder around it are, and counts is the expected answer.
    struct Case {
        std::optional<ULONG> tag;
        Party link, holder;
        bool holderOpenToOthers, counts;
    };
    // In these rows a junction counts as soon as the link is another's, the folder is another's or
    // the folder is open to others; one of the three is enough. The cloud row has all three and
    // still does not count, because its tag is no link.
    const Case cases[] = {
        {IO_REPARSE_TAG_MOUNT_POINT, Party::Me, Party::Me, false, false},
        {IO_REPARSE_TAG_MOUNT_POINT, Party::Trusted, Party::Trusted, false, false},
        {IO_REPARSE_TAG_MOUNT_POINT, Party::Other, Party::Me, false, true},
        {IO_REPARSE_TAG_MOUNT_POINT, Party::Me, Party::Other, false, true},
        {IO_REPARSE_TAG_MOUNT_POINT, Party::Me, Party::Me, true, true},
        {IO_REPARSE_TAG_SYMLINK, Party::Me, Party::Trusted, false, false},
        {IO_REPARSE_TAG_SYMLINK, Party::Other, Party::Trusted, false, true},
        // A tag that could not be read may be a link.
        {std::nullopt, Party::Me, Party::Me, false, false},
        {std::nullopt, Party::Me, Party::Me, true, true},
        // Cloud files and deduplicated files are no links, whoever made them.
        {kCloud, Party::Other, Party::Other, true, false},
        {IO_REPARSE_TAG_DEDUP, Party::Other, Party::Me, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::OthersCouldPlant(c.tag, c.link, c.holder, c.holderOpenToOthers), c.counts)
            << std::hex << c.tag.value_or(0) << " link " << static_cast<int>(c.link) << " holder "
            << static_cast<int>(c.holder) << (c.holderOpenToOthers ? " open" : "");
    }
}
#else
// Tries three links below base: one at the file's own name, one of the running user on the way to
// it, and one handed to another user on the way. The first is replaced, the second followed and
// the third refused.
TEST(FilesTest, AHeldFileIsMadeOnlyWhereNoOtherUserCouldHaveLaidTheWay) {
    TempDir dir;
    const std::string base = dir.MakeDir("out");
    const std::string elsewhere = dir.MakeDir("elsewhere");
    std::filesystem::create_symlink(elsewhere, base + "/own");
    dir.WriteFile("victim", "not the tool's");
    dir.MakeDir("out/day");
    std::filesystem::create_symlink(dir / "victim", base + "/day/05.mkv.tmp");

    // A link at the name is taken away, not followed; the held file is what
    // the name leads to.
    HeldFile held = HeldFile::Create(base + "/day/05.mkv.tmp", base);
    // Had the link been followed, creating the file would have emptied victim.
    EXPECT_EQ(ReadFile(dir / "victim"), "not the tool's");
    EXPECT_EQ(held.Identity(), RegularFileIdentity(base + "/day/05.mkv.tmp", Links::DoNotFollow));
    // The running user's own link, in a folder only they may write, is theirs to choose.
    EXPECT_NO_THROW(std::ignore = HeldFile::Create(base + "/own/05.mkv.tmp", base));
    // Found behind the link, which shows that the user's own link was followed and not replaced.
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/05.mkv.tmp"));

    // Skipping only here lets the checks above run for an ordinary user too.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a link to another user";
    std::filesystem::create_symlink(elsewhere, base + "/theirs");
    // lchown changes the owner of the link itself; chown would follow it to elsewhere.
    ASSERT_EQ(::lchown((base + "/theirs").c_str(), 65534, 65534), 0);
    try {
        std::ignore = HeldFile::Create(base + "/theirs/06.mkv.tmp", base);
        ADD_FAILURE() << "made through another user's link";
    } catch (const FileSystemError& failure) {
        EXPECT_EQ(failure.code().value(), ELOOP);
    }
    // The refusal has to come before anything is made at the link's target.
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/06.mkv.tmp"));
}
#endif

}  // namespace
}  // namespace vorlimb::platform
