// Support tool: runs the program's engines on saved input and prints JSON.
#include <cstring>
#include <iostream>

int main(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::cerr << "usage: kestrova-inspect COMMAND [ARGS]" << std::endl;
        return 2;
    }
    std::cerr << "kestrova-inspect: unknown command '" << argv[1] << "'" << std::endl;
    return 2;
}
