#pragma once
// The main window's behaviour. Its operations live in the folder of their
// subsystem: start-up and geometry here, the sequence lists in editor/,
// the file commands in project/, the Program command in programmer/.

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "app/main_frame_base.h"
#include "project/file_snapshot.h"

class wxScrolledWindow;
class wxBoxSizer;

// What SaveProject did; the prompts of Open and closing go on only on Saved.
enum class SaveResult { Failed = 0, Saved = 1, Cancelled = 2 };

class MainFrame : public MainFrameBase {
public:
    MainFrame();
    ~MainFrame() override;

    // Sets the modified flag and the title ("*" appended while set).
    void SetModified(bool modified);
    // Visibility of the areas and filler, the empty-document flag, the
    // memory gauge and the layout, after any change to the lists.
    void UpdateEditorState();
    // Empties both lists, clears the current file, new heading rows.
    void ResetSequences();
    // Fills the (empty) vector with the program image of both lists.
    void BuildProgramImage(std::vector<std::uint8_t>& image);
    // Writes the project; asks for a name when told to or when there is no
    // current file path.
    SaveResult SaveProject(bool askForName);

    void LoadWindowGeometry();
    void SaveWindowGeometry();

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnOpen(wxCommandEvent& event) override;
    void OnSave(wxCommandEvent& event) override;
    void OnSaveAs(wxCommandEvent& event) override;
    void OnExit(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;
    void OnAddNormalColor(wxCommandEvent& event) override;
    void OnAddSwitchedColor(wxCommandEvent& event) override;
    void OnProgram(wxCommandEvent& event) override;

private:
    // End of construction: a heading row in each list, initial state.
    void SetUpSequenceLists();
    // Before the document is left (Open, closing): true when there are no
    // unsaved changes, or the user saved them or chose not to; false when
    // the user cancelled or the save did not happen.
    bool MayLeaveDocument(const wxString& question);
    // An add command on one sequence.
    void AddColorStep(wxScrolledWindow* area, wxBoxSizer* list);
    // Before a close that cannot be refused: the unsaved changes are saved
    // or given up as the user says, and kept in a file of their own when
    // neither happened.
    void LeaveDocumentBeforeForcedClose();

    wxString m_fileName;
    wxString m_filePath;
    bool m_modified;

    // The current file as it was last read or written, for Save to tell
    // whether something else changed it on disk since.
    FileSnapshot m_fileSnapshot;
};

// The main window's title; "*" is appended while there are unsaved changes.
inline const char kMainFrameTitle[] = "Halvet RGB Controller";
