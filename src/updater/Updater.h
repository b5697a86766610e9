// The application object: the program's start-up, from the base directory to the window.
#pragma once

#include <string>
#include <vector>

class CUpdaterApp {
public:
    // Runs the start-up sequence with the program's arguments (the command line is the text
    // after the program's own path). Returns only where the design lets start-up return; the
    // caller then ends the process.
    void InitInstance(const std::vector<std::string>& arguments);
};
