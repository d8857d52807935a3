#include "Converter/App.h"

#include <iostream>

int main(int argc, const char** argv)
{
    App app;
    std::cout << "************************ Cratevert ************************" << std::endl << "init ... "
              << std::flush;
    if (!app.init()) {
        std::cout << "error during init process ... closing application " << std::endl;
        return -1;
    }
    std::cout << "done" << std::endl;

    const int result = app.run(argc, argv);
    if (result == 0)
        std::cout << "program successfully finished ! ... " << std::flush;
    else if (result == 3)
        std::cout << "program aborted due to user interruption ! ... " << std::flush;
    else
        std::cerr << "program aborted ! error [" << result << "] occured ! ... " << std::flush;

    app.deInit();
    return result;
}
