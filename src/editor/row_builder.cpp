/*
 * Fills the sequence lists row by row over repeated calls, keeping its place in two indexes, the
 * current target and its next step. The areas are frozen on construction and thawed once, by
 * Finish or the destructor, whichever comes first.
 */
#include "editor/row_builder.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include "editor/color_panel.h"
#include "project/project_file.h"

RowBuilder::RowBuilder(std::vector<Target> targets) : m_targets(std::move(targets))
{
    for (const Target& target : m_targets) {
        m_total += target.steps->size();
        target.area->Freeze();
    }
}

RowBuilder::~RowBuilder()
{
    Finish();
}

void RowBuilder::Finish()
{
    if (!m_frozen) {
        return;
    }
    // Cleared first so that the destructor, after an explicit Finish, doesn't thaw the areas a
    // second time.
    m_frozen = false;
    for (const Target& target : m_targets) {
        target.area->Thaw();
    }
}

bool RowBuilder::BuildUntil(std::chrono::steady_clock::time_point deadline)
{
    // The clock is read every few rows: a row takes a millisecond or two.
    constexpr std::size_t kRowsBetweenLooks = 8;
    std::size_t sinceLook = 0;
    while (m_target < m_targets.size()) {
        const Target& target = m_targets[m_target];
        // Also passes over a target with no steps.
        if (m_step == target.steps->size()) {
            ++m_target;
            m_step = 0;
            continue;
        }
        const FileStep& step = (*target.steps)[m_step++];
        target.list->Add(new ColorPanel(target.area, step.colour, step.timeMs, step.fade), 0, wxEXPAND, 0);
        ++m_built;
        // The count starts afresh in each call: with 20 rows and a deadline already past, three
        // calls build 8, 8 and 4.
        if (++sinceLook == kRowsBetweenLooks) {
            sinceLook = 0;
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
    }
    return m_built == m_total;
}
