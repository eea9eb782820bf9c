// The program's entry point: the application object builds the main window and runs the loop
// until it is closed.

#include "Unit1.h"
#include "forms/Application.h"

int main() {
    return platform::RunProgram([] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}
