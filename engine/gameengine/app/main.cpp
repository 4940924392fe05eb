// The executable's entry: the arguments joined into one command text.
#include <string>

#include "gameengine/app/gameengine.h"
#include "gameengine/engineareas.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    InstallEngineAreas();
    return GameEngine::ProcessEntry(commandLine.c_str());
}
