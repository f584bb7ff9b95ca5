// The configuration store's file where an ordinary user meets what root
// would not: a store the user may not read, a HOME the user may not write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/config_file.h"
#include "file_test_support.h"

namespace {

using file_test::Entries;
using file_test::ReadFile;
using file_test::TempFolder;
using file_test::WriteFile;

const std::string kStore = "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n";

TEST(ConfigFilePermissions, AStoreTheProcessMayNotReadIsUnusable)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may read any file" << file_test::kRunAsMember;
    }
    TempFolder folder;
    WriteFile(folder.Path("store"), kStore);
    ASSERT_EQ(chmod(folder.Path("store").c_str(), 0), 0);
    EXPECT_EQ(ReadConfigFile(folder.Path("store")).state, ConfigFileState::Unusable);
}

TEST(ConfigFilePermissions, AFolderThatTakesNoFileGetsNothing)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write into any folder" << file_test::kRunAsMember;
    }
    TempFolder home;
    WriteFile(home.Path(".halvet"), "old");
    ASSERT_EQ(chmod(home.Path().c_str(), 0555), 0);
    EXPECT_FALSE(WriteConfigFile(home.Path(".halvet"), kStore));
    EXPECT_EQ(ReadFile(home.Path(".halvet")), "old");
    EXPECT_EQ(Entries(home.Path()), std::vector<std::string>{".halvet"});
}

}  // namespace
