// The end of the toolkit: the images the buttons share are its objects and
// go in its clean-up, not after it, when the program's static objects go.
// The toolkit starts and ends inside the test, so this program has a main
// of its own instead of the harness's.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>

#include "driver/access.h"
#include "driver/driver.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

void Finalized(gpointer finalized, GObject* /*object*/)
{
    *static_cast<bool*>(finalized) = true;
}

TEST(ToolkitEnd, TheButtonsImagesGoWithTheToolkit)
{
    bool addImageGone = false;
    bool moveImageGone = false;
    {
        driver::Toolkit toolkit(g_argc, g_argv, "halvet-gui-end");
        ASSERT_TRUE(toolkit.Started());
        MainFrame* frame = driver::OpenMainFrame();
        driver::Click(driver::FrameAccess::AddNormal(frame));
        ColorPanel* row = driver::NormalRows(frame).at(0);
        // The pixels each image was read into, which go with the image.
        GdkPixbuf* addImage = driver::FrameAccess::AddNormal(frame)->GetBitmap().GetPixbufNoMask();
        GdkPixbuf* moveImage = driver::RowAccess::Move(row)->GetBitmap().GetPixbufNoMask();
        ASSERT_NE(addImage, nullptr);
        ASSERT_NE(moveImage, nullptr);
        g_object_weak_ref(G_OBJECT(addImage), Finalized, &addImageGone);
        g_object_weak_ref(G_OBJECT(moveImage), Finalized, &moveImageGone);
        driver::DestroyAllWindows();
        // Still shared, for the next button.
        EXPECT_FALSE(addImageGone);
        EXPECT_FALSE(moveImageGone);
    }
    EXPECT_TRUE(addImageGone);
    EXPECT_TRUE(moveImageGone);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_argc = argc;
    g_argv = argv;
    return RUN_ALL_TESTS();
}
