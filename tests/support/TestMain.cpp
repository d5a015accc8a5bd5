#include "ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Every test binary runs with the real application object, on Qt's offscreen
// platform unless told otherwise, so tests need no display.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}
