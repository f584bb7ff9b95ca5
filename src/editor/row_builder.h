#pragma once
// Builds the rows of an Open, a part at a time, so that a long one can show
// its progress and be cancelled between parts.

#include <chrono>
#include <cstddef>
#include <vector>

struct FileStep;
class wxBoxSizer;
class wxScrolledWindow;

class RowBuilder {
public:
    // The steps that go into one sequence list, at its end, in order. The
    // builder keeps the pointers: the steps outlive it.
    struct Target {
        wxScrolledWindow* area;
        wxBoxSizer* list;
        const std::vector<FileStep>* steps;
    };

    // The areas stay frozen until Finish (or the builder's end): nothing is
    // drawn row by row, and the caller lays them out once at the end. (The
    // toolkit freezes every row of an area with it, so this pays for many
    // rows at once, not for one.)
    explicit RowBuilder(std::vector<Target> targets);
    ~RowBuilder();
    RowBuilder(const RowBuilder&) = delete;
    RowBuilder& operator=(const RowBuilder&) = delete;

    // Builds rows until all are built or the deadline has passed, one row at
    // least; true when all are built.
    bool BuildUntil(std::chrono::steady_clock::time_point deadline);

    std::size_t Built() const { return m_built; }
    std::size_t Total() const { return m_total; }
    bool Done() const { return m_built == m_total; }

    // Thaws the areas, for the caller to lay them out; once.
    void Finish();

private:
    std::vector<Target> m_targets;
    std::size_t m_target = 0;  // the one being filled
    std::size_t m_step = 0;    // its next step
    std::size_t m_built = 0;
    std::size_t m_total = 0;
    bool m_frozen = true;
};
