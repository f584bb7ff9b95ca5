// The main window's file commands (Open, Save, Save As, Exit) and its close
// request, with the prompts for unsaved changes. The file's rules and bytes
// belong to the core (project_file, file_save); this file only moves steps
// between the rows and the core and talks to the user.
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/main_frame.h"
#include "editor/color_panel.h"
#include "editor/row_builder.h"
#include "editor/row_step.h"
#include "editor/sequence_list.h"
#include "editor/step_rows.h"
#include "project/file_save.h"
#include "project/open_progress_dialog.h"
#include "project/path_text.h"
#include "project/project_file.h"

namespace {

const wxString kFileWildcard = wxT("Halvet files (*.hlv)|*.hlv|All files (*.*)|*.*");
const wxString kFileExtension = wxT(".hlv");
const wxString kUnsavedCaption = wxT("Save Program?");

// The path as the file system names it: the toolkit's file-name encoding is
// the one the file dialog used to turn the file's name into text, so this
// gives back the same bytes. Empty when the encoding cannot express a
// character of a typed name.
std::string NativePath(const wxString& path)
{
    const wxScopedCharBuffer native = path.fn_str();
    if (native.data() == nullptr) {
        return std::string();
    }
    return std::string(native.data(), native.length());
}

// The path the file dialog chose, as the bytes the file system holds: the
// chooser's own file name, which the toolkit cannot turn into text when it
// is not in the file-name encoding (a Latin-1 name, or a folder with one,
// on an old stick). Empty when the chosen place has no local path.
std::string ChosenPath(wxFileDialog& dialog)
{
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.GetHandle()));
    if (chosen == nullptr) {
        return NativePath(dialog.GetPath());
    }
    std::string path(chosen);
    g_free(chosen);
    return path;
}

// The path as the window keeps it: text in the toolkit's file-name
// encoding, which carries bytes that are not in it as characters of their
// own, so that NativePath gives the same bytes back. Empty when it does not.
wxString PathFromNative(const std::string& native)
{
    const wxString path(native.c_str(), *wxConvFileName);
    return NativePath(path) == native ? path : wxString();
}

// A path the window keeps, as the user reads it.
wxString ShownPath(const wxString& path)
{
    const std::string native = NativePath(path);
    return native.empty() ? path : wxString::FromUTF8(ReadablePath(native));
}

// The name without its folder, as the user reads it: the save dialog's
// default name.
wxString ShownName(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    return wxString::FromUTF8(ReadablePath(slash == std::string::npos ? native : native.substr(slash + 1)));
}

// An Open that has not built its rows within this long since its file was
// chosen shows its progress, with Cancel; one of more steps than this shows
// it at once, whatever the machine's pace: its rows take a good part of a
// second to build and lay out.
constexpr std::chrono::milliseconds kOpenProgressDelay(500);
constexpr std::size_t kStepsBuiltWithProgress = 200;

// Builds the rows of an opened project at the ends of their lists and lays
// the window out (`layOut`); false when the user cancelled on the way.
bool BuildRows(wxWindow* parent, std::vector<RowBuilder::Target> targets, std::chrono::steady_clock::time_point started,
               const std::function<void()>& layOut)
{
    RowBuilder builder(std::move(targets));
    if (builder.Total() <= kStepsBuiltWithProgress && builder.BuildUntil(started + kOpenProgressDelay)) {
        builder.Finish();
        layOut();
        return true;
    }
    OpenProgressDialog progress(parent, builder, layOut);
    return progress.ShowModal() == wxID_OK;
}

// Asks whether to save the unsaved changes first; wxID_YES, wxID_NO or
// anything else for "stop". Without Cancel where the user cannot stop.
int AskToSave(wxWindow* parent, const wxString& message, long buttons = wxYES_NO | wxCANCEL)
{
    wxMessageDialog ask(parent, message, kUnsavedCaption, buttons);
    return ask.ShowModal();
}

// Text of the C library (strerror) is in the locale's encoding; the core's
// own words are ASCII, which that encoding holds as well.
wxString ReasonText(const std::string& reason)
{
    return wxString(reason.c_str(), wxConvLibc);
}

// A path from the core, as the user reads it.
wxString PathText(const std::string& path)
{
    return wxString::FromUTF8(ReadablePath(path));
}

// The one report of a failed save. `backup`, when set, holds the file's
// content from before the save, which may now be damaged.
void ShowSaveError(wxWindow* parent, const wxString& path, const std::string& reason, const std::string& backup = "")
{
    wxString message =
        wxString::Format(wxT("The file \"%s\" could not be written: %s."), ShownPath(path), ReasonText(reason));
    if (!backup.empty()) {
        message +=
            wxT("\n\nThe file may be damaged. Its content from before this save is kept in:\n") + PathText(backup);
    }
    wxMessageDialog error(parent, message, wxT("Save file error"), wxOK | wxICON_ERROR);
    error.ShowModal();
}

