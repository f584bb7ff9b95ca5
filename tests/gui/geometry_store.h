#pragma once
// The window geometry in the configuration store (~/.halvet): read when the
// main window is built, written when it is closed, whatever state the store
// and HOME are in, and never a word from the toolkit about it. One test,
// two tables: test_startup gives the cases any user can set up,
// test_permissions those that need an ordinary user or the small file
// system that scripts/permission-tests.sh prepares.

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

class MainFrame;

enum class StoreHome {
    Ordinary,         // a fresh HOME of the test's
    ReadOnly,         // HOME may not be written (root still may)
    UnreadableStore,  // ~/.halvet may not be read (root still may)
    StoreIsAFolder,   // ~/.halvet is a folder: nothing can take its place
    FileSizeLimit,    // a file may not grow past a few bytes
    FullFileSystem,   // HOME on the small file system, filled up
    StoreIsAPipe,     // ~/.halvet is a named pipe nobody writes
    ImmutableStore,   // ~/.halvet may not be changed (chattr +i; needs root)
    LinkedStore,      // ~/.halvet links to a store of mode 0666 in another folder
    LinkToNothing,    // ~/.halvet links to a file not there yet
    OversizedStore,   // the store, then comments past the size limit
};

struct GeometryCase {
    const char* name;
    const char* store;  // ~/.halvet before the start; nullptr: there is none
    StoreHome home;
    bool applied;  // the window opens at 40, 50 with 500 × 600
    // The case needs an ordinary user (root may read and write anything);
    // as root it is skipped.
    bool ordinaryUser = false;
};

inline void PrintTo(const GeometryCase& c, std::ostream* os)
{
    *os << c.name;
}

class GeometryStore : public testing::TestWithParam<GeometryCase> {};

// The store the cases start from: the group, the four keys and nothing else.
inline constexpr const char* kCompleteStore = "[HalvetControls/7316]\nWidth=500\nHeight=600\nPosX=40\nPosY=50\n";

// Moves and sizes the frame away from where it opened, then closes it and
// waits until it is gone; the rectangle it had when it was closed.
wxRect MoveThenClose(MainFrame* frame);
// The store holds the group and the rectangle's four keys.
void ExpectStoreHolds(const std::string& store, const wxRect& rect);
