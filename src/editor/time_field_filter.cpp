/*
 * Checks text on its way into a GTK entry and lets through only what the time field's rules
 * accept. Fully accepted text is left to GTK's own insertion; otherwise the handler stops the
 * signal, inserts the accepted part itself and rings the bell. Text set by the program gets past
 * by blocking the handler during the change.
 */
#include "editor/time_field_filter.h"

#include <string>

#include <gtk/gtk.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "editor/step_time.h"

namespace {

// GTK's "insert-text" of the field's entry: runs before the entry takes
// the text. maxLength is the handler's data.
void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer maxLength)
{
    const std::string inserted = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
    // Counted in characters, before the new text is in: with 8 held and a maxLength of 10, "1234"
    // is cut to "12".
    const std::size_t held = gtk_entry_get_text_length(GTK_ENTRY(editable));
    const std::string taken = TimeFieldInsertion(inserted, held, std::size_t(GPOINTER_TO_INT(maxLength)));
    if (taken == inserted) {
        return;
    }
    // The entry gets only what is taken, inserted here past this handler.
    g_signal_stop_emission_by_name(editable, "insert-text");
    if (!taken.empty()) {
        // The match is on function and data together, so maxLength must be the pointer given at
        // connection.
        g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), maxLength);
        gtk_editable_insert_text(editable, taken.data(), gint(taken.size()), position);
        g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), maxLength);
    }
    wxBell();
}

}  // namespace

void FilterTimeField(wxTextCtrl* field, int maxLength)
{
    g_signal_connect(field->GetHandle(), "insert-text", G_CALLBACK(OnInsertText), GINT_TO_POINTER(maxLength));
}

void SetTimeFieldText(wxTextCtrl* field, const wxString& text)
{
    GtkWidget* entry = field->GetHandle();
    // Matched by function alone, since maxLength is not known here; zero means no handler was
    // blocked.
    const guint blocked = g_signal_handlers_block_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                          reinterpret_cast<gpointer>(OnInsertText), nullptr);
    field->SetValue(text);
    if (blocked != 0) {
        g_signal_handlers_unblock_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                          reinterpret_cast<gpointer>(OnInsertText), nullptr);
    }
}
