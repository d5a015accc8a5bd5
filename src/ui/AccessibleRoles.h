#pragma once

// The roles screen readers hear for the program's own widgets, which Qt would
// otherwise announce as an empty pane ("filler"): the monitor as a window, each
// status light as an image, each rate plot as a chart. Installed once; every
// such widget calls it when made.
void UseAccessibleRoles();
