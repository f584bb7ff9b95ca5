#include "app/config_store.h"

#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include "app/config_file.h"

namespace {

// The store and its file. Made from the file's bytes, the toolkit's object
// has no file of its own to write.
class ConfigFileStore : public wxFileConfig {
public:
    ConfigFileStore(wxInputStream& in, std::string path, bool writable)
        : wxFileConfig(in), m_path(std::move(path)), m_writable(writable)
    {
    }

    void WriteToFile()
    {
        if (!m_writable) {
            return;
        }
        wxMemoryOutputStream out;
        if (!Save(out)) {
            return;
        }
        std::string bytes(std::size_t(out.GetLength()), '\0');
        out.CopyTo(bytes.data(), bytes.size());
        WriteConfigFile(m_path, bytes);
    }

private:
    std::string m_path;
    bool m_writable;
};

// ~/.halvet: the toolkit's own name for the program's store, in the file
// system's encoding.
std::string ConfigFilePath()
{
    const wxString path = wxFileConfig::GetLocalFileName(wxTheApp->GetAppName());
    const wxScopedCharBuffer native = path.fn_str();
    return native.data() ? std::string(native.data(), native.length()) : std::string();
}

wxAssertHandler_t g_passedOn = nullptr;

void PassOnAllButTheStores(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg)
{
    if (file.EndsWith(wxT("fileconf.cpp"))) {
        return;
    }
    if (g_passedOn) {
        g_passedOn(file, line, func, cond, msg);
    }
}

}  // namespace

wxConfigBase* ConfigStore()
{
    if (wxConfigBase* config = wxConfigBase::Get(false); dynamic_cast<ConfigFileStore*>(config)) {
        return config;
    }
    const std::string path = ConfigFilePath();
    const ConfigFileText file = path.empty() ? ConfigFileText{ConfigFileState::Unusable, {}} : ReadConfigFile(path);
    wxMemoryInputStream in(file.bytes.data(), file.bytes.size());
    // Another object in its place (one the toolkit made on demand) has
    // nothing to write: it goes unsaved.
    delete wxConfigBase::Set(new ConfigFileStore(in, path, file.state != ConfigFileState::Unusable));
    return wxConfigBase::Get(false);
}

void SaveConfigStore()
{
    if (ConfigFileStore* store = dynamic_cast<ConfigFileStore*>(wxConfigBase::Get(false))) {
        store->WriteToFile();
    }
    delete wxConfigBase::Set(nullptr);
}

QuietStore::QuietStore() : m_previous(wxSetAssertHandler(PassOnAllButTheStores))
{
    if (m_previous != PassOnAllButTheStores) {
        g_passedOn = m_previous;
    }
}

QuietStore::~QuietStore()
{
    wxSetAssertHandler(m_previous);
}
