// Opening a file the user may not read. scripts/permission-tests.sh runs
// these as an ordinary user; root reads any file, so they skip there.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_test_support.h"
#include "project/project_file.h"

using namespace file_test;

namespace {

TEST(ProjectOpenPermissions, WhatTheUserMayNotReadIsRefusedWithTheReason)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may read any file; scripts/permission-tests.sh runs this as an "
                        "ordinary user";
    }
    const TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string example = ReadFile(std::string(HALVET_FIXTURES_DIR) + "/example.hlv");
    ASSERT_EQ(mkdir(folder.Path("closed").c_str(), 0755), 0);
    for (const char* name : {"none.hlv", "write-only.hlv", "closed/a.hlv"}) {
        WriteFile(folder.Path(name), example);
    }
    ASSERT_EQ(chmod(folder.Path("none.hlv").c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.Path("write-only.hlv").c_str(), 0200), 0);
    ASSERT_EQ(chmod(folder.Path("closed").c_str(), 0600), 0);  // listed, but not entered

    for (const char* name : {"none.hlv", "write-only.hlv", "closed/a.hlv"}) {
        const OpenedProject opened = OpenProjectFile(folder.Path(name));
        EXPECT_EQ(int(opened.status), int(OpenStatus::CannotRead)) << name;
        EXPECT_EQ(opened.reason, "Permission denied") << name;
        EXPECT_FALSE(opened.project.ok) << name;
    }
}

// Open, like Save, lets the kernel follow links by its rules: a link that
// another user planted in a sticky shared folder is refused.
TEST(ProjectOpenPermissions, ALinkAnotherUserPlantedIsNotFollowed)
{
    const std::string folder = PreparedFolder("HALVET_STICKY_DIR");
    SKIP_WITHOUT("HALVET_STICKY_DIR", folder);
    const std::string link = folder + "/planted.hlv";
    std::string target;
    ASSERT_TRUE(PlantedLink(link, target));
    const OpenedProject opened = OpenProjectFile(link);
    EXPECT_EQ(int(opened.status), int(OpenStatus::CannotRead));
    EXPECT_EQ(opened.reason, "Permission denied");
}

}  // namespace
