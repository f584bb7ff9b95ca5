// The file behind the configuration store: read with its limit, written
// whole or not at all, keeping what it is, and leaving nothing beside it.
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "file_test_support.h"

namespace {

using file_test::Entries;
using file_test::ModeOf;
using file_test::ReadFile;
using file_test::TempFolder;
using file_test::WriteFile;

const std::string kStore = "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n";

// Gives the text held in the link itself, unresolved, so a test can tell a relative target that
// was kept from one rewritten as a full path.
std::string LinkTarget(const std::string& link)
{
    std::vector<char> text(4096);
    // readlink adds no terminating null, so the returned length ends the string; a failure returns
    // -1 and gives the empty one.
    const ssize_t length = readlink(link.c_str(), text.data(), text.size());
    return length > 0 ? std::string(text.data(), std::size_t(length)) : std::string();
}

bool IsLink(const std::string& path)
{
    struct stat status {};
    // lstat describes the link, where stat would follow it and describe the file at its end, so
    // S_ISLNK could never hold.
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST(ConfigFile, ReadsARegularFileUpToTheLimitAndNothingElse)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    WriteFile(folder.Path("store"), kStore);
    // Exactly the limit must still read and more must not: `full` holds kMaxConfigFileBytes,
    // `over` that many and the length of kStore.
    WriteFile(folder.Path("full"), std::string(kMaxConfigFileBytes, '#'));
    WriteFile(folder.Path("over"), kStore + std::string(kMaxConfigFileBytes, '#'));
    ASSERT_EQ(symlink("store", folder.Path("link").c_str()), 0);
    // Its target does not exist, so following the link finds no file: Missing, as for a name that
    // is not there at all.
    ASSERT_EQ(symlink("nothing", folder.Path("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(folder.Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0644), 0);

    const struct {
        const char* name;
        ConfigFileState state;
        std::string bytes;
    } cases[] = {
        {"store", ConfigFileState::Read, kStore},
        {"full", ConfigFileState::Read, std::string(kMaxConfigFileBytes, '#')},
        {"over", ConfigFileState::Unusable, ""},
        {"link", ConfigFileState::Read, kStore},
        {"missing", ConfigFileState::Missing, ""},
        {"dangling", ConfigFileState::Missing, ""},
        {"folder", ConfigFileState::Unusable, ""},
        // Nobody writes the pipe: reading it would wait for ever.
        {"pipe", ConfigFileState::Unusable, ""},
    };
    for (const auto& c : cases) {
        const ConfigFileText text = ReadConfigFile(folder.Path(c.name));
        EXPECT_EQ(text.state, c.state) << c.name;
        EXPECT_EQ(text.bytes, c.bytes) << c.name;
    }
}

TEST(ConfigFile, ANewStoreGetsTheUsualModeAndNothingBesideIt)
{
    TempFolder folder;
    // The mode of a created file depends on the umask; with 022 the usual 0666 comes to 0644. The
    // old mask is put back because it holds for the whole process.
    const mode_t mask = umask(022);
    EXPECT_TRUE(WriteConfigFile(folder.Path(".halvet"), kStore));
    umask(mask);
    EXPECT_EQ(ReadFile(folder.Path(".halvet")), kStore);
    EXPECT_EQ(ModeOf(folder.Path(".halvet")), 0644u);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{".halvet"});
}

TEST(ConfigFile, AStoreKeepsItsModeWhenReplaced)
{
    TempFolder folder;
    WriteFile(folder.Path(".halvet"), "old");
    // 0600 is not what a new file gets under the common umask 022, so a replacement that dropped
    // the old mode would show.
    ASSERT_EQ(chmod(folder.Path(".halvet").c_str(), 0600), 0);
    EXPECT_TRUE(WriteConfigFile(folder.Path(".halvet"), kStore));
    EXPECT_EQ(ReadFile(folder.Path(".halvet")), kStore);
    EXPECT_EQ(ModeOf(folder.Path(".halvet")), 0600u);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{".halvet"});
}

// A store kept elsewhere through a link (a dotfiles folder): the link stays,
// the file at its end gets the new content and keeps its own mode, and
// neither folder gets anything else.
TEST(ConfigFile, ALinkedStoreStaysALinkAndItsFileKeepsItsMode)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.Path("dotfiles").c_str(), 0755), 0);
    WriteFile(home.Path("dotfiles/halvet"), "old");
    // A umask of 022 would cut 0666 to 0644 at creation, so a new file put in this one's place
    // needs its mode set in a step of its own.
    ASSERT_EQ(chmod(home.Path("dotfiles/halvet").c_str(), 0666), 0);
    // A relative target counts from the folder that holds the link, not from the working
    // directory.
    ASSERT_EQ(symlink("dotfiles/halvet", home.Path(".halvet").c_str()), 0);
    // A chain: a link to that link.
    ASSERT_EQ(symlink(home.Path(".halvet").c_str(), home.Path(".chain").c_str()), 0);

    EXPECT_TRUE(WriteConfigFile(home.Path(".halvet"), kStore));
    EXPECT_TRUE(IsLink(home.Path(".halvet")));
    EXPECT_EQ(LinkTarget(home.Path(".halvet")), "dotfiles/halvet");
    EXPECT_EQ(ReadFile(home.Path("dotfiles/halvet")), kStore);
    EXPECT_EQ(ModeOf(home.Path("dotfiles/halvet")), 0666u);

    EXPECT_TRUE(WriteConfigFile(home.Path(".chain"), kStore + "#"));
    EXPECT_TRUE(IsLink(home.Path(".chain")));
    EXPECT_TRUE(IsLink(home.Path(".halvet")));
    EXPECT_EQ(ReadFile(home.Path("dotfiles/halvet")), kStore + "#");
    EXPECT_EQ(Entries(home.Path()), (std::vector<std::string>{".chain", ".halvet", "dotfiles"}));
    EXPECT_EQ(Entries(home.Path("dotfiles")), std::vector<std::string>{"halvet"});
}