// A save that ran out of memory; showing even that may fail.
void ShowSaveOutOfMemory(wxWindow* parent, const wxString& path) noexcept
{
    try {
        ShowSaveError(parent, path, "out of memory");
    } catch (...) {
        // Nothing more can be said; the document stays open and changed.
    }
}

// Before Save As writes over something: the toolkit's own prompt knows
// only the name as typed, while ".hlv" may be appended to it. True to go
// on: nothing stands at the path, or a folder, which the save refuses
// with its reason, or the user said Yes.
bool MayReplace(wxWindow* parent, const wxString& path, const std::string& nativePath)
{
    struct stat status {};
    if (nativePath.empty() || lstat(nativePath.c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
        (S_ISLNK(status.st_mode) && stat(nativePath.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        return true;
    }
    wxMessageDialog ask(
        parent, wxString::Format(wxT("The file \"%s\" already exists.\n\nDo you want to replace it?"), ShownPath(path)),
        wxT("Replace file?"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return ask.ShowModal() == wxID_YES;
}

// Before Save writes over its file: something else changed it since the
// window read or wrote it (another program rewrote it, or put another file
// or a link to one at its name). True to write over it.
bool MayReplaceChanged(wxWindow* parent, const wxString& path)
{
    wxMessageDialog ask(parent,
                        wxString::Format(wxT("The file \"%s\" has been changed on disk since it was opened or last "
                                             "saved.\n\nDo you want to replace it with this document? Its changes "
                                             "on disk are then lost."),
                                         ShownPath(path)),
                        wxT("File changed on disk"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return ask.ShowModal() == wxID_YES;
}

// The one report of a failed Open. A file that is missing, unreadable or not
// a project gets the familiar request to check the file and its path; what
// is no file at all, a file far over the size limit and a lack of memory get
// the plain statement. The reason follows in a paragraph of its own, after
// the path it concerns.
void ShowOpenError(wxWindow* parent, const wxString& path, const OpenedProject& opened)
{
    const bool checkTheFile = opened.status == OpenStatus::NotAProject || opened.status == OpenStatus::CannotRead;
    wxString message = checkTheFile ? wxT("Unable to load file. Please verify the file is a halvet RGB file and the "
                                          "path is valid.")
                                    : wxT("Unable to load file.");
    wxString reason = ReasonText(opened.reason);
    if (path.empty()) {
        reason = reason.Left(1).Upper() + reason.Mid(1);
    } else {
        reason = ShownPath(path) + wxT(": ") + reason;
    }
    message += wxT("\n\n") + reason + wxT(".");
    wxMessageDialog error(parent, message, wxT("Open file error"), wxOK | wxICON_ERROR);
    error.ShowModal();
}

// After an Open that left steps out or read a colour as black, by sequence,
// as the window names them: saving now would write the file without those
// steps, and black for those colours.
void ShowOpenWarning(wxWindow* parent, const LoadedProject& project, const wxString& normalName,
                     const wxString& switchedName)
{
    const auto counts = [&](auto count) {
        wxString lines;
        for (const Sequence sequence : {Sequence::Normal, Sequence::Switched}) {
            const std::size_t n = count(sequence);
            if (n != 0) {
                lines += wxString::Format(wxT("\n%s: %zu %s"), sequence == Sequence::Normal ? normalName : switchedName,
                                          n, n == 1 ? wxT("step") : wxT("steps"));
            }
        }
        return lines;
    };
    const wxString missing = counts([&](Sequence sequence) { return StepsNotLoaded(project, sequence); });
    const wxString black = counts([&](Sequence sequence) {
        return UnreadableColours(sequence == Sequence::Normal ? project.normal : project.switched);
    });
    wxString message;
    if (!missing.empty()) {
        message = wxT("Some steps of this file could not be read and are not shown:") + missing +
                  wxT("\n\nSaving writes only the steps shown; the others are then lost from the file.");
    }
    if (!black.empty()) {
        if (!message.empty()) {
            message += wxT("\n\n");
        }
        message += wxT("Some colours of this file could not be read and are shown black:") + black +
                   wxT("\n\nSaving writes black for them.");
    }
    if (message.empty()) {
        return;
    }
    wxMessageDialog warning(parent, message, wxT("Open file warning"), wxOK | wxICON_WARNING);
    warning.ShowModal();
}

// After an Open that found what unfinished saves left: backups of the
// file's content from before an in-place save, which may have left the
// file holding neither its old nor its new content, and temporary files
// with what a save was writing, which may be whole where the file is not.
void ShowLeftovers(wxWindow* parent, const std::vector<std::string>& backups,
                   const std::vector<std::string>& temporaries)
{
    wxString message;
    if (!backups.empty()) {
        message = wxT("A save of this file did not finish. Its content from before that save is kept in:");
        for (const std::string& backup : backups) {
            message += wxT("\n") + PathText(backup);
        }
        message +=
            wxT("\n\nIf the file does not hold what you saved last, open the backup and save it under this "
                "file's name. The backup stays until you remove it.");
    }
    if (!temporaries.empty()) {
        if (!message.empty()) {
            message += wxT("\n\n");
        }
        message += wxT("A save of this file was stopped while it wrote. What it was writing is kept in:");
        for (const std::string& temporary : temporaries) {
            message += wxT("\n") + PathText(temporary);
        }
        message +=
            wxT("\n\nIf the file is incomplete or does not hold what you saved last, open that hidden file and "
                "save it under this file's name. The next save of this file removes it.");
    }
    if (message.empty()) {
        return;
    }
    wxMessageDialog warning(parent, message, wxT("Open file warning"), wxOK | wxICON_WARNING);
    warning.ShowModal();
}

}  // namespace

bool MainFrame::MayLeaveDocument(const wxString& question)
{
    if (!m_modified) {
        return true;
    }
    const int answer = AskToSave(this, question);
    if (answer == wxID_YES) {
        return SaveProject(false) == SaveResult::Saved;
    }
    return answer == wxID_NO;
}

void MainFrame::OnOpen(wxCommandEvent& /*event*/)
{
    if (!MayLeaveDocument(wxT("Save before opening?"))) {
        return;
    }

    // The old document goes before the question for the new one: cancelling
    // the dialog leaves an empty, unnamed document.
    ResetSequences();

    m_fileSnapshot = FileSnapshot();
    wxFileDialog dialog(this, wxT("Please select the file to open"), wxEmptyString, wxEmptyString, kFileWildcard,
                        wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    const std::string nativePath = ChosenPath(dialog);
    m_fileName = ShownName(nativePath);
    m_filePath = PathFromNative(nativePath);

    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // A pipe, device, socket or folder, a file over the size limit or one
    // that runs out of memory is refused at once, like a file that is not
    // there or not a project.
    OpenedProject opened;
    if (nativePath.empty()) {
        opened.reason = "the chosen place has no local file path";
    } else if (m_filePath.empty()) {
        opened.reason = "the name cannot be written in the file system's encoding";
    } else {
        opened = OpenProjectFile(nativePath);
    }

    const LoadedProject& project = opened.project;
    if (opened.status == OpenStatus::Loaded) {
        // More rows than the editor shows promptly: refused like a file too
        // large, before any row is built.
        const std::string tooMany = TooManyStepsReason(project.normal.size() + project.switched.size());
        if (!tooMany.empty()) {
            opened.status = OpenStatus::TooLarge;
            opened.reason = tooMany;
        }
    }
    if (opened.status == OpenStatus::Loaded) {
        // The rows read before a step that could not be read stay; the
        // warning below says what is missing.
        if (!BuildRows(
                this,
                {{m_areaNormal, m_listNormal, &project.normal}, {m_areaSwitched, m_listSwitched, &project.switched}},
                started, [this] { UpdateEditorState(); })) {
            // Cancelled: as after a failed Open, an empty document that is
            // not the chosen file's and has no unsaved change.
            ResetSequences();
            SetModified(false);
            return;
        }
        m_fileSnapshot = opened.snapshot;
    } else {
        // A file that could not be read must not become the target of the
        // next Save: that Save asks for a name instead.
        const wxString path = m_filePath.empty() ? PathText(nativePath) : m_filePath;
        m_fileName.clear();
        m_filePath.clear();
        ShowOpenError(this, path, opened);
        UpdateEditorState();
    }

    // Building each row marked the document changed; what was just opened
    // (or the empty document after a failed open) has no unsaved change.
    SetModified(false);

    if (opened.status == OpenStatus::Loaded) {
        // Shown over the document as it loaded.
        ShowOpenWarning(this, project, m_labelNormal->GetLabelText(), m_labelSwitched->GetLabelText());
    }
    ShowLeftovers(this, opened.backups, opened.temporaries);
}

void MainFrame::OnSave(wxCommandEvent& /*event*/)
{
    SaveProject(false);
}

void MainFrame::OnSaveAs(wxCommandEvent& /*event*/)
{
    SaveProject(true);
}

SaveResult MainFrame::SaveProject(bool askForName)
{
    // Running out of memory anywhere here is a failed save, like any other:
    // the document stays open and keeps its "*". The core writes the old
    // content back before it builds any message.
    try {
        if (askForName || m_filePath.empty()) {
            wxFileDialog dialog(this, wxT("Please select the file to save"), wxEmptyString, m_fileName, kFileWildcard,
                                wxFD_SAVE);
            if (dialog.ShowModal() != wxID_OK) {
                return SaveResult::Cancelled;
            }
            // A place the file system cannot reach (a remote location the
            // chooser shows without a local path) gives no path at all;
            // writing ".hlv" in the working folder instead would lose the
            // save.
            const std::string picked = ChosenPath(dialog);
            std::string chosen = picked;
            if (chosen.empty()) {
                ShowSaveError(this, dialog.GetFilename(), "the chosen place has no local file path");
                return SaveResult::Failed;
            }
            const std::string extension = kFileExtension.utf8_string();
            if (chosen.size() < extension.size() ||
                chosen.compare(chosen.size() - extension.size(), extension.size(), extension) != 0) {
                chosen += extension;
            }
            const wxString path = PathFromNative(chosen);
            if (path.empty()) {
                ShowSaveError(this, PathText(chosen), "the name cannot be written in the file system's encoding");
                return SaveResult::Failed;
            }
            // No: nothing is written and the document stays as it was.
            if (!MayReplace(this, path, chosen)) {
                return SaveResult::Cancelled;
            }
            // Kept even when the write below fails: the next Save tries again.
            // The name as the dialog gave it, without the ".hlv" appended.
            m_fileName = ShownName(picked);
            m_filePath = path;
            // Asked about just now.
            m_fileSnapshot = FileSnapshot();
        }

        const std::string bytes = SerializeProject(GatherSteps(m_listNormal), GatherSteps(m_listSwitched));
        const std::string nativePath = NativePath(m_filePath);
        FileSaveResult saved;
        if (nativePath.empty()) {
            saved.reason = "the name cannot be written in the file system's encoding";
        } else {
            // No: both files stay as they are, and the document unsaved.
            if (CompareWithDisk(nativePath, m_fileSnapshot) == DiskChange::Changed &&
                !MayReplaceChanged(this, m_filePath)) {
                return SaveResult::Cancelled;
            }
            saved = SaveFileSafely(nativePath, bytes);
        }
        if (saved.saved) {
            m_fileSnapshot = saved.snapshot;
            try {
                SetModified(false);
            } catch (const std::bad_alloc&) {
                // Saved all the same; only the title may keep its "*".
            }
            return SaveResult::Saved;
        }
        if (!saved.backup.empty()) {
            // The save itself may have changed the file: the next Save
            // writes it whole without asking.
            m_fileSnapshot = FileSnapshot();
        }
        // The old file keeps its content (or the backup named holds it); the
        // document keeps its "*".
        ShowSaveError(this, m_filePath, saved.reason, saved.backup);
        return SaveResult::Failed;
    } catch (const std::bad_alloc&) {
        ShowSaveOutOfMemory(this, m_filePath);
        return SaveResult::Failed;
    } catch (const std::exception& error) {
        // Any other failure on the way is a failed save, told as it is.
        ShowSaveError(this, m_filePath, std::string("internal error: ") + error.what());
        return SaveResult::Failed;
    }
}

void MainFrame::OnExit(wxCommandEvent& /*event*/)
{
    // A request the user may still cancel at "Save before exiting?".
    Close();
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // Stored on every request, before any question, so the geometry is kept
    // even when the window then stays open.
    SaveWindowGeometry();

    if (!event.CanVeto()) {
        // The toolkit's word (the session ends, say): the window goes
        // whatever is answered.
        LeaveDocumentBeforeForcedClose();
        Destroy();
        return;
    }
    if (!MayLeaveDocument(wxT("Save before exiting?"))) {
        event.Veto();
        return;
    }
    Destroy();
}

void MainFrame::LeaveDocumentBeforeForcedClose()
{
    if (!m_modified) {
        return;
    }
    try {
        const int answer = AskToSave(this, wxT("Save before exiting?"), wxYES_NO);
        if (answer == wxID_NO || (answer == wxID_YES && SaveProject(false) == SaveResult::Saved)) {
            return;
        }
        // Neither saved nor given up (the save failed or was cancelled, or
        // the box was closed): kept in a file of their own, and said where.
        const std::string bytes = SerializeProject(GatherSteps(m_listNormal), GatherSteps(m_listSwitched));
        std::string reason;
        const std::string kept = KeepUnsavedDocument(bytes, reason);
        const wxString message =
            kept.empty()
                ? wxString::Format(wxT("The editor must close, and the unsaved changes could not be kept: %s."),
                                   ReasonText(reason))
                : wxT("The editor must close. The unsaved changes are kept in:\n") + PathText(kept) +
                      wxT("\n\nOpen that file to go on with them.");
        wxMessageDialog told(this, message, wxT("Unsaved changes"),
                             wxOK | (kept.empty() ? wxICON_ERROR : wxICON_INFORMATION));
        told.ShowModal();
    } catch (const std::exception&) {
        // Nothing more can be done: the window goes.
    }
}
