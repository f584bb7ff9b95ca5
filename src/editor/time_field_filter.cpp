#include "editor/time_field_filter.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "editor/step_time.h"

namespace {

// Text typed, pasted or dropped over a selection reaches the entry in two
// steps: GTK first deletes the selection ("delete-text"), then inserts the
// new text ("insert-text"). When the filter refuses the new text, the
// selection comes back, selected as it was. Until the user's change is
// over, the entry's "changed" waits: the toolkit then hears once of a text
// that changed, and not at all of one that came back as it was (nor of the
// empty field between the two steps). The change is over at the first thing
// the main loop does after it: an idle call of high priority, ahead of the
// next event.
struct ReplacedSelection {
    gint cursor = 0;  // where the cursor stood, at one end of it
    gint bound = 0;   // the other end
    std::string selected;
    std::string before;  // the whole text before
    bool restored = false;
    std::vector<gulong> waiting;  // the "changed" handlers held back
};

constexpr const char kReplacedKey[] = "halvet-replaced-selection";

ReplacedSelection* Replaced(GtkEditable* editable)
{
    return static_cast<ReplacedSelection*>(g_object_get_data(G_OBJECT(editable), kReplacedKey));
}

void ForgetReplaced(gpointer data)
{
    delete static_cast<ReplacedSelection*>(data);
}

guint ChangedSignal()
{
    return g_signal_lookup("changed", GTK_TYPE_EDITABLE);
}

gboolean EndOfChange(gpointer data)
{
    GtkEditable* editable = GTK_EDITABLE(data);
    const ReplacedSelection* replaced = Replaced(editable);
    if (!replaced) {
        return G_SOURCE_REMOVE;
    }
    for (const gulong handler : replaced->waiting) {
        if (g_signal_handler_is_connected(editable, handler)) {
            g_signal_handler_unblock(editable, handler);
        }
    }
    if (gtk_widget_get_parent(GTK_WIDGET(editable)) != nullptr) {
        if (replaced->restored) {
            gtk_editable_select_region(editable, replaced->bound, replaced->cursor);
        }
        if (replaced->before != gtk_entry_get_text(GTK_ENTRY(editable))) {
            g_signal_emit_by_name(editable, "changed");
        }
    }
    g_object_set_data(G_OBJECT(editable), kReplacedKey, nullptr);
    return G_SOURCE_REMOVE;
}

// GTK's "delete-text" of the field's entry, before the entry deletes: the
// selection as the user's input replaces it (the program's own changes
// come with no event of the user's).
void OnDeleteText(GtkEditable* editable, gint start, gint end, gpointer /*maxLength*/)
{
    gint selectionStart = 0;
    gint selectionEnd = 0;
    if (Replaced(editable) || !gtk_editable_get_selection_bounds(editable, &selectionStart, &selectionEnd) ||
        start != selectionStart ||
        (end >= 0 ? end : gint(gtk_entry_get_text_length(GTK_ENTRY(editable)))) != selectionEnd) {
        return;
    }
    GdkEvent* event = gtk_get_current_event();
    if (!event) {
        return;
    }
    gdk_event_free(event);
    auto* replaced = new ReplacedSelection;
    replaced->cursor = gtk_editable_get_position(editable);
    replaced->bound = replaced->cursor == selectionStart ? selectionEnd : selectionStart;
    gchar* selected = gtk_editable_get_chars(editable, selectionStart, selectionEnd);
    replaced->selected = selected;
    g_free(selected);
    replaced->before = gtk_entry_get_text(GTK_ENTRY(editable));
    g_object_set_data_full(G_OBJECT(editable), kReplacedKey, replaced, ForgetReplaced);
    while (const gulong handler =
               g_signal_handler_find(editable, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                     ChangedSignal(), 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(editable, handler);
        replaced->waiting.push_back(handler);
    }
    g_idle_add_full(G_PRIORITY_HIGH, EndOfChange, g_object_ref(editable), g_object_unref);
}

// Puts back the selection that refused text was to replace, where it was.
void RestoreReplaced(GtkEditable* editable, gint position)
{
    ReplacedSelection* replaced = Replaced(editable);
    if (!replaced || replaced->restored || std::min(replaced->cursor, replaced->bound) != position) {
        return;
    }
    gint at = position;
    gtk_editable_insert_text(editable, replaced->selected.data(), gint(replaced->selected.size()), &at);
    replaced->restored = true;
}

// GTK's "insert-text" of the field's entry: runs before the entry takes
// the text. maxLength is the handler's data.
void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer maxLength)
{
    const std::string inserted = length < 0 ? std::string(text) : std::string(text, std::size_t(length));
    const std::size_t held = gtk_entry_get_text_length(GTK_ENTRY(editable));
    const std::string taken = TimeFieldInsertion(inserted, held, std::size_t(GPOINTER_TO_INT(maxLength)));
    if (taken == inserted) {
        return;
    }
    // The entry gets only what is taken, inserted here past this handler.
    g_signal_stop_emission_by_name(editable, "insert-text");
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), maxLength);
    if (!taken.empty()) {
        gtk_editable_insert_text(editable, taken.data(), gint(taken.size()), position);
    } else {
        RestoreReplaced(editable, *position);
    }
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(OnInsertText), maxLength);
    wxBell();
}

}  // namespace

void FilterTimeField(wxTextCtrl* field, int maxLength)
{
    GtkWidget* entry = field->GetHandle();
    g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), GINT_TO_POINTER(maxLength));
    g_signal_connect(entry, "delete-text", G_CALLBACK(OnDeleteText), GINT_TO_POINTER(maxLength));
}

void SetTimeFieldText(wxTextCtrl* field, const wxString& text)
{
    GtkWidget* entry = field->GetHandle();
    guint blocked = 0;
    for (const gpointer handler :
         {reinterpret_cast<gpointer>(OnInsertText), reinterpret_cast<gpointer>(OnDeleteText)}) {
        blocked += g_signal_handlers_block_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr);
    }
    field->SetValue(text);
    if (blocked != 0) {
        for (const gpointer handler :
             {reinterpret_cast<gpointer>(OnInsertText), reinterpret_cast<gpointer>(OnDeleteText)}) {
            g_signal_handlers_unblock_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr);
        }
    }
}
