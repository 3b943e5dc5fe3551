/*
 * Exercises loading shared libraries by name, looking up their entry points, and the rules on
 * which names and folders are accepted. The tests use real system libraries and skip the parts
 * that need one which is not installed. Loaded libraries and the folder list belong to the whole
 * process, so what one test leaves behind is visible to those that run after it.
 */
#include "base/delaydll.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(DelayDll, AlreadyLoadedLibraryIsFoundWithoutLoadingAgain)
{
    // RTLD_NOLOAD returns a handle only if the library is already in the process. It still takes a
    // reference, which the dlclose at the end gives back.
    void* before = dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);   // linked into the tests
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(LoadDll("libz.so.1"));
    EXPECT_EQ(GetDllModule("libz.so.1"), before);
    EXPECT_TRUE(IsDllLoaded("libz.so.1"));
    EXPECT_TRUE(GetDllPath("libz.so.1").contains("libz.so"));
    dlclose(before);
}

TEST(DelayDll, LoadsFromATrustedFolderAndResolvesEntryPoints)
{
    const QString dir = "/usr/lib/x86_64-linux-gnu";
    if (!QFile::exists(dir + "/libFLAC.so.12"))
        GTEST_SKIP() << "libFLAC.so.12 is not installed here";
    // Holds only while nothing earlier in the process has loaded this library.
    EXPECT_FALSE(IsDllLoaded("libFLAC.so.12"));
    EXPECT_TRUE(LoadDll("libFLAC.so.12", dir));
    EXPECT_TRUE(IsDllLoaded("libFLAC.so.12"));
    EXPECT_TRUE(GetDllPath("libFLAC.so.12").startsWith(dir + "/libFLAC.so.12"));
    EXPECT_NE(GetDllProc("libFLAC.so.12", "FLAC__stream_encoder_new"), nullptr);
    // Caught by hand because the message is checked too, not just the type.
    try {
        GetDllProc("libFLAC.so.12", "FLAC__no_such_entry");
        FAIL() << "no error";
    } catch (const EDllError& e) {
        EXPECT_EQ(e.Message(), "Error loading FLAC__no_such_entry");
    }
}

TEST(DelayDll, RefusesPathsInNamesUntrustedFoldersAndMissingLibraries)
{
    EXPECT_FALSE(LoadDll("libtorvik-none.so.3"));
    EXPECT_FALSE(LoadDll(""));
    EXPECT_FALSE(LoadDll("/usr/lib/x86_64-linux-gnu/libz.so.1"));   // names only
    EXPECT_FALSE(LoadDll("../libz.so.1"));
    EXPECT_THROW(GetDllProc("libtorvik-none.so.3", "x"), EDllError);

    // A real library copied into a folder the user can write to is not taken,
    // neither through the explicit folder nor through the search list.
    const QString src = "/usr/lib/x86_64-linux-gnu/libFLAC.so.12";
    if (!QFile::exists(src))
        GTEST_SKIP() << "libFLAC.so.12 is not installed here";
    QTemporaryDir tmp;
    // The new name matches no installed library, so a successful load could only come from this
    // folder.
    ASSERT_TRUE(QFile::copy(src, tmp.filePath("libtorvikcopy.so.1")));
    // Writable by the group: untrusted even when the tests run as root.
    QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::WriteGroup | QFile::ExeGroup);
    EXPECT_FALSE(IsTrustedLibraryLocation(tmp.path()));
    EXPECT_FALSE(LoadDll("libtorvikcopy.so.1", tmp.path()));
    // Here the path of the file itself stands in place of the folder, and it is refused as well.
    EXPECT_FALSE(LoadDll("libtorvikcopy.so.1", tmp.filePath("libtorvikcopy.so.1")));
    AddDllFolder(tmp.path());
    EXPECT_FALSE(LoadDll("libtorvikcopy.so.1"));
    EXPECT_FALSE(IsDllLoaded("libtorvikcopy.so.1"));
}

TEST(DelayDll, SearchListTakesAbsoluteFoldersOnce)
{
    // Other tests may have added folders already, so later counts are compared with this one and
    // not with a fixed number.
    const int n0 = DllFolders().size();
    EXPECT_TRUE(DllFolders().contains(SuiteBinFolder()));
    AddDllFolder("relative/dir");
    AddDllFolder("");
    EXPECT_EQ(DllFolders().size(), n0);
    AddDllFolder("/opt/some/lib");
    // The same folder with a trailing slash is not added twice; the entry is kept in the form with
    // the slash.
    AddDllFolder("/opt/some/lib/");
    EXPECT_EQ(DllFolders().size(), n0 + 1);
    EXPECT_EQ(DllFolders().last(), "/opt/some/lib/");
    EXPECT_TRUE(IsTrustedLibraryLocation("/usr/lib"));
    EXPECT_FALSE(IsTrustedLibraryLocation("usr/lib"));
    EXPECT_FALSE(IsTrustedLibraryLocation("/tmp"));   // writable by everyone
}
