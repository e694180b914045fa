/*
 * Creates the program's forms and runs it; returns 1 when creation fails.
 */
#include <windows.h>

#include "app/Program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qv::TProgram program;
    if (!program.CreateForms()) return 1;
    return program.Run();
}
