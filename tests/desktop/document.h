#pragma once
// The document the end-to-end tests and the benchmark send: `steps` colour
// steps with varied colours, times and fades, half in each sequence. With
// 20 steps it fills the controller's 128 bytes.

#include <cstdint>
#include <vector>

#include "editor/color_step.h"
#include "programmer/program_image.h"

class MainFrame;

namespace desktop {

struct DocumentSteps {
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
};

inline DocumentSteps Document(int steps)
{
    DocumentSteps document;
    for (int i = 0; i < steps; ++i) {
        ColorStep step;
        // Quarter seconds: the time field's text ("100.5") reads back to
        // exactly these milliseconds.
        step.timeMs = std::uint32_t(250 * (i * i + 2 * i + 3));
        step.fade = i % 3 != 1;
        step.red = std::uint8_t(37 * i + 5);
        step.green = std::uint8_t(255 - 23 * i);
        step.blue = std::uint8_t(i * i * 7);
        (2 * i < steps ? document.normal : document.switched).push_back(step);
    }
    return document;
}

// The program image of the document, as Program builds it.
inline std::vector<std::uint8_t> DocumentImage(int steps)
{
    const DocumentSteps document = Document(steps);
    std::vector<std::uint8_t> image;
    EncodeProgramImage(document.normal, document.switched, image);
    return image;
}

// Types the document into the main window's rows, as the user would: one
// row added per step, its time, fade and colour set.
void EnterDocument(MainFrame* frame, const DocumentSteps& document);

}  // namespace desktop
