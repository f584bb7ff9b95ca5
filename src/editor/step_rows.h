#pragma once
// How many steps the editor opens as rows. No toolkit here.

#include <cstddef>
#include <string>

// Each step is a row of the toolkit's controls, and the toolkit's cost per
// row grows with the rows already there: every one of a row's eight GDK
// windows is listed with the display, and each window that goes searches
// that whole list, so closing n rows takes time in n squared. 800 rows open
// in about a second and close in under one, where 23,000 took minutes to
// open and longer to close. The controller holds 20 steps.
constexpr std::size_t kMostStepRows = 800;

// Why a file of `steps` steps is not opened, short and without the path;
// empty when it may be.
std::string TooManyStepsReason(std::size_t steps);
