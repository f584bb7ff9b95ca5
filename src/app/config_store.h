#pragma once
// The toolkit's configuration store as the editor keeps it: a wxFileConfig
// made from ~/.halvet as the core reads it (ReadConfigFile) and written back
// through the core (WriteConfigFile), never by the toolkit's own writing,
// which would turn a link into a file and leave a temporary file beside a
// store it cannot replace.

#include <wx/debug.h>
#include <wx/log.h>

class wxConfigBase;

// The global configuration object (wxConfigBase::Get), made from the file
// when there is none yet. A file that cannot be used (not a regular file,
// over kMaxConfigFileBytes, unreadable) gives an empty store that is never
// written over it.
wxConfigBase* ConfigStore();
// Writes what the store holds to its file now, where it may be written, and
// lets the object go: its next use reads the file again.
void SaveConfigStore();

// While it lives, the configuration store's own complaints about what it
// reads stay unsaid: its log messages (a line it cannot parse, a key given
// twice) and its consistency check, which fires on a group given twice in
// the file. The geometry is a convenience: what cannot be read is not
// applied, what cannot be written is not kept. Every other assert still
// reaches the handler that was there (a test's own among them).
class QuietStore {
public:
    QuietStore();
    ~QuietStore();
    QuietStore(const QuietStore&) = delete;
    QuietStore& operator=(const QuietStore&) = delete;

private:
    wxLogNull m_noLog;
    wxAssertHandler_t m_previous;
};