TEST(ConfigFile, ALinkToNothingGetsItsFile)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.Path("dotfiles").c_str(), 0755), 0);
    // Only the file is absent, its folder exists, so the store can be created at the link's end;
    // `nowhere` in the next test lacks the folder too.
    ASSERT_EQ(symlink("dotfiles/halvet", home.Path(".halvet").c_str()), 0);
    EXPECT_TRUE(WriteConfigFile(home.Path(".halvet"), kStore));
    EXPECT_TRUE(IsLink(home.Path(".halvet")));
    EXPECT_EQ(ReadFile(home.Path("dotfiles/halvet")), kStore);
}

// What cannot take the store is left as it was, with nothing beside it.
TEST(ConfigFile, WhatCannotTakeTheStoreIsLeftAloneWithNothingBesideIt)
{
    TempFolder home;
    ASSERT_EQ(mkdir(home.Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(home.Path("pipe").c_str(), 0644), 0);
    // Each of the two links names the other, so following them reaches no file.
    ASSERT_EQ(symlink("loop-b", home.Path("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", home.Path("loop-b").c_str()), 0);
    ASSERT_EQ(symlink("no-folder/store", home.Path("nowhere").c_str()), 0);
    const std::vector<std::string> before = Entries(home.Path());
    for (const char* name : {"folder", "pipe", "loop-a", "nowhere"}) {
        EXPECT_FALSE(WriteConfigFile(home.Path(name), kStore)) << name;
        EXPECT_EQ(Entries(home.Path()), before) << name;
    }
    // A file left inside the folder would not show in the listing of home, which has direct
    // entries only.
    EXPECT_TRUE(Entries(home.Path("folder")).empty());
}

TEST(ConfigFile, AnImmutableStoreIsLeftAloneWithNothingBesideIt)
{
    TempFolder home;
    WriteFile(home.Path(".halvet"), "old");
    // On Linux the immutable flag stops even root from writing, replacing or removing the file,
    // where permission bits would not.
    file_test::Immutable immutable(home.Path(".halvet"));
    if (!immutable.Set()) {
        GTEST_SKIP() << "cannot make a file immutable here (needs root and a file system that has the flag)";
    }
    EXPECT_FALSE(WriteConfigFile(home.Path(".halvet"), kStore));
    EXPECT_EQ(ReadFile(home.Path(".halvet")), "old");
    EXPECT_EQ(Entries(home.Path()), std::vector<std::string>{".halvet"});
}

}  // namespace
